// The window procedure: geometry, sizing limits, and every message through real runs.
#include <gtest/gtest.h>

#include "framework/menus.h"
#include "platform/win32/host.h"
#include "tests/framework_ui/ui_helpers.h"

namespace {

using testapp::Result;

// Checks window placement, size limits and message handling in two ways. The PlaceWindow and
// Sizing tests reset the framework, set its globals by hand and call one function directly. The
// WindowProc tests start a complete run through testapp::run, steer it with a command line, an
// input script, hooks or injected faults, and then judge the returned log, hook calls, message
// boxes and exit code. The framework's globals are shared by all of these tests and can still be
// read after a run ends. Values that exist only during a run are therefore copied into locals from
// inside a hook.
const DWORD kStyle = WS_POPUPWINDOW | WS_DLGFRAME | WS_THICKFRAME | WS_MINIMIZEBOX;

// Keeps the InitView calls in the order they happened. The first belongs to the initial set-up and
// a later one to a rebuild, so the tests count rebuilds by the size of this list and read the
// rebuilt view's dimensions from index 1.
std::vector<testapp::HookCall> InitViews(const Result& r) {
  std::vector<testapp::HookCall> out;
  for (const auto& h : r.hooks)
    if (h.name == "InitView") out.push_back(h);
  return out;
}

// In the first case the client lands at (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144. The
// screen and window sizes are unsigned, so in the last case 800 - 1024 must not be taken as a huge
// positive number; the left edge is held at 0.
TEST(PlaceWindow, CentresTheClientAndKeepsItsTopBelow38) {
  struct Case {
    DWORD screenW, screenH, w, h;
    int left, top;
  } cases[] = {
      {1024, 768, 640, 480, 192, 144},
      {1024, 768, 1024, 768, 0, 38},   // as tall as the desktop: top still 38
      {1024, 768, 640, 700, 192, 38},  // (768 - 700) / 2 = 34
      {800, 600, 1024, 768, 0, 38},    // larger than the desktop: no wrap-around
  };
  for (const Case& c : cases) {
    // The globals survive from one case to the next, so each case starts from a reset; if that
    // fails, the assertion leaves the test, since the results would mean nothing.
    ASSERT_TRUE(testapp::reset());
    dwScreenWidth = c.screenW;
    dwScreenHeight = c.screenH;
    dwWindowWidth = c.w;
    dwWindowHeight = c.h;
    dwWindowStyle = kStyle;
    D3DFEPlaceWindow();
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " on " << c.screenW << "x" << c.screenH);
    EXPECT_EQ(nClientLeft, c.left);
    EXPECT_EQ(nClientTop, c.top);
    // The frame extras are the outer size minus the client size. The sizing code relies on them to
    // convert between the two, so they have to agree with the placement.
    EXPECT_EQ(nFrameExtraWidth, nWindowOuterWidth - static_cast<int>(c.w));
    EXPECT_EQ(nFrameExtraHeight, nWindowOuterHeight - static_cast<int>(c.h));
    EXPECT_LE(nWindowTop, nClientTop);
  }
}

// WIDTH= and HEIGHT= reach the placement before the check limits them to the desktop: a size
// that does not fit a LONG is held at the largest instead of wrapping to a negative window.
TEST(PlaceWindow, SizesBeyondALongDoNotWrap) {
  // The largest LONG, the first value past it, and the value that would turn into -1 if converted
  // to a LONG.
  for (DWORD size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(testapp::reset());
    dwScreenWidth = 1024;
    dwScreenHeight = 768;
    dwWindowWidth = size;
    dwWindowHeight = size;
    dwWindowStyle = kStyle;
    D3DFEPlaceWindow();
    SCOPED_TRACE(size);
    EXPECT_EQ(nClientLeft, 0);
    EXPECT_EQ(nClientTop, 38);
    EXPECT_EQ(nWindowTop, 38 - GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(nWindowOuterWidth, 0x7FFFFFFF);
    // The height counts both end rows, hence the + 1. With a menu height of 19 the top is 19 and
    // the height 0x7FFFFFED. The subtraction has to come first: adding 1 to 0x7FFFFFFF would
    // overflow an int.
    EXPECT_EQ(nWindowOuterHeight, 0x7FFFFFFF - nWindowTop + 1);
  }
}

// Places the same window twice without a reset in between, so the preference is the only thing
// that changes and the frame's extra height must shrink by exactly one menu bar.
TEST(PlaceWindow, LeavesNoRoomForAMenuBarWithoutMenus) {
  ASSERT_TRUE(testapp::reset());
  dwScreenWidth = 1024;
  dwScreenHeight = 768;
  dwWindowStyle = kStyle;
  D3DFEPlaceWindow();
  int withMenu = nFrameExtraHeight;
  dwPreferences = PREF_NO_MENUS;
  D3DFEPlaceWindow();
  EXPECT_EQ(withMenu - nFrameExtraHeight, GetSystemMetrics(SM_CYMENU));
}

// Sizing limits on hand-set memory figures: a window of 32 bits with a 16-bit depth format.
struct SizingCase {
  // Also becomes the test's name, so two cases need texts that still differ once punctuation and
  // spaces have turned into underscores.
  const char* what;
  // With unified memory the frame buffer and the depth buffer draw on one pool and their costs add
  // up; otherwise each is checked against its own pool.
  bool unified, zbuffer;
  // In bytes. freeZ is used only when the pools are separate, which is why the unified cases pass
  // 0.
  DWORD freeVideo, freeZ;
  LONG dragW, dragH;  // client size the user drags to
  LONG expectW, expectH;
};

class Sizing : public testing::TestWithParam<SizingCase> {};

// Calls the sizing handler without any window, so everything it reads has to be set here first:
// one driver, one device, one depth format, the desktop depth, the size limits and the frame
// extras.
TEST_P(Sizing, KeepsTheClientWithinLimitsAndMemory) {
  const SizingCase& c = GetParam();
  ASSERT_TRUE(testapp::reset());
  nDrivers = 1;
  nDriver = 0;
  nDevices[0] = 1;
  nDevice = 0;
  DeviceList[0][0].nZBufferFormats = 1;
  DeviceList[0][0].ZBufferFormat[0].dwZBufferBitDepth = 16;
  nZBufferFormat = 0;
  DriverList[0].bUnifiedMemory = c.unified;
  DriverList[0].dwFreeVideoMemory = c.freeVideo;
  // A unified driver reports the same free memory for both uses.
  DriverList[0].dwFreeZBufferMemory = c.unified ? c.freeVideo : c.freeZ;
  bZBuffer = c.zbuffer;
  dwGDIBpp = 32;
  dwMaxWindowWidth = 1024;
  dwMaxWindowHeight = 768;
  // The same 8 and 30 are added when the rectangle is built and taken off again in the checks
  // below; change them together.
  nFrameExtraWidth = 8;
  nFrameExtraHeight = 30;

  // A system rectangle: right and bottom are one past the window.
  RECT r = {100, 50, 100 + 8 + c.dragW, 50 + 30 + c.dragH};
  // The handler corrects the rectangle in place. The bottom right corner is the one being dragged,
  // so only right and bottom may change, and the left and top edges must stay at 100 and 50.
  D3DFEHandleWM_SIZING(nullptr, nullptr, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right - r.left - 8, c.expectW);
  EXPECT_EQ(r.bottom - r.top - 30, c.expectH);
}

// 64 MiB. Even the largest client needs only 1024 x 768 x 6 = 4718592 bytes for 32-bit colour and
// 16-bit depth, so memory never decides in the cases that use this for the pool in question.
const DWORD kPlenty = 64u << 20;

// Free bytes are multiplied by 8 to compare them with bits per pixel, and the divisions round
// down: 8000000 / 28800 is 277.7 and gives 277. In the last case 80000 / 28800 gives 2, which is
// raised to 128, although 128 x 600 pixels still need 460800 bytes and only 10000 are free.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sizing,
    testing::Values(
        SizingCase{"within limits", true, true, kPlenty, 0, 640, 480, 640, 480},
        SizingCase{"below the minimum", true, false, kPlenty, 0, 50, 60, 128, 128},
        SizingCase{"above the maximum", true, false, kPlenty, 0, 2000, 1500, 1024, 768},
        // a rectangle 10 high, smaller than the 30 of the frame: no client, so the minimum
        SizingCase{"smaller than the frame", true, false, kPlenty, 0, 300, -20, 300, 128},
        // 16 x 600 x 800 / 8 + 32 x 600 x 800 / 8 = 2880000 > 1000000: w = 8000000 / (48 x 600)
        SizingCase{"unified, depth buffer", true, true, 1000000, 0, 800, 600, 277, 600},
        // taller than wide: h = 8000000 / (32 x 600)
        SizingCase{"unified, no depth buffer", true, false, 1000000, 0, 600, 800, 600, 416},
        // the depth pool first: w = 1600000 / (16 x 600); the frame buffer then fits
        SizingCase{"separate pools", false, true, kPlenty, 200000, 800, 600, 166, 600},
        // only the longer side shrinks, and not below the minimum
        SizingCase{"the minimum wins over memory", true, true, 10000, 0, 800, 600, 128, 600}),
    [](const testing::TestParamInfo<SizingCase>& info) {
      // Test names may hold only letters, digits and underscores, so "within limits" becomes
      // "within_limits". The cast matters because isalnum is undefined for negative char values.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Covers the automatic end and four ways a user can close the program. Whichever is taken, the
// closing hooks must run exactly once and no DirectDraw object may be left alive.
TEST(WindowProc, ExitCodeIs555AfterAutoKillElse0) {
  struct Case {
    const char* command_line;
    std::string script;
    int exit_code;
  } cases[] = {
      {"-AUTOKILL_TIME=2", "", 555},
      {"", "3 close\n", 0},
      {"", "3 key alt+F4\n", 0},
      {"", ui::Key(3, "ESCAPE"), 0},
      {"", ui::Menu(3, IDM_EXIT), 0},
  };
  for (const Case& c : cases) {
    testapp::Run run;
    run.command_line = c.command_line;
    run.input_script = c.script;
    Result r = testapp::run(run);
    SCOPED_TRACE(std::string(c.command_line) + c.script);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(testapp::count(r.hooks, "EndApplication"), 1);
    EXPECT_EQ(testapp::count(r.hooks, "CloseView"), 1);
    EXPECT_EQ(r.live_ddraw, 0) << r.live_description;
  }
}

TEST(WindowProc, MovesAreFollowedOnlyInAWindow) {
  for (bool fullScreen : {false, true}) {
    RECT before{}, after{};
    int left = -1, top = -1, leftBefore = -1;
    testapp::Run run;
    run.command_line = fullScreen ? "-FULLSCREEN -AUTOKILL_TIME=2" : "-AUTOKILL_TIME=2";
    run.app.on_render = [&](int frame) {
      if (frame != 1) return;
      GetWindowRect(hMainWnd, &before);
      // Kept apart from the rectangle because in full screen the framework's recorded position
      // need not follow the real one.
      leftBefore = nWindowLeft;
      // WM_MOVE is delivered before SetWindowPos returns, so the globals can be read straight
      // afterwards.
      SetWindowPos(hMainWnd, nullptr, before.left + 30, before.top + 20, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      GetWindowRect(hMainWnd, &after);
      left = nWindowLeft;
      top = nWindowTop;
    };
    Result r = testapp::run(run);
    SCOPED_TRACE(fullScreen ? "full screen" : "window");
    EXPECT_EQ(r.exit_code, 555);
    ASSERT_EQ(after.left, before.left + 30);
    if (fullScreen) {
      // Without this the next check would prove nothing: if the window had been moved onto the
      // recorded position, a followed move and an ignored one would look alike.
      ASSERT_NE(after.left, leftBefore);
      EXPECT_EQ(left, leftBefore);
    } else {
      EXPECT_EQ(left, after.left);
      EXPECT_EQ(top, after.top);
    }
  }
}

// The flags start with the opposite of the expected values, so a hook that never ran makes the
// test fail.
TEST(WindowProc, ActivationPausesOnlyOnceReady) {
  bool pausedBeforeSetUp = false, pausedWhenInactive = false, pausedWhenActive = true;
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=4";
  run.app.on_start = [&] {
    // on_start comes before the set-up is complete. Activation at this point must leave the
    // program paused, as there is nothing to draw with yet.
    SendMessageA(hMainWnd, WM_ACTIVATEAPP, TRUE, 0);
    pausedBeforeSetUp = bPaused;
  };
  run.app.on_render = [&](int frame) {
    if (frame != 2) return;
    SendMessageA(hMainWnd, WM_ACTIVATEAPP, FALSE, 0);
    pausedWhenInactive = bPaused;
    // Activated again within the same frame, so the pause costs no frames.
    SendMessageA(hMainWnd, WM_ACTIVATEAPP, TRUE, 0);
    pausedWhenActive = bPaused;
  };
  Result r = testapp::run(run);
  EXPECT_TRUE(pausedBeforeSetUp);
  EXPECT_TRUE(pausedWhenInactive);
  EXPECT_FALSE(pausedWhenActive);
  // Frames are numbered from 0 and the one at the limit is still drawn, so a limit of 4 gives 5
  // frames.
  EXPECT_EQ(r.frames_drawn, 5);
  EXPECT_EQ(r.exit_code, 555);
}

TEST(WindowProc, ScreenSaverAndMonitorPowerAreSwallowed) {
  // Starting at -1 tells a message answered with 0 from one that was never sent.
  LRESULT screenSave = -1, monitorPower = -1;
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=2";
  run.app.on_render = [&](int frame) {
    if (frame != 1) return;
    screenSave = SendMessageA(hMainWnd, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    // The system uses the low four bits of a WM_SYSCOMMAND parameter for itself. Setting one of
    // them checks that the handler masks them off before it compares the command.
    monitorPower = SendMessageA(hMainWnd, WM_SYSCOMMAND, SC_MONITORPOWER | 2, 2);
  };
  Result r = testapp::run(run);
  EXPECT_EQ(screenSave, 0);
  EXPECT_EQ(monitorPower, 0);
  EXPECT_EQ(r.frames_drawn, 3);
}

// Both script lines fall on frame 3, so the window is already restored when drawing goes on. No
// frame may see it minimised and none is lost: a limit of 6 still gives 7. Only full screen needs
// a second InitView.
TEST(WindowProc, MinimiseAndRestoreRebuildOnlyInFullScreen) {
  for (bool fullScreen : {false, true}) {
    testapp::Run run;
    run.command_line = fullScreen ? "-FULLSCREEN -AUTOKILL_TIME=6" : "-AUTOKILL_TIME=6";
    run.input_script = "3 minimise\n3 restore\n";
    bool minimisedSeen = false;
    run.app.on_render = [&](int) { minimisedSeen |= bMinimised != 0; };
    Result r = testapp::run(run);
    SCOPED_TRACE(fullScreen ? "full screen" : "window");
    EXPECT_EQ(InitViews(r).size(), fullScreen ? 2u : 1u) << testapp::names(r.hooks);
    EXPECT_FALSE(minimisedSeen);
    EXPECT_EQ(r.frames_drawn, 7);
    EXPECT_EQ(r.exit_code, 555);
  }
}

TEST(WindowProc, DisplayChangeInAWindowWaitsForDirectDrawThenRebuildsOnce) {
  testapp::Run run;
  // The two waits of 2 s count 240 frame periods toward the limit.
  run.command_line = "-AUTOKILL_TIME=300";
  run.input_script = "3 display 800 600 32\n";
  // The first two checks of the cooperative level fail, which causes two waits; the third succeeds
  // and lets the rebuild go ahead.
  run.faults.push_back({.op = "TestCooperativeLevel", .nth = 1, .times = 2,
                        .result = DDERR_EXCLUSIVEMODEALREADYSET});
  Result r = testapp::run(run);
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin : Waiting for cooperative level\n",
                                         "D3DTrellin : Waiting for cooperative level\n",
                                         "D3DTrellin : GDI Resolution has changed, recreating D3D\n"}))
      << r.log;
  // The check above would also pass with extra waits in the log, so a third one is ruled out here.
  EXPECT_FALSE(testapp::has_lines(r.log, {"Waiting for cooperative level", "Waiting for cooperative level",
                                          "Waiting for cooperative level"}));
  EXPECT_EQ(InitViews(r).size(), 2u);
  EXPECT_EQ(dwScreenWidth, 800u);
  EXPECT_EQ(dwScreenHeight, 600u);
  EXPECT_EQ(r.exit_code, 555);
}

TEST(WindowProc, DisplayChangeWhileMinimisedRebuildsAtTheRestore) {
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=6";
  run.input_script = "3 minimise\n3 display 800 600 32\n3 restore\n";
  Result r = testapp::run(run);
  // The message belongs to the rebuild made directly on a display change. Its absence, together
  // with two InitView calls, shows that the restore did the work and that it was done only once.
  EXPECT_EQ(r.log.find("GDI Resolution has changed"), std::string::npos);
  EXPECT_EQ(InitViews(r).size(), 2u) << testapp::names(r.hooks);
  EXPECT_FALSE(bDisplayChanged);
  EXPECT_EQ(r.exit_code, 555);
}

TEST(WindowProc, DisplayChangeInFullScreenIsLeftToTheSystem) {
  testapp::Run run;
  run.command_line = "-FULLSCREEN -AUTOKILL_TIME=5";
  run.input_script = "3 display 800 600 32\n";
  Result r = testapp::run(run);
  EXPECT_EQ(InitViews(r).size(), 1u);
  // The flag must not stay set, or it would stand for a pending rebuild that full screen does not
  // want.
  EXPECT_FALSE(bDisplayChanged);
  EXPECT_EQ(r.exit_code, 555);
}

TEST(WindowProc, DesktopBelow16BitsAsksWhetherToQuit) {
  const std::string text = "This color depth (8 bpp) is not supported by any 3D device. Exiting program.\n";
  // OK ends the run at once; Cancel keeps the window, drawing nothing until it is closed.
  for (int answer : {IDOK, IDCANCEL}) {
    testapp::Run run;
    // The close on frame 3 is what ends the Cancel run, since no automatic end is set. The OK run
    // is over before it matters.
    run.input_script = "3 display 1024 768 8\n3 close\n";
    run.answers = {answer};
    Result r = testapp::run(run);
    SCOPED_TRACE(answer == IDOK ? "OK" : "Cancel");
    EXPECT_EQ(testapp::compare_boxes(r.boxes, {{text, MB_ICONERROR, true, MB_OKCANCEL}}), "");
    // Frames 0 to 2 were drawn before the change; neither answer allows another one.
    EXPECT_EQ(r.frames_drawn, 3);
    EXPECT_EQ(InitViews(r).size(), 1u);
    EXPECT_EQ(r.exit_code, answer == IDOK ? EXIT_RUN_FAILED : EXIT_NORMAL);
    EXPECT_EQ(testapp::count(r.hooks, "EndApplication"), 1);
  }
}

// The script gives client sizes. 50 x 40 is raised to the minimum of 128 x 128 and 3000 x 2000 is
// cut to the desktop's 1024 x 768. The rebuilt view and the framework's own window width must both
// show the limited size.
TEST(WindowProc, ResizeRebuildsAtTheNewClientSizeWithinLimits) {
  struct Case {
    int w, h;
    DWORD expectW, expectH;
  } cases[] = {{400, 300, 400, 300}, {50, 40, 128, 128}, {3000, 2000, 1024, 768}};
  for (const Case& c : cases) {
    testapp::Run run;
    run.command_line = "-AUTOKILL_TIME=5";
    run.input_script = "2 resize " + std::to_string(c.w) + " " + std::to_string(c.h) + "\n";
    Result r = testapp::run(run);
    SCOPED_TRACE(run.input_script);
    auto views = InitViews(r);
    // An assertion rather than an expectation, because views[1] is read next.
    ASSERT_EQ(views.size(), 2u) << testapp::names(r.hooks);
    EXPECT_EQ(views[1].width, c.expectW);
    EXPECT_EQ(views[1].height, c.expectH);
    EXPECT_EQ(dwWindowWidth, c.expectW);
    EXPECT_EQ(r.exit_code, 555);
  }
}

// A rebuild that fails halfway must still shut down in order: the error is logged and shown,
// EndApplication runs once, and the objects already made are released.
TEST(WindowProc, FailedRebuildAfterAResizeEndsTheRun) {
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=5";
  run.input_script = "2 resize 400 300\n";
  // The window's back buffer is the second off-screen surface made: the rebuild's.
  run.faults.push_back({.op = "CreateSurface", .nth = 2, .times = 1, .result = E_FAIL,
                        .caps = DDSCAPS_OFFSCREENPLAIN});
  Result r = testapp::run(run);
  EXPECT_TRUE(testapp::has_lines(
      r.log, {"D3DTrellin *ERROR* : D3DFEInitialiseDirect3D() failed in D3DFEHandleWM_SIZE().\n"}))
      << r.log;
  ASSERT_FALSE(r.boxes.empty());
  EXPECT_EQ(r.boxes.back().text, "Failed to recreate Direct3D variables\n");
  // The flags also carry the button bits, so only the icon part is compared.
  EXPECT_EQ(r.boxes.back().flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(r.exit_code, EXIT_RUN_FAILED);
  EXPECT_EQ(testapp::count(r.hooks, "EndApplication"), 1);
  EXPECT_EQ(r.live_ddraw, 0) << r.live_description;
}

TEST(WindowProc, FixedSizeAndFullScreenRefuseSizingAndFullScreenRefusesMoving) {
  struct Case {
    const char* command_line;
    DWORD prefs;
    bool sizeFrozen, moveFrozen;
  } cases[] = {
      {"-AUTOKILL_TIME=2", 0, false, false},
      {"-AUTOKILL_TIME=2", PREF_FIXED_WINDOW_SIZE, true, false},
      {"-FULLSCREEN -AUTOKILL_TIME=2", 0, true, true},
  };
  for (const Case& c : cases) {
    RECT window{}, sized{}, moved{};
    testapp::Run run;
    run.command_line = c.command_line;
    // The preferences are set in on_start so that they are in force before the set-up and the
    // first frame.
    run.app.on_start = [&] { D3DFEUserPreferences("Sizing", nullptr, nullptr, nullptr, c.prefs); };
    run.app.on_render = [&](int frame) {
      if (frame != 1) return;
      GetWindowRect(hMainWnd, &window);
      // Grows only the right and bottom edges, as a drag of that corner would. A frozen window
      // gets its present rectangle written back over the proposed one.
      sized = {window.left, window.top, window.right + 40, window.bottom + 30};
      SendMessageA(hMainWnd, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&sized));
      // Shifts all four edges equally, so the message asks for a move without a change of size.
      moved = {window.left + 10, window.top + 10, window.right + 10, window.bottom + 10};
      SendMessageA(hMainWnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&moved));
    };
    Result r = testapp::run(run);
    SCOPED_TRACE(testing::Message() << c.command_line << " prefs 0x" << std::hex << c.prefs);
    EXPECT_EQ(r.exit_code, 555);
    // For a window that may be sized, this asks only that the proposal was not undone; the exact
    // limits are covered by the Sizing cases.
    EXPECT_EQ(sized.right == window.right && sized.bottom == window.bottom, c.sizeFrozen);
    EXPECT_EQ(moved.left == window.left && moved.top == window.top, c.moveFrozen);
  }
}

TEST(WindowProc, TellsTheSystemTheOuterSizesTheUserMayGiveTheWindow) {
  struct Case {
    const char* command_line;
    DWORD prefs;
    bool ownSizeOnly;
  } cases[] = {
      {"-AUTOKILL_TIME=2", 0, false},
      {"-AUTOKILL_TIME=2", PREF_FIXED_WINDOW_SIZE, true},
      {"-FULLSCREEN -AUTOKILL_TIME=2", 0, true},
  };
  for (const Case& c : cases) {
    MINMAXINFO info{};
    RECT window{};
    POINT extra{};
    testapp::Run run;
    run.command_line = c.command_line;
    run.app.on_start = [&] { D3DFEUserPreferences("Limits", nullptr, nullptr, nullptr, c.prefs); };
    run.app.on_render = [&](int frame) {
      if (frame != 1) return;
      GetWindowRect(hMainWnd, &window);
      // Copied while the window exists, because the expected limits are outer sizes and the
      // framework's limits are client sizes.
      extra = {nFrameExtraWidth, nFrameExtraHeight};
      SendMessageA(hMainWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    };
    Result r = testapp::run(run);
    SCOPED_TRACE(testing::Message() << c.command_line << " prefs 0x" << std::hex << c.prefs);
    ASSERT_EQ(r.exit_code, 555);
    // Where sizing is refused, the smallest and largest sizes both equal the present outer size,
    // which leaves the user nothing to drag. Otherwise the limits are the client limits plus the
    // frame: with extras of 8 and 30 they would be 136 x 158 and 1032 x 798.
    POINT size{window.right - window.left, window.bottom - window.top};
    // The desktop is 1024 x 768: the largest client is the framework's default maximum.
    POINT least = c.ownSizeOnly ? size : POINT{128 + extra.x, 128 + extra.y};
    POINT most = c.ownSizeOnly ? size : POINT{1024 + extra.x, 768 + extra.y};
    EXPECT_EQ(info.ptMinTrackSize.x, least.x);
    EXPECT_EQ(info.ptMinTrackSize.y, least.y);
    EXPECT_EQ(info.ptMaxTrackSize.x, most.x);
    EXPECT_EQ(info.ptMaxTrackSize.y, most.y);
    // A maximised window is held to the same largest size as a dragged one.
    EXPECT_EQ(info.ptMaxSize.x, most.x);
    EXPECT_EQ(info.ptMaxSize.y, most.y);
  }
}

// GDI draws the menu, so the cursor has to be visible and free to move while it is open. Leaving
// the menu hides the cursor at once but only raises a flag for the clipping, so the test looks at
// bReclipCursor and not at the clip itself.
TEST(WindowProc, MenuLoopInFullScreenHandsTheScreenToGdiAndTakesItBack) {
  int shownInMenu = 1, shownAfter = 0;
  bool clippedInMenu = true, reclipAfter = false;
  testapp::Run run;
  run.command_line = "-FULLSCREEN -AUTOKILL_TIME=4";
  run.app.on_render = [&](int frame) {
    if (frame != 1) return;
    SendMessageA(hMainWnd, WM_ENTERMENULOOP, 0, 0);
    shownInMenu = bCursorShown;
    RECT clip;
    clippedInMenu = win32::observe::cursor_clip(&clip);
    SendMessageA(hMainWnd, WM_EXITMENULOOP, 0, 0);
    shownAfter = bCursorShown;
    reclipAfter = bReclipCursor;
  };
  Result r = testapp::run(run);
  EXPECT_EQ(shownInMenu, 1);
  EXPECT_FALSE(clippedInMenu);
  EXPECT_EQ(shownAfter, 0);
  EXPECT_TRUE(reclipAfter);
  EXPECT_EQ(r.exit_code, 555);
}

TEST(WindowProc, MenuLoopWarnsWhenTheCooperativeLevelCannotBeSwitched) {
  // A driver that cannot render in a window, full screen with single buffering.
  const char* profile = R"({"drivers": [{"can_render_windowed": false}]})";
  testapp::Run run;
  run.profile = profile;
  run.command_line = "-FULLSCREEN -BUFFER=1 -AUTOKILL_TIME=3";
  run.input_script = ui::Menu(1, IDM_STATUS);  // the menu loop is entered and left
  // Armed once the set-up is done: the set-up's own switch must not fail.
  run.app.on_init_view = [] {
    // Two failures are armed, one for the switch on entering the menu loop and one for the switch
    // back on leaving it.
    machine::fault::arm({.op = "SetCooperativeLevel", .nth = 1, .times = 2, .result = E_FAIL});
    return true;
  };
  Result r = testapp::run(run);
  const std::string warning = "D3DTrellin *WARNING* : SetCooperativeLevel() failed in D3DFEWindowProc()\n";
  // One warning for each direction. Neither failure is fatal: the run goes on to its automatic
  // end.
  EXPECT_TRUE(testapp::has_lines(r.log, {warning, warning})) << r.log;
  EXPECT_EQ(r.exit_code, 555);
}

TEST(WindowProc, PaintWhilePausedShowsTheMessageOrTheLastFrame) {
  // Before the set-up: the paused message, white on black.
  int black = 0, white = 0;
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=1";
  run.app.on_start = [&] {
    D3DFEPaintWindow(hMainWnd);
    // Reads back what really reached the window, since the paint happens before there is any view
    // to inspect.
    win32::host::Pixels px = win32::host::client_pixels(hMainWnd);
    for (int y = 0; y < px.height; ++y)
      for (int x = 0; x < px.width; ++x) {
        // Drops the top byte, which holds no colour. The pitch is used as a count of pixels, not
        // bytes.
        uint32_t p = px.data[y * px.pitch + x] & 0xFFFFFF;
        black += p == 0;
        white += p == 0xFFFFFF;
      }
  };
  Result r = testapp::run(run);
  EXPECT_GT(black, 0);
  EXPECT_GT(white, 0);
  // Text covers little of the window, so black must outweigh white by more than ten to one;
  // swapped colours would fail here.
  EXPECT_GT(black, white * 10);

  // A paint blit that finds the primary lost, and one that fails otherwise.
  struct Case {
    HRESULT blt;
    bool restoreFails;
    const char* line;
  } cases[] = {
      {DDERR_SURFACELOST, true, "D3DTrellin *WARNING* : Failed to restore primary surface.\n"},
      {E_FAIL, false, "D3DTrellin *WARNING* : Blt() failed during painting operation.\n"},
  };
  for (const Case& c : cases) {
    testapp::Run paint;
    paint.command_line = "-AUTOKILL_TIME=3";
    paint.app.on_render = [&](int frame) {
      if (frame != 1) return;
      // Armed just before the paint, so the first Blt to meet the fault is the painting one and
      // not one that draws a frame.
      machine::fault::arm({.op = "Blt", .nth = 1, .times = 1, .result = c.blt});
      // A lost surface leads to an attempt to restore it, and this makes that attempt fail too.
      // The other case never gets that far and needs no second fault.
      if (c.restoreFails) machine::fault::arm({.op = "Restore", .nth = 1, .times = 1, .result = E_FAIL});
      D3DFEPaintWindow(hMainWnd);
    };
    Result pr = testapp::run(paint);
    EXPECT_TRUE(testapp::has_lines(pr.log, {c.line})) << pr.log;
    // A failed paint only costs a warning; the run still reaches its automatic end.
    EXPECT_EQ(pr.exit_code, 555);
  }
}

}  // namespace
