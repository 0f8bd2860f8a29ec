// The system part of the emulated machine: the desktop, the OS version, registry values and
// message-box answers, read from the profile (machine.h). Profile sections:
//
//   "desktop":  {"width": 1024, "height": 768, "bpp": 32}
//   "os":       {"major": 4, "minor": 10, "build": 2222, "platform": 1, "csd": "",
//                "performance_frequency": 10000000}
//   "registry": {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows":
//                  {"CSDVersion": 256, "Name": "text"}}
//   "msgbox":   ["ok", "cancel", ...]   answers taken in order, before TABLEFOG_MSGBOX
//
// Every field is optional; what is absent keeps the default below.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

// The largest width or height of a desktop or display mode that a profile may give: larger
// ones are refused, so that a screen-sized buffer stays within 256 MB. Window pixels stop
// there too.
constexpr int MAX_SCREEN_SIDE = 8192;

struct Desktop {
  bool given;  // false: use the real desktop (sdl) or 1024 x 768 x 32 (headless)
  int width, height, bpp;
};
Desktop desktop();

struct OsVersion {
  uint32_t major, minor, build, platform;  // platform: 1 = 9x, 2 = NT
  std::string csd;
  uint64_t performance_frequency;          // 0: no high-resolution counter
};
OsVersion os_version();

// A registry value: key path with its root ("HKEY_LOCAL_MACHINE\\..."), value name; both
// compared without regard to case. Returns false when absent.
struct RegistryValue {
  bool is_dword;
  uint32_t dword;
  std::string text;
};
bool registry_key_exists(const std::string& key);
bool registry_value(const std::string& key, const std::string& name, RegistryValue* out);

// The next scripted message-box answer of the profile: 1 (IDOK), 2 (IDCANCEL), or 0 when
// the list is used up. Restarts when the profile changes.
int next_msgbox_answer();

}  // namespace machine
