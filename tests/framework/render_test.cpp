// Frames: auto-kill and the frame count, the clear, lost surfaces, presentation, the
// scheduled capture, and both frame-rate measures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/framework/testapp.h"

namespace {

using testapp::Box;

// The log line that a failing frame adds after its own error lines. Failure rows append it to
// their expected lines, so a row lists just what is specific to its fault.
const char* const FRAME_FAILED = "D3DTrellin : D3DFERender() has failed! Aborting program\n";

TEST(Render, AutoKillFrameCounts) {
  // A limit of N lets N + 1 frames through: 0 gives 1 and 100 gives 101. The bare switch gives 21,
  // the same as a limit of 20. Other tests rely on this sum when they expect 2 frames from a limit
  // of 1 or 4 from a limit of 3.
  struct Case {
    const char* command_line;
    int frames;
    const char* line;
  } cases[] = {
      {"-AUTOKILL_TIME=0", 1, "D3DTrellin AUTOKILL : 1 frames elapsed, quitting application\n"},
      {"-AUTOKILL", 21, "D3DTrellin AUTOKILL : 21 frames elapsed, quitting application\n"},
      {"-AUTOKILL_TIME=100", 101,
       "D3DTrellin AUTOKILL : 101 frames elapsed, quitting application\n"},
  };
  for (const Case& c : cases) {
    testapp::Run run;
    run.command_line = c.command_line;
    testapp::Result out = testapp::run(run);
    EXPECT_EQ(out.exit_code, 555) << c.command_line;
    EXPECT_EQ(out.frames_drawn, c.frames) << c.command_line;
    // The framework's global counter is still readable after the run returns, and here it must
    // agree with the number of RenderScene calls.
    EXPECT_EQ(nFrameCount, c.frames) << c.command_line;
    EXPECT_TRUE(testapp::has_lines(out.log, {c.line})) << out.log;
    EXPECT_EQ(bAutoKilled, 1);
  }
}

struct FrameRow {
  const char* name;
  const char* profile;
  const char* command_line;
  DWORD prefs;
  std::vector<machine::fault::Rule> faults;
  std::vector<std::string> lines;
  // Picks the set of expectations: true wants the failure box, EXIT_RUN_FAILED and an early end,
  // false wants no box and the full four frames.
  bool frame_fails;
};

// Lets googletest print a row by its name instead of dumping the bytes of the struct.
void PrintTo(const FrameRow& r, std::ostream* os) { *os << r.name; }

class FrameFailure : public ::testing::TestWithParam<FrameRow> {};

// Warnings let the run go on to its auto-kill; errors end it after the frame-failure box.
TEST_P(FrameFailure, ReportedAsWritten) {
  const FrameRow& row = GetParam();
  testapp::Run run;
  run.profile = row.profile;
  // The limit of 3 ends a surviving run after four frames. Both checks on the number 4 below
  // depend on it.
  run.command_line = std::string(row.command_line) + " -AUTOKILL_TIME=3";
  run.faults = row.faults;
  DWORD prefs = row.prefs;
  // The preferences are captured by value as a plain DWORD, so the callback holds no reference to
  // the row.
  run.app.on_start = [prefs] { D3DFEUserPreferences("App", nullptr, nullptr, nullptr, prefs); };
  testapp::Result out = testapp::run(run);

  std::vector<std::string> lines = row.lines;
  if (row.frame_fails) lines.push_back(FRAME_FAILED);
  std::string missing;
  EXPECT_TRUE(testapp::has_lines(out.log, lines, &missing)) << missing << "\nlog:\n" << out.log;
  if (row.frame_fails) {
    EXPECT_EQ(out.exit_code, EXIT_RUN_FAILED);
    EXPECT_EQ(testapp::compare_boxes(out.boxes, {Box{"Rendering has failed\nAborting program"}}),
              "");
    // A count of 4 would mean that the run reached its auto-kill, so the failure must have stopped
    // it earlier.
    EXPECT_LT(nFrameCount, 4);
  } else {
    EXPECT_EQ(out.exit_code, 555);
    // The message is built only when the check fails, which means there is at least one box, so
    // indexing element 0 is valid.
    EXPECT_TRUE(out.boxes.empty()) << out.boxes[0].text;
    EXPECT_EQ(out.frames_drawn, 4);
  }
  // The end hook and the release of DirectDraw objects are required in both outcomes, after a
  // failed frame as much as after an auto-kill.
  EXPECT_EQ(testapp::count(out.hooks, "EndApplication"), 1);
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
}

// Builds a rule that makes a call return E_FAIL. A nonzero caps value ties it to one kind of
// surface, nth is the matching call at which it starts, and times is how many calls it spoils.
// Fail("Blt", DDSCAPS_PRIMARYSURFACE, 3) lets two copies to the primary surface succeed and fails
// the third.
machine::fault::Rule Fail(const char* op, uint32_t caps = 0, unsigned nth = 1, int times = 1) {
  machine::fault::Rule rule;
  rule.op = op;
  rule.result = (int32_t)E_FAIL;
  rule.caps = caps;
  rule.nth = nth;
  rule.times = times;
  return rule;
}

// Every video-memory surface is lost after the first presented frame.
const char* const LOSS_AFTER_FIRST_FRAME = R"({"surface_loss": [1]})";

// Full-screen rows present with Flip and windowed rows with Blt, so each presentation fault needs
// the matching command line. The back buffer restore fault runs in a window because there the back
// buffer is a separate off-screen surface rather than part of the flip chain.
INSTANTIATE_TEST_SUITE_P(
    Rows, FrameFailure,
    ::testing::Values(
        FrameRow{"ClearFails", "", "", PREF_CLEAR, {Fail("Clear")},
                 {"D3DTrellin *WARNING* : Viewport clear failed in D3DFERender()\n"}, false},
        FrameRow{"DepthBufferRestoreFails", LOSS_AFTER_FIRST_FRAME, "-FULLSCREEN", PREF_ZBUFFER,
                 {Fail("Restore", DDSCAPS_ZBUFFER)},
                 {"D3DTrellin *ERROR* : Failed to restore Z-Buffer surface\n",
                  "D3DTrellin *ERROR* : CheckForLostSurfaces() failed in D3DFERender()\n"},
                 true},
        FrameRow{"PrimaryRestoreFails", LOSS_AFTER_FIRST_FRAME, "-FULLSCREEN", 0,
                 {Fail("Restore", DDSCAPS_PRIMARYSURFACE)},
                 {"D3DTrellin *ERROR* : Failed to restore primary surface\n",
                  "D3DTrellin *ERROR* : CheckForLostSurfaces() failed in D3DFERender()\n"},
                 true},
        FrameRow{"LostSurfacesRestored", LOSS_AFTER_FIRST_FRAME, "-FULLSCREEN", PREF_ZBUFFER,
                 {}, {}, false},
        FrameRow{"LostSurfacesRestoredInAWindow", LOSS_AFTER_FIRST_FRAME, "", PREF_ZBUFFER,
                 {}, {}, false},
        FrameRow{"BackBufferRestoreFails", LOSS_AFTER_FIRST_FRAME, "", 0,
                 {Fail("Restore", DDSCAPS_OFFSCREENPLAIN)},
                 {"D3DTrellin *ERROR* : Failed to restore back buffer surface\n",
                  "D3DTrellin *ERROR* : CheckForLostSurfaces() failed in D3DFERender()\n"},
                 true},
        FrameRow{"VerticalBlankWaitFails", "", "", 0, {Fail("WaitForVerticalBlank")},
                 {"D3DTrellin *WARNING* : WaitForVerticalBlank() failed in D3DFERender()\n"},
                 false},
        FrameRow{"FlipFails", "", "-FULLSCREEN", 0, {Fail("Flip", 0, 2)},
                 {"D3DTrellin *ERROR* : Flip() failed in D3DFERender()\n"}, true},
        FrameRow{"BltFails", "", "", 0, {Fail("Blt", DDSCAPS_PRIMARYSURFACE, 2)},
                 {"D3DTrellin *ERROR* : Blt() failed in D3DFERender()\n"}, true}),
    [](const ::testing::TestParamInfo<FrameRow>& info) { return std::string(info.param.name); });

// A lost texture of the framework's list that cannot be restored fails the frame.
TEST(Render, TextureRestoreFails) {
  testapp::Run run;
  run.profile = LOSS_AFTER_FIRST_FRAME;
  run.command_line = "-FULLSCREEN -AUTOKILL_TIME=3";
  // The rule fires once, so the restore of the first texture fails and that of the second
  // succeeds. That is what lets the test tell a completed walk from two failures.
  run.faults.push_back(Fail("Restore", DDSCAPS_TEXTURE));
  run.app.on_init_view = [] {
    // Two textures in video memory, owned by the list as a loaded one would be.
    for (int i = 0; i < 2; ++i) {
      DDSURFACEDESC2 desc = {};
      desc.dwSize = sizeof(desc);
      // DirectDraw reads just the fields named in these flags, so caps, width and height all have
      // to be listed for the values below to count.
      desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
      desc.dwWidth = desc.dwHeight = 16;
      desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
      if (pDD->CreateSurface(&desc, &TextureList[nTextures], nullptr) != DD_OK) return false;
      // The count moves after a successful creation, so it covers only filled entries of the list.
      ++nTextures;
    }
    return true;
  };
  testapp::Result out = testapp::run(run);
  // The first fails, the walk goes on to the second, then the frame fails.
  EXPECT_TRUE(testapp::has_lines(
      out.log, {"D3DTrellin *ERROR* : Failed to restore texture surface 0\n",
                "D3DTrellin *ERROR* : CheckForLostSurfaces() failed in D3DFERender()\n",
                FRAME_FAILED}))
      << out.log;
  // No line for index 1 may appear, since its restore was not made to fail.
  EXPECT_EQ(out.log.find("texture surface 1"), std::string::npos);
  EXPECT_EQ(out.exit_code, EXIT_RUN_FAILED);
  // The test does not release its two textures itself, so a total of zero shows that the framework
  // released what its list holds.
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
}

// A client area of zero height presents nothing and does not fail; one larger than the back
// buffer presents the back buffer's size.
TEST(Render, ClientAreaOtherThanTheBackBuffer) {
  struct Case {
    int width, height;
    // A limit of 1 gives two frames with one copy each, hence 2. The resize happens while frame 0
    // is being drawn, before that frame is presented, so zero height must suppress both copies and
    // give 0.
    unsigned blts;
  } cases[] = {{640, 0, 0u}, {800, 600, 2u}, {640, 480, 2u}};
  for (const Case& c : cases) {
    testapp::Run run;
    run.command_line = "-AUTOKILL_TIME=1";
    run.count_calls = true;
    int w = c.width, h = c.height;
    run.app.on_render = [w, h](int frame) {
      if (frame != 0) return;
      bIgnoreSizeMove = 1;  // a size the framework does not follow
      // SetWindowPos takes the outer size of the window, so the frame's extra width and height are
      // added to obtain the wanted client area.
      SetWindowPos(hMainWnd, nullptr, 0, 0, w + nFrameExtraWidth, h + nFrameExtraHeight,
                   SWP_NOMOVE | SWP_NOZORDER);
      bIgnoreSizeMove = 0;
      RECT client;
      GetClientRect(hMainWnd, &client);
      // Confirms that the window really took the height. Otherwise the zero-height case could pass
      // or fail for a reason unrelated to presentation.
      EXPECT_EQ(client.bottom - client.top, h);
    };
    testapp::Result out = testapp::run(run);
    EXPECT_EQ(out.exit_code, 555) << c.width << "x" << c.height << "\n" << out.log;
    EXPECT_EQ(out.frames_drawn, 2);
    EXPECT_EQ(machine::fault::calls("Blt"), c.blts) << c.width << "x" << c.height;
  }
}

TEST(Render, FailedFrameIsNotCounted) {
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=5";
  // There is one copy to the primary surface per frame, so the third match falls in the third
  // frame.
  run.faults.push_back(Fail("Blt", DDSCAPS_PRIMARYSURFACE, 3));
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, EXIT_RUN_FAILED);
  EXPECT_EQ(out.frames_drawn, 3);  // RenderScene drew three; the third was not presented
  // The counter moves after presentation, so it stays at 2 although three scenes were drawn.
  EXPECT_EQ(nFrameCount, 2);
}

// Clear is called only when something is to be cleared.
TEST(Render, ClearOnlyWhenAsked) {
  struct Case {
    DWORD prefs;
    // Two frames run, so one clear per frame gives 2. A depth buffer is reason enough to clear
    // even without PREF_CLEAR. Adding PREF_NO_ZBUFFER_CLEAR leaves nothing to clear, and the call
    // is skipped.
    unsigned clears;
  } cases[] = {{0, 0u}, {PREF_CLEAR, 2u}, {PREF_ZBUFFER, 2u}, {PREF_ZBUFFER | PREF_NO_ZBUFFER_CLEAR, 0u}};
  for (const Case& c : cases) {
    testapp::Run run;
    run.command_line = "-AUTOKILL_TIME=1";
    run.count_calls = true;
    DWORD prefs = c.prefs;
    run.app.on_start = [prefs] { D3DFEUserPreferences("App", nullptr, nullptr, nullptr, prefs); };
    testapp::Result out = testapp::run(run);
    EXPECT_EQ(out.exit_code, 555);
    EXPECT_EQ(machine::fault::calls("Clear"), c.clears) << std::hex << c.prefs;
  }
}

// With clearing in a window the frame waits until the previous copy to the window is done.
TEST(Render, ClearWaitsForThePreviousCopy) {
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=1";
  run.count_calls = true;
  machine::fault::Rule busy;
  busy.op = "GetBltStatus";
  busy.result = (int32_t)DDERR_WASSTILLDRAWING;
  busy.times = 3;
  run.faults.push_back(busy);
  run.app.on_start = [] { D3DFEUserPreferences("App", nullptr, nullptr, nullptr, PREF_CLEAR); };
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555);
  // The wait loop asks again after each busy answer and leaves on the first other one. Two frames
  // need two such final answers, so the total is 5.
  EXPECT_EQ(machine::fault::calls("GetBltStatus"), 3u + 2u);  // three busy answers, then once a frame
}

// Gives a test its own empty directory for the bitmap and removes both afterwards.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Upper case and no hyphen: the command line upper-cases the path and splits at hyphens.
    char tmpl[] = "/tmp/TFCAPXXXXXX";
    // mkdtemp writes the generated name over the X characters, so the template has to be a
    // writable array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Starting at 5 skips "/tmp/", whose name must stay in lower case. The generated suffix may
    // hold lower-case letters, so the directory is then renamed to match the string.
    for (size_t i = 5; i < dir_.size(); ++i) dir_[i] = (char)toupper((unsigned char)dir_[i]);
    ASSERT_EQ(rename(tmpl, dir_.c_str()), 0);
  }
  void TearDown() override {
    std::string file = dir_ + "/Screen00.bmp";
    // The file goes first because rmdir refuses a directory that is not empty. When nothing was
    // captured the unlink fails, and its result is ignored.
    unlink(file.c_str());
    rmdir(dir_.c_str());
  }
  bool Captured() const {
    struct stat st;
    std::string file = dir_ + "/Screen00.bmp";
    // A 24-bit bitmap has 54 bytes of headers and 3 bytes per pixel: 54 + 921600 = 921654. A row
    // of 1920 bytes is a multiple of four, so no padding is added. A truncated file counts as not
    // captured.
    return stat(file.c_str(), &st) == 0 && st.st_size == 54 + 640 * 3 * 480;
  }
  std::string dir_;
};

TEST_F(Capture, TakenOnTheScheduledFrameOnly) {
  testapp::Run run;
  run.command_line = "-CAPTURE=0 -AUTOKILL_TIME=1 -CAPTURE_DIR=" + dir_;
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555);
  EXPECT_TRUE(Captured()) << out.log;

  // Calling the fixture's steps by hand gives the second run a fresh directory, so the first
  // bitmap cannot be mistaken for a new one. The path changes with it, which is why the command
  // line is built again.
  TearDown();
  SetUp();
  run.command_line = "-CAPTURE=-1 -AUTOKILL_TIME=1 -CAPTURE_DIR=" + dir_;
  out = testapp::run(run);
  EXPECT_FALSE(Captured());
}

TEST(FrameRate, TwoSecondTimer) {
  struct Case {
    int frames;
    BOOL ready, paused, minimised;
    // Frames are divided by the two seconds of the timer in whole numbers: 120 gives 60, 121 also
    // gives 60, and 1 gives 0. When not ready, paused or minimised the figure is 0, whatever was
    // counted.
    int fps;
  } cases[] = {{120, 1, 0, 0, 60}, {121, 1, 0, 0, 60}, {1, 1, 0, 0, 0},
               {120, 0, 0, 0, 0},  {120, 1, 1, 0, 0},  {120, 1, 0, 1, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(testapp::reset());
    nFramesSinceTick = c.frames;
    // No case expects 99, so a timer call that left the old figure in place would be noticed.
    nFramesPerSecond = 99;
    bReady = c.ready;
    bPaused = c.paused;
    bMinimised = c.minimised;
    D3DFEFrameRateTimerProc(nullptr, 0, FRAME_RATE_TIMER_ID, 0);
    EXPECT_EQ(nFramesPerSecond, c.fps) << c.frames;
    // The count restarts in the idle cases too, so frames from before a pause do not leak into the
    // next interval.
    EXPECT_EQ(nFramesSinceTick, 0);
  }
}

TEST(FrameRate, PerformanceCounter) {
  ASSERT_TRUE(testapp::reset(R"({"os": {"performance_frequency": 1000000}})"));
  win32::observe::clear_debug_output();
  // Within one tick of the counter the difference counts as 1: the frequency itself.
  EXPECT_EQ(D3DFEGetInstantFrameRate(), 1000000u);
  win32::observe::advance_clock_ms(20);
  // 20 ms at 1000000 ticks a second is 20000 ticks, and 1000000 / 20000 = 50.
  EXPECT_EQ(D3DFEGetInstantFrameRate(), 50u);
  EXPECT_EQ(win32::observe::debug_output(), "");

  ASSERT_TRUE(testapp::reset(R"({"os": {"performance_frequency": 0}})"));
  win32::observe::clear_debug_output();
  EXPECT_EQ(D3DFEGetInstantFrameRate(), 0u);
  win32::observe::advance_clock_ms(20);
  EXPECT_EQ(D3DFEGetInstantFrameRate(), 0u);
  // The comparison is with the whole output, so two calls without a counter must produce the
  // warning exactly once.
  EXPECT_EQ(win32::observe::debug_output(),
            "D3DTrellin *WARNING* : High resolution performance counter not supported.\n");
}

// The every-frame measure runs inside the frames and leaves a figure behind.
TEST(FrameRate, EveryFrameMeasure) {
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=3";
  run.app.on_start = [] {
    D3DFEUserPreferences("App", nullptr, nullptr, nullptr, PREF_FRAME_RATE_EVERY_FRAME);
  };
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555);
  // The figure follows the clock between frames, so the test asks just for a value above zero and
  // not for an exact one.
  EXPECT_GT(nFramesPerSecond, 0);
}

}  // namespace
