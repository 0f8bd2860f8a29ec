// The framework's test application and the harness that runs the real WinMain.
//
// Linking tf_testapp supplies the six application hooks (testhooks.cpp). tf_harness is the
// harness alone, for a test that links another application's hooks (the demo's): that test
// defines reset_application() and collect_application() itself. Each hook call is recorded in order
// (testapp::hooks()), and switches make a hook fail or act (testapp::App). testapp::run()
// starts every run from a clean process: Win32 layer reset (windows, queue, recorders),
// default machine, no faults, the framework's process-start values; the headless backend and
// the fake clock are used, so Sleep and timers cost nothing. It then loads the machine
// profile, arms the faults, queues the message-box answers, sets the input script and calls
// WinMain with the command line, and returns what was observed.
//
//   testapp::Run r;
//   r.profile = "two-drivers.json";            // a file in tests/machines/, or JSON text
//   r.command_line = "-AUTOKILL_TIME=3";
//   r.faults.push_back({.op = "Flip", .nth = 2, .result = (int32_t)E_FAIL});
//   testapp::Result out = testapp::run(r);
//   EXPECT_EQ(out.exit_code, 555);
//   EXPECT_TRUE(testapp::has_lines(out.log, {"D3DTrellin AUTOKILL : 4 frames elapsed, ..."}));
//
// A run that draws must end by itself: give AUTOKILL/AUTOKILL_TIME, an input script that
// closes the window, or a failure. Hooks may be called outside run() only between runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "platform/machine/fault.h"
#include "platform/win32/observe.h"

namespace testapp {

// Switches of the test application; reset by run() to these defaults and then taken from
// Run::app.
struct App {
  // Called inside StartApplication, where an application states its preferences.
  std::function<void()> on_start;
  // Called inside InitView after it is recorded; return false to fail it.
  std::function<bool()> on_init_view;
  // InitView fails on its Nth call (1 = the first); 0 = never.
  int fail_init_view_call = 0;
  // RenderScene returns 0 on this frame (0 = the first it draws); -1 = never.
  int fail_render_frame = -1;
  // Called first inside RenderScene with the frame it draws (0 = first). It may release and
  // set up again, as long as it leaves a working set-up: the frame then goes on with it.
  std::function<void(int frame)> on_render;
};

// One hook call: its name and, for InitView, the render size it was given.
struct HookCall {
  std::string name;
  DWORD width = 0, height = 0;
};

struct Run {
  std::string profile;       // tests/machines file name, a path, or JSON text ("" = default)
  std::string command_line;  // as WinMain receives it
  std::vector<machine::fault::Rule> faults;
  std::vector<int> answers;  // IDOK / IDCANCEL for the message boxes, in order
  std::string input_script;  // text of an input script ("" = none)
  App app;
  int show_command = SW_SHOWNORMAL;
  bool count_calls = false;  // machine::fault::calls(op) afterwards tells how often each op ran
};

struct Result {
  int exit_code = -1;
  std::string log;  // every byte of the debugger output of the run
  std::vector<win32::observe::MessageBoxRecord> boxes;
  std::vector<HookCall> hooks;
  int live_ddraw = -1;          // DirectDraw/Direct3D objects alive after the run
  std::string live_description; // which kinds, when live_ddraw is not 0
  int cursor_show_count = 0;    // Win32's show count after the run (0 = shown)
  int frames_drawn = 0;         // RenderScene calls that returned success
  int messages_after_end = 0;   // ApplicationMessage calls after EndApplication (must be 0)
};

Result run(const Run& run);

// The application side of run() and reset(): start a run from the application's
// process-start state with these switches, and add what the application observed.
void reset_application(const App& app);
void collect_application(Result* out);

// The hook calls recorded so far (the last run, or direct calls since).
const std::vector<HookCall>& hooks();
void clear_hooks();
int count(const std::vector<HookCall>& hooks, const char* name);
// Hook names joined by spaces, for readable failures: "StartApplication InitView ...".
std::string names(const std::vector<HookCall>& hooks);

// True when the lines occur in the log in this order (others may lie between); otherwise
// false with the first line not found in *missing.
bool has_lines(const std::string& log, const std::vector<std::string>& lines,
               std::string* missing = nullptr);

// An expected message box: its text, icon (MB_ICONERROR, ...), buttons (MB_OK or
// MB_OKCANCEL) and whether the main window owns it (else no owner). The title is always
// szAppName.
struct Box {
  std::string text;
  UINT icon = MB_ICONERROR;
  bool main_owner = true;
  UINT buttons = MB_OK;
};
// "" when the boxes shown are exactly these, in order; else what differs.
std::string compare_boxes(const std::vector<win32::observe::MessageBoxRecord>& shown,
                          const std::vector<Box>& expected);

// Directory of the machine profiles (tests/machines).
std::string machines_dir();

// Resets the whole process state as run() does, without running (for tests that call
// framework functions directly). Loads the profile when one is given; false on a bad one.
bool reset(const std::string& profile = "");

}  // namespace testapp
