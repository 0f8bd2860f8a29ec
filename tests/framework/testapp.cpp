// The harness around the real WinMain; the application it runs is linked beside it.
#include "tests/framework/testapp.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ddraw/live.h"
#include "platform/machine/machine.h"

namespace testapp {
namespace {

// Tells the three forms apart by their characters. The brace is tested first because JSON text may
// contain slashes too; a bare name such as "two-drivers.json" is looked up in machines_dir(). An
// empty string keeps the default machine.
bool LoadProfile(const std::string& profile) {
  if (profile.empty()) return true;
  std::string error;
  bool ok;
  if (profile.find('{') != std::string::npos) {
    ok = machine::load_profile_text(profile, &error);
  } else if (profile.find('/') != std::string::npos) {
    ok = machine::load_profile_file(profile, &error);
  } else {
    ok = machine::load_profile_file(machines_dir() + "/" + profile, &error);
  }
  if (!ok) fprintf(stderr, "testapp: profile %s: %s\n", profile.c_str(), error.c_str());
  return ok;
}

}  // namespace

std::string machines_dir() { return TF_MACHINES_DIR; }

// The profile is loaded last because machine::reset() would throw it away. Faults are disarmed and
// counters cleared before it, so nothing carries over from an earlier test.
bool reset(const std::string& profile) {
  // The environment must not steer a test run.
  setenv("TABLEFOG_DISPLAY", "headless", 1);
  unsetenv("TABLEFOG_MACHINE");
  unsetenv("TABLEFOG_MSGBOX");
  unsetenv("TABLEFOG_INPUT");
  unsetenv("TABLEFOG_LOG");
  win32::observe::select_backend("headless");
  win32::observe::set_fake_clock(true);
  win32::observe::reset();
  machine::reset();
  machine::fault::disarm_all();
  machine::fault::reset_counts();
  D3DFEResetProcessState();
  D3DFEInitialiseVariables();
  // Default switches, for tests that call the framework directly; run() replaces them with its own
  // right after.
  reset_application(App());
  return LoadProfile(profile);
}

Result run(const Run& r) {
  Result out;
  // On a bad profile or input script WinMain is never called, and the caller gets the defaults of
  // Result: exit code -1 and live_ddraw -1, which no clean run reports.
  if (!reset(r.profile)) return out;
  reset_application(r.app);
  // Must follow reset(), which disarms all faults.
  for (const machine::fault::Rule& rule : r.faults) machine::fault::arm(rule);
  machine::fault::set_counting(r.count_calls);
  for (int answer : r.answers) win32::observe::queue_answer(answer);
  if (!r.input_script.empty()) {
    std::string error;
    if (!win32::observe::set_input_script(r.input_script, &error)) {
      fprintf(stderr, "testapp: input script: %s\n", error.c_str());
      return out;
    }
  }
  // Leaves only WinMain's own output in the log.
  win32::observe::clear_debug_output();

  // WinMain may keep the pointer; give it a buffer that outlives the call.
  static std::string command_line;
  command_line = r.command_line;
  out.exit_code = WinMain(GetModuleHandleA(nullptr), nullptr, command_line.data(),
                          r.show_command);

  out.log = win32::observe::debug_output();
  out.boxes = win32::observe::message_boxes();
  collect_application(&out);
  out.live_ddraw = ddraw::live::total();
  out.live_description = ddraw::live::describe();
  out.cursor_show_count = win32::observe::cursor_show_count();
  // Keeps leftover faults from hitting calls a test makes after the run. The counts themselves
  // stay readable until the next reset.
  machine::fault::disarm_all();
  machine::fault::set_counting(false);
  return out;
}

int count(const std::vector<HookCall>& hooks, const char* name) {
  int n = 0;
  for (const HookCall& call : hooks) n += call.name == name;
  return n;
}

std::string names(const std::vector<HookCall>& hooks) {
  std::string joined;
  for (const HookCall& call : hooks) {
    if (!joined.empty()) joined += ' ';
    joined += call.name;
  }
  return joined;
}

bool has_lines(const std::string& log, const std::vector<std::string>& lines,
               std::string* missing) {
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = log.find(line, at);
    if (found == std::string::npos) {
      if (missing) *missing = line;
      return false;
    }
    // Continuing behind the match means that a line listed twice must occur twice.
    at = found + line.size();
  }
  return true;
}

std::string compare_boxes(const std::vector<win32::observe::MessageBoxRecord>& shown,
                          const std::vector<Box>& expected) {
  std::ostringstream why;
  // Runs to the longer of the two lists, so a surplus box and a missing one are both reported; the
  // first difference ends the comparison.
  for (size_t i = 0; i < shown.size() || i < expected.size(); ++i) {
    if (i >= expected.size()) {
      why << "unexpected box " << i << ": \"" << shown[i].text << "\"";
      return why.str();
    }
    if (i >= shown.size()) {
      why << "missing box " << i << ": \"" << expected[i].text << "\"";
      return why.str();
    }
    const auto& s = shown[i];
    const Box& e = expected[i];
    // hMainWnd and szAppName are read now, not when the box was shown, so compare before the next
    // reset.
    HWND owner = e.main_owner ? hMainWnd : nullptr;
    // Only the icon and button bits are compared; other flags may differ.
    if (s.text != e.text || (s.flags & MB_ICONMASK) != e.icon ||
        (s.flags & MB_TYPEMASK) != e.buttons || s.owner != owner || s.caption != szAppName) {
      why << "box " << i << ": shown \"" << s.text << "\" flags 0x" << std::hex << s.flags
          << " owner " << (void*)s.owner << " caption \"" << s.caption << "\"; expected \""
          << e.text << "\" flags 0x" << (e.icon | e.buttons) << " owner " << (void*)owner;
      return why.str();
    }
  }
  return "";
}

}  // namespace testapp
