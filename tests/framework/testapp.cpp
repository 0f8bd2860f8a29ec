// The test application's hooks and the harness around the real WinMain.
#include "tests/framework/testapp.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ddraw/live.h"
#include "platform/machine/machine.h"

namespace testapp {
namespace {

App g_app;
std::vector<HookCall> g_hooks;
int g_init_view_calls = 0;
int g_render_calls = 0;
int g_frames_drawn = 0;
bool g_ended = false;
int g_after_end = 0;

void Record(const char* name, DWORD width = 0, DWORD height = 0) {
  g_hooks.push_back(HookCall{name, width, height});
}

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

bool reset(const std::string& profile) {
  // The environment must not steer a test run.
  setenv("TABLEFOG_DISPLAY", "headless", 1);
  unsetenv("TABLEFOG_MACHINE");
  unsetenv("TABLEFOG_MSGBOX");
  unsetenv("TABLEFOG_INPUT");
  unsetenv("TABLEFOG_LOG");
  win32observe::select_backend("headless");
  win32observe::set_fake_clock(true);
  win32observe::reset();
  machine::reset();
  fault::disarm_all();
  fault::reset_counts();
  D3DFEResetProcessState();
  D3DFEInitialiseVariables();
  g_app = App();
  g_hooks.clear();
  g_init_view_calls = 0;
  g_render_calls = 0;
  g_frames_drawn = 0;
  g_ended = false;
  g_after_end = 0;
  return LoadProfile(profile);
}

Result run(const Run& r) {
  Result out;
  if (!reset(r.profile)) return out;
  g_app = r.app;
  for (const fault::Rule& rule : r.faults) fault::arm(rule);
  fault::set_counting(r.count_calls);
  for (int answer : r.answers) win32observe::queue_answer(answer);
  if (!r.input_script.empty()) {
    std::string error;
    if (!win32observe::set_input_script(r.input_script, &error)) {
      fprintf(stderr, "testapp: input script: %s\n", error.c_str());
      return out;
    }
  }
  win32observe::clear_debug_output();

  // WinMain may keep the pointer; give it a buffer that outlives the call.
  static std::string command_line;
  command_line = r.command_line;
  out.exit_code = WinMain(GetModuleHandleA(nullptr), nullptr, command_line.data(),
                          r.show_command);

  out.log = win32observe::debug_output();
  out.boxes = win32observe::message_boxes();
  out.hooks = g_hooks;
  out.live_ddraw = ddraw::live::total();
  out.live_description = ddraw::live::describe();
  out.cursor_show_count = win32observe::cursor_show_count();
  out.frames_drawn = g_frames_drawn;
  out.messages_after_end = g_after_end;
  fault::disarm_all();
  fault::set_counting(false);
  return out;
}

const std::vector<HookCall>& hooks() { return g_hooks; }
void clear_hooks() { g_hooks.clear(); }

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
    at = found + line.size();
  }
  return true;
}

std::string compare_boxes(const std::vector<win32observe::MessageBoxRecord>& shown,
                          const std::vector<Box>& expected) {
  std::ostringstream why;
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
    HWND owner = e.main_owner ? hMainWnd : nullptr;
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

// ---- the application's hooks -------------------------------------------------------------

using testapp::g_app;

void StartApplication(HINSTANCE, HWND, LPSTR) {
  testapp::Record("StartApplication");
  if (g_app.on_start) g_app.on_start();
}

void EndApplication(void) {
  testapp::Record("EndApplication");
  testapp::g_ended = true;
}

void ApplicationMessage(HWND, UINT, WPARAM, LPARAM) {
  if (testapp::g_ended) ++testapp::g_after_end;
}

BOOL InitView(IDirectDraw7*, IDirect3D7*, IDirect3DDevice7*, DWORD width, DWORD height) {
  testapp::Record("InitView", width, height);
  ++testapp::g_init_view_calls;
  if (g_app.fail_init_view_call == testapp::g_init_view_calls) return 0;
  if (g_app.on_init_view && !g_app.on_init_view()) return 0;
  return 1;
}

void CloseView(void) { testapp::Record("CloseView"); }

BOOL RenderScene(IDirect3DDevice7*) {
  testapp::Record("RenderScene");
  int frame = testapp::g_render_calls++;
  if (frame == g_app.fail_render_frame) return 0;
  // First, so that a test may rebuild the set-up here; the scene then uses the device in use.
  if (g_app.on_render) g_app.on_render(frame);
  if (!pD3DDevice || pD3DDevice->BeginScene() != D3D_OK) return 0;
  pD3DDevice->EndScene();
  ++testapp::g_frames_drawn;
  return 1;
}

const char* ApplicationHelp(void) { return "Test application keys:\n  none\n"; }
