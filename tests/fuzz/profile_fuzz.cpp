// A machine profile on any text: loaded or refused with a reason, then read by every module
// that reads one (desktop, OS, registry, message boxes, faults, hardware) and enumerated
// through the DirectDraw layer into the framework's tables, leaving no object behind.
#include <cstdint>
#include <string>

#include "framework/framework.h"
#include "platform/ddraw/live.h"
#include "platform/machine/fault.h"
#include "platform/machine/hardware.h"
#include "platform/machine/machine.h"
#include "platform/machine/system.h"
#include "platform/win32/observe.h"
#include "tests/framework/testapp.h"
#include "tests/fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = testapp::reset();
  FUZZ_CHECK(ready);
  const std::string text(reinterpret_cast<const char*>(data), size);
  win32::observe::reset();
  machine::reset();
  std::string error;
  if (!machine::load_profile_text(text, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }

  machine::hardware::Machine parsed;
  std::string why;
  bool parsed_ok = machine::hardware::parse_machine(text, &parsed, &why);
  FUZZ_CHECK(parsed_ok || !why.empty());
  const machine::hardware::Machine& m = machine::hardware::machine();
  // A bad hardware section gives the default machine, never half of the profile's.
  FUZZ_CHECK(m.drivers.size() == (parsed_ok ? parsed.drivers : machine::hardware::default_machine().drivers).size());

  machine::desktop();
  machine::os_version();
  machine::RegistryValue value;
  machine::registry_value("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows", "CSDVersion",
                          &value);
  for (int i = 0; i < 3; ++i) machine::next_msgbox_answer();
  for (const char* op : {"LoadImageA", "CreateSurface", "DirectDrawCreateEx"})
    machine::fault::check(op, {0x200, "tex.bmp"});

  D3DFEResetProcessState();
  D3DFEInitialiseVariables();
  D3DFEGetDirectDrawConfig();
  FUZZ_CHECK(nDrivers >= 0 && nDrivers <= MAX_DRIVERS);
  for (int d = 0; d < nDrivers; ++d) {
    FUZZ_CHECK(nModes[d] >= 0 && nModes[d] <= MAX_MODES);
    FUZZ_CHECK(nDevices[d] >= 0 && nDevices[d] <= MAX_DEVICES);
    for (int v = 0; v < nDevices[d]; ++v)
      FUZZ_CHECK(DeviceList[d][v].nZBufferFormats >= 0 && DeviceList[d][v].nZBufferFormats <= MAX_ZBUFFER_FORMATS);
  }
  FUZZ_CHECK(ddraw::live::total() == 0);
  machine::reset();
  return 0;
}
