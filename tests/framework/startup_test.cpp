// WinMain over whole runs: every early exit with its lines, boxes and exit code, the hook
// contract, the window size rules, the release and the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/host.h"
#include "tests/framework/testapp.h"

namespace {

using testapp::Box;

// When this stands last in a list given to has_lines, it must appear in the log after all the
// lines before it.
const char* const END = "D3DTrellin : End of program\n";
// Both devices can render only at 32 bits while the desktop runs at 16. A windowed start draws at
// the desktop's depth, so the ConfigurationRefused row gets its "GDI color depth (16 bpp)" refusal
// from this mismatch and needs no injected fault.
const char* const ONE_DRIVER_16BPP_DESKTOP_32BPP_DEVICES =
    R"({"desktop": {"width": 1024, "height": 768, "bpp": 16},
        "drivers": [{"devices": [{"type": "RGB", "render_depths": [32]},
                                 {"type": "HAL", "render_depths": [32]}]}]})";

// One start that stops early, with what it must leave behind. The rows below fill it by position,
// so a field added or moved here has to be added or moved in each row too.
struct ExitRow {
  const char* name;
  const char* profile;
  const char* command_line;
  // Armed by testapp::run() after its reset and before WinMain, so they hit the framework's calls
  // and not the harness's own preparation.
  std::vector<machine::fault::Rule> faults;
  // -1 lets all frames succeed; 0 fails the first one, which is how a row gets past set-up and
  // ends with EXIT_RUN_FAILED.
  int fail_render_frame;
  DWORD prefs;  // given by the application in StartApplication
  // Checked in order but not exclusively: extra lines in the log do not fail a row. A row listing
  // only END therefore does not prove that the log is otherwise quiet.
  std::vector<std::string> lines;
  // Unlike the lines, these must match exactly in number and order. A row that gives only the text
  // takes the defaults of Box: error icon, owned by the main window, OK button.
  std::vector<Box> boxes;
  // Both are 0 when the start stops before the application is asked for its preferences. Once
  // StartApplication has run, EndApplication must run too, even though the start failed.
  int start_calls, end_calls;
  int exit_code;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in failure
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const ExitRow& row, std::ostream* os) { *os << row.name; }

class EarlyExit : public ::testing::TestWithParam<ExitRow> {};

TEST_P(EarlyExit, LinesBoxesAndExitCode) {
  const ExitRow& row = GetParam();
  testapp::Run run;
  run.profile = row.profile;
  run.command_line = row.command_line;
  run.faults = row.faults;
  run.app.fail_render_frame = row.fail_render_frame;
  DWORD prefs = row.prefs;
  // Runs inside StartApplication, so in rows with start_calls 0 the preferences are never stated.
  // The lambda holds its own copy of the flags.
  run.app.on_start = [prefs] { D3DFEUserPreferences("D3DTrellin", nullptr, nullptr, nullptr, prefs); };
  testapp::Result out = testapp::run(run);

  std::string missing;
  EXPECT_TRUE(testapp::has_lines(out.log, row.lines, &missing)) << missing << "\nlog:\n" << out.log;
  EXPECT_EQ(testapp::compare_boxes(out.boxes, row.boxes), "");
  EXPECT_EQ(out.exit_code, row.exit_code);
  EXPECT_EQ(testapp::count(out.hooks, "StartApplication"), row.start_calls);
  EXPECT_EQ(testapp::count(out.hooks, "EndApplication"), row.end_calls);
  // Rows that end before StartApplication expect no hooks, so there is no last call to look at. In
  // the others nothing may be called after EndApplication.
  if (row.end_calls) {
    EXPECT_EQ(out.hooks.back().name, "EndApplication");
  }
  EXPECT_EQ(out.messages_after_end, 0);
  // The same clean-up is demanded of each exit: no DirectDraw objects, no windows and a balanced
  // cursor count, however far the start got.
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
  EXPECT_EQ(win32::observe::live_objects().windows, 0);
  EXPECT_EQ(out.cursor_show_count, 0);
}

// The rows follow the start-up from the version check to the first frame. Each name becomes part
// of the test's name through the lambda at the end, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, EarlyExit,
    ::testing::Values(
        ExitRow{"SystemOlderThan4",
                R"({"os": {"major": 3, "minor": 51, "platform": 2}})",
                "",
                {},
                -1,
                0,
                {"D3DTrellin *ERROR* : Windows 98 minimum is required to run D3DTrellin for "
                 "DirectX 7.\n",
                 END},
                {{"Windows 98 minimum is required to run D3DTrellin for DirectX 7.",
                  MB_ICONERROR, false}},
                0,
                0,
                EXIT_START_FAILED},
        ExitRow{"DesktopBelow16Bits",
                R"({"desktop": {"width": 1024, "height": 768, "bpp": 8}})",
                "",
                {},
                -1,
                0,
                {"D3DTrellin *ERROR* : Color depth is lower than 16 bpp.\n", END},
                {{"Can not run program with a color depth of 8\nColor depth must be at least 16 "
                  "bpp",
                  MB_ICONERROR, false}},
                0,
                0,
                EXIT_START_FAILED},
        ExitRow{"WindowCreationFails",
                "",
                "",
                {{.op = "CreateWindowExA", .result = 1}},
                -1,
                0,
                {"D3DTrellin *ERROR* : Window could not be created\n", END},
                {{"Unable to create Window", MB_ICONERROR, false}},
                0,
                0,
                EXIT_START_FAILED},
        ExitRow{"EnumerationFails",
                "",
                "",
                {{.op = "DirectDrawEnumerateExA", .result = (int32_t)E_FAIL}},
                -1,
                0,
                {"D3DTrellin *ERROR* : DirectDrawEnumerateEx() failed.\n",
                 "D3DTrellin *ERROR* : D3DFEGetDirectDrawConfig() failed.\n", END},
                {{"DirectDraw configuration does not match minimal requirements", MB_ICONERROR,
                  false}},
                0,
                0,
                EXIT_START_FAILED},
        ExitRow{"SecondaryWithOneDriver",
                "",
                "-SECONDARY",
                {},
                -1,
                0,
                {"D3DTrellin *ERROR* : No secondary device exists so it can't be forced On!\n",
                 END},
                {{"Secondary device has been selected in the User Preferences\nbut no secondary "
                  "device is available. Exiting program",
                  MB_ICONWARNING, false}},
                1,
                1,
                EXIT_START_FAILED},
        ExitRow{"ConfigurationRefused",
                ONE_DRIVER_16BPP_DESKTOP_32BPP_DEVICES,
                "",
                {},
                -1,
                0,
                {"GDI color depth (16 bpp) is not supported by this D3D device.\n",
                 "D3DTrellin *ERROR* : D3DFECheckRenderingVariables failed in Winmain().\n",
                 END},
                {{"GDI color depth (16 bpp) is not supported by this D3D device.\n",
                  MB_ICONWARNING, true},
                 {"Default variables are not supported", MB_ICONERROR, true}},
                1,
                1,
                EXIT_START_FAILED},
        ExitRow{"SetUpFails",
                "",
                "",
                {{.op = "CreateClipper", .result = (int32_t)E_FAIL}},
                -1,
                0,
                {"D3DTrellin *ERROR* : CreateClipper() failed.\n",
                 "D3DTrellin *ERROR* : D3DFEInitialiseDirect3D() failed in Winmain().\n", END},
                {{"Failed to create Clipper\nExiting program"},
                 {"Failed to initialise Direct3D\n"}},
                1,
                1,
                EXIT_START_FAILED},
        ExitRow{"FirstFrameFails",
                "",
                "",
                {},
                0,
                0,
                {"D3DTrellin *ERROR* : RenderScene failed in D3DFERender()\n",
                 "D3DTrellin : D3DFERender() has failed! Aborting program\n", END},
                {{"Rendering has failed\nAborting program"}},
                1,
                1,
                EXIT_RUN_FAILED},
        ExitRow{"FirstFrameFailsSilently",
                "",
                "",
                {},
                0,
                PREF_SILENT_FAILURES,
                {END},
                {},
                1,
                1,
                EXIT_RUN_FAILED}),
    [](const ::testing::TestParamInfo<ExitRow>& info) { return std::string(info.param.name); });

// Completes the FirstFrameFailsSilently row. has_lines can only show that a line is present, so
// the absence of both failure messages is checked here by searching the log for them.
TEST(Startup, SilentFrameFailureSaysNothing) {
  testapp::Run run;
  run.app.fail_render_frame = 0;
  run.app.on_start = [] {
    D3DFEUserPreferences("D3DTrellin", nullptr, nullptr, nullptr, PREF_SILENT_FAILURES);
  };
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.log.find("RenderScene failed"), std::string::npos);
  EXPECT_EQ(out.log.find("has failed! Aborting"), std::string::npos);
  // Silence covers the messages only; the shutdown still has to reach the application.
  EXPECT_EQ(testapp::count(out.hooks, "EndApplication"), 1);
}

// Start, one view, frames, close, end: and the auto-kill's exit code.
TEST(Startup, HookOrderOverAWholeRun) {
  // AUTOKILL_TIME=N lets N+1 frames through: with 2, frames 0, 1 and 2 are drawn, and the log line
  // says 3. The value 0 used by many tests below thus gives a run of exactly one frame.
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=2";
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555);
  EXPECT_EQ(testapp::names(out.hooks),
            "StartApplication InitView RenderScene RenderScene RenderScene CloseView "
            "EndApplication");
  // The hook list counts calls to RenderScene, while this counts the calls that returned success.
  // Equal numbers show that none of the three failed.
  EXPECT_EQ(out.frames_drawn, 3);
  EXPECT_EQ(out.messages_after_end, 0);
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
  EXPECT_EQ(out.cursor_show_count, 0);
  EXPECT_TRUE(out.boxes.empty());
  // has_lines would not notice an additional error line, so a clean run is checked for the marker
  // separately.
  EXPECT_EQ(out.log.find("*ERROR*"), std::string::npos) << out.log;
  EXPECT_TRUE(testapp::has_lines(
      out.log, {"** D3DTrellin Initialising D3D **\n",
                "D3DTrellin AUTOKILL : 3 frames elapsed, quitting application\n", END}));
}

// The application's name reaches the window caption and every box title.
TEST(Startup, ApplicationNameIsTheTitle) {
  testapp::Run run;
  // A failing first frame is the means of getting a box to look at; the preferences are 0, so the
  // failure is not silenced.
  run.app.fail_render_frame = 0;
  run.app.on_start = [] { D3DFEUserPreferences("My Demo", nullptr, nullptr, nullptr, 0); };
  testapp::Result out = testapp::run(run);
  // An assertion, because the next line indexes the list and must not run when it is empty.
  ASSERT_EQ(out.boxes.size(), 1u);
  EXPECT_EQ(out.boxes[0].caption, "My Demo");
}

// The expected sizes step down with the desktop: 1024x768 gives 640x480, 700x500 gives 512x384 and
// 600x480 gives 320x240. The 800x400 case keeps the width of 640 but has its height cut to the
// desktop's 400, so the result need not be 4:3.
TEST(Startup, SmallDesktopsGetSmallerWindows) {
  struct Case {
    int width, height;
    DWORD window_width, window_height;
  } cases[] = {{600, 480, 320, 240}, {700, 500, 512, 384}, {1024, 768, 640, 480},
               {800, 400, 640, 400}};
  for (const Case& c : cases) {
    testapp::Run run;
    run.profile = "{\"desktop\": {\"width\": " + std::to_string(c.width) +
                  ", \"height\": " + std::to_string(c.height) + ", \"bpp\": 32}}";
    run.command_line = "-AUTOKILL_TIME=0";
    testapp::Result out = testapp::run(run);
    // hooks[0] is StartApplication and hooks[1] is InitView, which carries the render size. If the
    // start failed early there may be no second entry, so the length is asserted before indexing.
    ASSERT_GE(out.hooks.size(), 2u) << c.width;
    EXPECT_EQ(out.hooks[1].name, "InitView");
    EXPECT_EQ(out.hooks[1].width, c.window_width) << c.width;
    EXPECT_EQ(out.hooks[1].height, c.window_height) << c.width;
    EXPECT_EQ(out.exit_code, 555);
  }
}

// The window's size from the application and the command line, and the desktop's limit.
TEST(Startup, WindowSizeFromPreferencesAndCommandLine) {
  // An explicit size on the command line wins over PREF_SMALL_WINDOW: 400x300 and not 320x240.
  // Width and height are handled separately, so WIDTH=5000 is cut to 1024 while the height stays
  // at its normal 480.
  struct Case {
    const char* command_line;
    DWORD prefs;
    DWORD width, height;
  } cases[] = {
      {"-AUTOKILL_TIME=0", PREF_SMALL_WINDOW, 320, 240},
      {"-AUTOKILL_TIME=0 -WIDTH=400 -HEIGHT=300", PREF_SMALL_WINDOW, 400, 300},
      {"-AUTOKILL_TIME=0 -WIDTH=5000", 0, 1024, 480},  // the desktop's width
  };
  for (const Case& c : cases) {
    testapp::Run run;
    run.command_line = c.command_line;
    // Copied out of the row so that the lambda can capture it by value.
    DWORD prefs = c.prefs;
    run.app.on_start = [prefs] { D3DFEUserPreferences("App", nullptr, nullptr, nullptr, prefs); };
    testapp::Result out = testapp::run(run);
    ASSERT_GE(out.hooks.size(), 2u) << c.command_line;
    EXPECT_EQ(out.hooks[1].width, c.width) << c.command_line;
    EXPECT_EQ(out.hooks[1].height, c.height) << c.command_line;
    EXPECT_EQ(out.exit_code, 555);
  }
}

// The Exit command and the close box end with 0 after a normal shutdown.
TEST(Startup, ExitAndCloseReturnZero) {
  // These runs give no AUTOKILL option, so the script itself has to end them. The Escape key is
  // held to the same result as the menu command and the close box.
  for (const char* script : {"2 menu 19802\n", "2 close\n", "1 key ESCAPE\n"}) {
    testapp::Run run;
    run.input_script = script;
    testapp::Result out = testapp::run(run);
    EXPECT_EQ(out.exit_code, 0) << script;
    EXPECT_EQ(testapp::count(out.hooks, "CloseView"), 1) << script;
    EXPECT_EQ(testapp::count(out.hooks, "EndApplication"), 1) << script;
    EXPECT_EQ(out.messages_after_end, 0) << script;
    EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
    // Leaving in these ways must not ask for confirmation or report anything.
    EXPECT_TRUE(out.boxes.empty()) << script;
    EXPECT_EQ(out.cursor_show_count, 0) << script;
  }
}

// The first half releases everything in the middle of a run and builds it again; the second checks
// that showing or hiding the cursor twice counts once.
TEST(Startup, ReleaseAllTwiceAndShowCursorTwice) {
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=0";
  // Called at the start of RenderScene, and the frame goes on with whatever set-up is left. The
  // callback must therefore end with a working device, which is why it initialises again after the
  // two releases.
  run.app.on_render = [](int) {
    // Mid-run: one release, then a second that must find nothing to do.
    D3DFEReleaseAll();
    EXPECT_EQ(testapp::count(testapp::hooks(), "CloseView"), 1);
    // The globals must be cleared by the first release; they are what tells later code that
    // nothing is set up.
    EXPECT_EQ(pD3DDevice, nullptr);
    EXPECT_EQ(pDD, nullptr);
    EXPECT_EQ(hMainMenu, nullptr);
    D3DFEReleaseAll();
    EXPECT_EQ(testapp::count(testapp::hooks(), "CloseView"), 1);
    // Passing the current globals back rebuilds the same driver, mode and device. A result of 1
    // means success.
    EXPECT_EQ(D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode,
                                      nDevice, nZBufferFormat),
              1);
  };
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555);
  // One CloseView from the release inside the frame and one from the final shutdown of the view
  // that was built again. The second release in the callback added none.
  EXPECT_EQ(testapp::count(out.hooks, "CloseView"), 2);
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;

  // Starts the cursor checks from a fresh process state, so they do not depend on how the run
  // above left the framework.
  ASSERT_TRUE(testapp::reset());
  int before = win32::observe::cursor_show_count();
  // Win32 keeps a counter and not a flag, so two plain hides would need two shows. The framework
  // must pass on only a change of state: starting from 0, hiding twice gives -1 and showing twice
  // gives 0 again.
  D3DFEShowCursor(0);
  D3DFEShowCursor(0);
  EXPECT_EQ(win32::observe::cursor_show_count(), before - 1);
  D3DFEShowCursor(1);
  D3DFEShowCursor(1);
  EXPECT_EQ(win32::observe::cursor_show_count(), before);
}

// The starting driver and device from the profile, the application and the command line.
TEST(Startup, StartingDeviceChoice) {
  // Together the rows fix the order of preference: T&L over HAL unless PREF_NO_TNL_DEVICE is
  // given, and reference over RGB when both are requested. A missing reference driver falls back
  // to RGB with a warning. Choosing the secondary driver through PREF_SECONDARY_ONLY also turns on
  // full screen.
  struct Case {
    const char* profile;
    const char* command_line;
    DWORD prefs;
    int driver;
    // The device is identified by GUID because its index depends on which devices the profile
    // lists.
    GUID device;
    BOOL fullScreen;
    const char* line;  // "" for none
  } cases[] = {
      {"", "", 0, 0, IID_IDirect3DHALDevice, 0, ""},
      {"tnl-hal.json", "", 0, 0, IID_IDirect3DTnLHalDevice, 0,
       "D3DTrellin : 3D Device has T&L capabilities\n"},
      {"tnl-hal.json", "", PREF_NO_TNL_DEVICE, 0, IID_IDirect3DHALDevice, 0, ""},
      {"", "-RGBDEVICE", 0, 0, IID_IDirect3DRGBDevice, 0, ""},
      {"", "-rgbdevice -refdevice", 0, 0, IID_IDirect3DRefDevice, 0, ""},
      {"", "", PREF_REF_DEVICE | PREF_RGB_DEVICE, 0, IID_IDirect3DRefDevice, 0, ""},
      {R"({"drivers": [{"devices": ["RGB", "HAL"]}]})", "-REFDEVICE", 0, 0,
       IID_IDirect3DRGBDevice, 0,
       "D3DTrellin *WARNING* : Reference driver not available.\nUse the registry file "
       "enablerefrast.reg in the DirectX 7 SDK to enable it.\nUsing RGB driver.\n"},
      {"two-drivers.json", "-SECONDARY -FULLSCREEN", 0, 1, IID_IDirect3DHALDevice, 1, ""},
      {"two-drivers.json", "", PREF_SECONDARY_ONLY, 1, IID_IDirect3DHALDevice, 1, ""},
  };
  for (const Case& c : cases) {
    testapp::Run run;
    run.profile = c.profile;
    // The leading space keeps the added option apart from the row's own. One frame is enough,
    // since the choice is made before drawing.
    run.command_line = std::string(c.command_line) + " -AUTOKILL_TIME=0";
    DWORD prefs = c.prefs;
    run.app.on_start = [prefs] { D3DFEUserPreferences("App", nullptr, nullptr, nullptr, prefs); };
    testapp::Result out = testapp::run(run);
    std::string what = std::string(c.profile) + " " + c.command_line;
    EXPECT_EQ(out.exit_code, 555) << what << "\n" << out.log;
    // The framework's globals are read after WinMain has returned and still describe the run just
    // finished. The next testapp::run() resets them, so these checks must stay inside the loop.
    EXPECT_EQ(nDriver, c.driver) << what;
    EXPECT_TRUE(DeviceList[nDriver][nDevice].D3DDeviceDesc.deviceGUID == c.device) << what;
    EXPECT_EQ(bFullScreen, c.fullScreen) << what;
    // An empty string means that the row makes no claim about the log, not that the log must be
    // free of such lines.
    if (*c.line) {
      EXPECT_TRUE(testapp::has_lines(out.log, {c.line})) << what << "\n" << out.log;
    }
    EXPECT_EQ(out.live_ddraw, 0) << what << " " << out.live_description;
  }
}

// The application's popups live inside the framework's menus and must outlive each rebuild.
TEST(Startup, ApplicationMenusSurviveEveryRelease) {
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=1";
  // Static, so that the on_start lambda can set them without a capture and the checks after the
  // run can still read them.
  static HMENU appMenu, fileItems, extra;
  run.app.on_start = [] {
    appMenu = CreateMenu();
    fileItems = CreatePopupMenu();
    AppendMenuA(fileItems, MF_STRING, 100, "&Open");
    extra = CreatePopupMenu();
    AppendMenuA(extra, MF_STRING, 101, "&Thing");
    // Attaching a popup makes it part of appMenu: DestroyMenu works recursively, so destroying
    // appMenu at the end also destroys fileItems and extra.
    AppendMenuA(appMenu, MF_POPUP, (UINT_PTR)fileItems, "&File");
    AppendMenuA(appMenu, MF_POPUP, (UINT_PTR)extra, "&Extra");
    D3DFEUserPreferences("App", appMenu, nullptr, nullptr, 0);
  };
  // Looks for the application's own handle in the framework's bar, not for an equal title, so a
  // copied popup would not count. While merged, extra hangs in two menus, and destroying the
  // framework's bar without first detaching it would destroy it for the application too.
  auto merged = [] {
    for (int i = 0; i < GetMenuItemCount(hMainMenu); ++i)
      if (GetSubMenu(hMainMenu, i) == extra) return true;
    return false;
  };
  // Set on the callback's last line. The ASSERT in the callback leaves only the lambda, so this
  // flag shows whether the whole sequence was carried out.
  bool checked = false;
  run.app.on_render = [&](int frame) {
    // AUTOKILL_TIME=1 gives two frames. The rebuild happens in the first, and the second then
    // draws with the rebuilt set-up.
    if (frame != 0) return;
    EXPECT_TRUE(merged());
    D3DFEReleaseAll();
    // Checked between release and rebuild, while the framework has no menu of its own: the handles
    // must still be valid and extra must still hold its one item.
    EXPECT_TRUE(IsMenu(extra));
    EXPECT_TRUE(IsMenu(fileItems));
    EXPECT_EQ(GetMenuItemCount(extra), 1);
    ASSERT_EQ(D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode,
                                      nDevice, nZBufferFormat),
              1);
    EXPECT_TRUE(merged());
    checked = true;
  };
  testapp::Result out = testapp::run(run);
  EXPECT_TRUE(checked);
  EXPECT_EQ(out.exit_code, 555);
  // After the final release the application still holds its own menus.
  EXPECT_TRUE(IsMenu(extra));
  EXPECT_TRUE(IsMenu(appMenu));
  // The application owns this menu, so the test destroys it, and its popups go with it.
  DestroyMenu(appMenu);
}

// Without a menu bar the framework's popups belong to nothing: the release must still destroy
// them, after taking the application's submenus back out of the File popup.
TEST(Startup, PopupsOfAFailedMenuBarAreReleased) {
  // recent sits one level deeper than the popups of the previous test, as a submenu of the
  // application's File popup, so it has to be taken out of the framework's File popup.
  static HMENU appMenu, fileItems, recent;
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=1";
  run.app.on_start = [] {
    appMenu = CreateMenu();  // the first CreateMenu; the framework's bars come after
    fileItems = CreatePopupMenu();
    recent = CreatePopupMenu();
    AppendMenuA(recent, MF_STRING, 102, "&Last");
    AppendMenuA(fileItems, MF_POPUP, (UINT_PTR)recent, "&Recent");
    AppendMenuA(appMenu, MF_POPUP, (UINT_PTR)fileItems, "&File");
    D3DFEUserPreferences("App", appMenu, nullptr, nullptr, 0);
  };
  // Counting starts at the application's own CreateMenu above, so nth = 2 lets that one succeed
  // and hits the framework's. CreatePopupMenu is a different operation and keeps working, which is
  // what leaves popups without a bar.
  run.faults.push_back({.op = "CreateMenu", .nth = 2, .times = -1, .result = 1});
  testapp::Result out = testapp::run(run);
  // A missing menu bar is only a warning; the run still draws and ends through the auto-kill.
  EXPECT_EQ(out.exit_code, 555) << out.log;
  EXPECT_TRUE(testapp::has_lines(
      out.log, {"D3DTrellin *WARNING* : Failed to create main menu in BuildMenus().\n"}));
  EXPECT_TRUE(IsMenu(recent));
  EXPECT_EQ(GetMenuItemCount(recent), 1);
  // Must come before the count. It removes the application's menus, so any menu still alive
  // afterwards would be one the framework failed to destroy.
  DestroyMenu(appMenu);
  EXPECT_EQ(win32::observe::live_objects().menus, 0);
}

// Handing the screen to GDI paints "Paused" over the window only for a driver that cannot
// render in a window, and flips to the GDI surface only when there is a back buffer.
TEST(Startup, FlipToGdi) {
  // The first two cases differ in the driver and the last two in the buffering, so painting and
  // flipping are each varied on their own.
  struct Case {
    const char* profile;
    const char* command_line;
    bool painted;
    unsigned flips_to_gdi;
  } cases[] = {{"two-drivers.json", "-SECONDARY -FULLSCREEN -AUTOKILL_TIME=0", true, 1u},
               {"", "-FULLSCREEN -AUTOKILL_TIME=0", false, 1u},
               {"", "-FULLSCREEN -BUFFER=1 -AUTOKILL_TIME=0", false, 0u}};
  for (const Case& c : cases) {
    testapp::Run run;
    run.profile = c.profile;
    run.command_line = c.command_line;
    // Without this the harness does not count operations, and the check of FlipToGDISurface after
    // the run would have nothing to read.
    run.count_calls = true;
    bool painted = false, black_corner = false;
    run.app.on_render = [&](int) {
      win32::host::Pixels px = win32::host::client_pixels(hMainWnd);
      ASSERT_NE(px.data, nullptr);
      // Fills the window with a colour that is neither white nor black, so either of those found
      // later was put there by D3DFEFlipToGDI. Rows are pitch elements apart, which need not equal
      // the width.
      for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) px.data[y * px.pitch + x] = 0x123456;
      D3DFEFlipToGDI();
      // Taken again after the call, so the check does not rely on the earlier view still
      // describing the window.
      px = win32::host::client_pixels(hMainWnd);
      int white = 0;
      // The mask drops the top byte, which carries no colour, before comparing with white.
      for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) white += (px.data[y * px.pitch + x] & 0xFFFFFF) == 0xFFFFFF;
      painted = white > 0;
      // White pixels alone would show only the text; a black corner shows that the background was
      // painted as well. Both are expected in the same case.
      black_corner = (px.data[0] & 0xFFFFFF) == 0;
    };
    testapp::Result out = testapp::run(run);
    EXPECT_EQ(out.exit_code, 555) << c.command_line;
    EXPECT_EQ(painted, c.painted) << c.command_line;
    EXPECT_EQ(black_corner, c.painted) << c.command_line;
    // The count covers the whole run. With a single frame, 1 means that the callback's call was
    // the only flip to GDI.
    EXPECT_EQ(machine::fault::calls("FlipToGDISurface"), c.flips_to_gdi) << c.command_line;
  }
}

// What WinMain gives the window from the preferences: caption, class icon, sizing border,
// and the frame-rate timer unless the rate is measured every frame.
TEST(Startup, WindowFromThePreferences) {
  // Each preference is tried alone against the default row, so a fixed size must not affect the
  // timer, nor the frame-rate setting the border.
  struct Case {
    DWORD prefs;
    bool thick_frame;
    int timers;
  } cases[] = {{0, true, 1},
               {PREF_FIXED_WINDOW_SIZE, false, 1},
               {PREF_FRAME_RATE_EVERY_FRAME, true, 0}};
  for (const Case& c : cases) {
    testapp::Run run;
    run.command_line = "-AUTOKILL_TIME=0";
    DWORD prefs = c.prefs;
    // Static, because on_start stores it and on_render compares it in a later call. It comes from
    // LoadIcon as a shared system icon, so it is not destroyed here.
    static HICON icon;
    run.app.on_start = [prefs] {
      icon = LoadIconA(nullptr, IDI_APPLICATION);
      D3DFEUserPreferences("Fog Test", nullptr, nullptr, icon, prefs);
    };
    // All window checks sit in the callback, so a run that never drew would pass them unnoticed
    // without this flag.
    bool seen = false;
    run.app.on_render = [&](int) {
      char title[64] = "";
      GetWindowTextA(hMainWnd, title, sizeof(title));
      EXPECT_STREQ(title, "Fog Test");
      EXPECT_EQ((HICON)GetClassLongPtrA(hMainWnd, GCLP_HICON), icon);
      bool thick = (GetWindowLongA(hMainWnd, GWL_STYLE) & WS_THICKFRAME) != 0;
      EXPECT_EQ(thick, c.thick_frame) << std::hex << c.prefs;
      // Has to be read during a frame: by the time WinMain returns the timer is gone in all cases.
      EXPECT_EQ(win32::observe::live_objects().timers, c.timers) << std::hex << c.prefs;
      seen = true;
    };
    testapp::Result out = testapp::run(run);
    EXPECT_TRUE(seen);
    EXPECT_EQ(out.exit_code, 555);
    EXPECT_EQ(win32::observe::live_objects().timers, 0);  // killed by the quit
  }
}

TEST(Startup, WindowsVersionRule) {
  struct Case {
    const char* profile;
    DWORD major, minor, sp;
    BOOL result;
  } cases[] = {
      {R"({"os": {"major": 4, "minor": 10, "platform": 1}})", 4, 0, 0, 1},
      {R"({"os": {"major": 5, "minor": 0, "platform": 2}})", 4, 90, 0, 1},
      {R"({"os": {"major": 3, "minor": 99, "platform": 2}})", 4, 0, 0, 0},
      {R"({"os": {"major": 4, "minor": 0, "platform": 2}})", 4, 1, 0, 0},
      {R"({"os": {"major": 4, "minor": 0, "platform": 1}})", 4, 0, 3, 1},  // not NT: no registry
      {R"({"os": {"major": 4, "minor": 0, "platform": 2},
           "registry": {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows":
                        {"CSDVersion": 3}}})",
       4, 0, 3, 1},
      {R"({"os": {"major": 4, "minor": 0, "platform": 2},
           "registry": {"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows":
                        {"CSDVersion": 65538}}})",
       4, 0, 3, 0},  // only the low 16 bits count
      {R"({"os": {"major": 4, "minor": 0, "platform": 2}})", 4, 0, 3, 0},  // no value
  };
  for (const Case& c : cases) {
    // The check is called directly, without WinMain, so each case needs its own reset to put its
    // version and registry in place. A profile that failed to load would leave the default machine
    // and a meaningless answer.
    ASSERT_TRUE(testapp::reset(c.profile)) << c.profile;
    EXPECT_EQ(D3DFECheckWindowsVersion(c.major, c.minor, c.sp), c.result) << c.profile;
  }
}

}  // namespace
