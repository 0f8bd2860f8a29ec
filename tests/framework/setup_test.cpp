// Direct3D set-up: every configuration that must run, every failure row with its line and
// message, and the check's questions and fallbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ddraw/live.h"
#include "tests/framework/testapp.h"

namespace {

using testapp::Box;

// The failure codes are cast to the signed 32-bit type that a fault rule's result uses.
const int32_t OOM = (int32_t)DDERR_OUTOFVIDEOMEMORY;
const int32_t FAIL = (int32_t)E_FAIL;
// Surface capabilities used to aim a CreateSurface fault at one surface, since a single set-up
// creates several through the same call.
const uint32_t PRIMARY = DDSCAPS_PRIMARYSURFACE, OFFSCREEN = DDSCAPS_OFFSCREENPLAIN,
               ZBUFFER = DDSCAPS_ZBUFFER;

// ---- configurations that run -------------------------------------------------------------

struct Config {
  const char* name;
  const char* command_line;
  BOOL zBuffer;
  // The size that InitView must be given, which is the window or display size the set-up settled
  // on.
  DWORD width, height;
  // Single buffering has none, a window or double buffering has one, and triple buffering has two.
  int back_buffers;  // surfaces alive in the role of back buffer
};

void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

// Runs the same checks for each buffering mode with and without a depth buffer. Object counts are
// taken during a frame, and the release is checked after the run.
class Configuration : public ::testing::TestWithParam<Config> {};

TEST_P(Configuration, RunsDrawsAndReleasesEverything) {
  const Config& c = GetParam();
  testapp::Run run;
  run.command_line = c.command_line;
  BOOL z = c.zBuffer;
  run.app.on_start = [z] {
    D3DFEUserPreferences("App", nullptr, nullptr, nullptr, z ? PREF_ZBUFFER : 0);
  };
  // The mode is read from the command line itself, so a row cannot state one mode and request
  // another.
  bool fullScreen = std::string(c.command_line).find("FULLSCREEN") != std::string::npos;
  int back = c.back_buffers;
  // These checks sit in the render callback because the objects exist only while the program runs.
  // Afterwards the live count has to be zero, so there would be nothing left to look at.
  run.app.on_render = [z, fullScreen, back](int) {
    using namespace ddraw::live;
    EXPECT_EQ(count(SURFACE_ZBUFFER), z ? 1 : 0);
    EXPECT_EQ(pZBuffer != nullptr, z != 0);
    // A window needs a clipper to keep its copy inside the visible client area, while full screen
    // presents without one.
    EXPECT_EQ(count(CLIPPER), fullScreen ? 0 : 1);
    EXPECT_EQ(count(SURFACE_PRIMARY), 1);
    // Full-screen back buffers belong to the flip chain and are counted as such. In a window the
    // back buffer is an off-screen surface, so another kind has to be counted. For Single the
    // expected number is 0.
    EXPECT_EQ(count(fullScreen ? SURFACE_BACKBUFFER : SURFACE_OFFSCREEN), back);
    EXPECT_EQ(bFullScreen, fullScreen ? 1 : 0);
    EXPECT_EQ(bReady, 1);
    EXPECT_EQ(bPaused, 0);
    EXPECT_EQ(bViewOpen, 1);
  };
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555);
  EXPECT_EQ(out.frames_drawn, 2);
  // A fatal check, because the lines below index the second entry.
  ASSERT_GE(out.hooks.size(), 2u);
  EXPECT_EQ(out.hooks[1].name, "InitView");
  // The hook recorded the size it was passed, so this shows that the requested mode reached the
  // application. Triple asks for 800x600 and must see exactly that instead of the 640x480 of the
  // other rows.
  EXPECT_EQ(out.hooks[1].width, c.width);
  EXPECT_EQ(out.hooks[1].height, c.height);
  EXPECT_TRUE(out.boxes.empty()) << out.boxes[0].text;
  EXPECT_EQ(out.log.find("*ERROR*"), std::string::npos) << out.log;
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
  // Hiding and showing the cursor must balance, or the desktop would be left with a different
  // cursor state after the program ends.
  EXPECT_EQ(out.cursor_show_count, 0);
  RECT clip;
  // The cursor must not stay confined to a rectangle once the program has ended.
  EXPECT_FALSE(win32::observe::cursor_clip(&clip));
}

INSTANTIATE_TEST_SUITE_P(
    Buffering, Configuration,
    ::testing::Values(Config{"Window", "-AUTOKILL_TIME=1", 0, 640, 480, 1},
                      Config{"WindowDepth", "-AUTOKILL_TIME=1", 1, 640, 480, 1},
                      Config{"Single", "-AUTOKILL_TIME=1 -FULLSCREEN -BUFFER=1", 0, 640, 480, 0},
                      Config{"SingleDepth", "-AUTOKILL_TIME=1 -FULLSCREEN -BUFFER=1", 1, 640, 480,
                             0},
                      Config{"Double", "-AUTOKILL_TIME=1 -FULLSCREEN -BUFFER=2", 0, 640, 480, 1},
                      Config{"DoubleDepth", "-AUTOKILL_TIME=1 -FULLSCREEN -BUFFER=2", 1, 640, 480,
                             1},
                      Config{"Triple", "-AUTOKILL_TIME=1 -FULLSCREEN -BUFFER=3 -WIDTH=800 "
                                       "-HEIGHT=600 -BPP=32",
                             0, 800, 600, 2},
                      Config{"TripleDepth", "-AUTOKILL_TIME=1 -FULLSCREEN -BUFFER=3", 1, 640, 480,
                             2}),
    [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

// ---- failure rows ------------------------------------------------------------------------

enum Kind { WINDOW, SINGLE, DOUBLE };

struct FailRow {
  const char* name;
  // Selects the command line: a window, full screen with one buffer, or full screen with two. The
  // same DirectDraw call has a different log line and message on these paths, so a row needs the
  // right kind to reach its own text.
  Kind kind;
  BOOL zBuffer;
  // A rule without an op means that no fault is armed. The InitView row uses this because its
  // failure comes from the application hook and not from DirectDraw.
  machine::fault::Rule fault;
  // The one log line that the failing step writes, expected between the set-up banner and
  // WinMain's own report.
  const char* line;
  // The text of the first message box. WinMain's general box follows it.
  const char* text;
  // The number of the InitView call that returns failure, or 0 for none.
  int fail_init_view_call;
};

void PrintTo(const FailRow& r, std::ostream* os) { *os << r.name; }

class SetUpFailure : public ::testing::TestWithParam<FailRow> {};

// Each row breaks one step and expects the same course afterwards: the step logs and shows its
// message, the set-up returns failure, WinMain adds its own report, and the program ends without
// drawing. What was created before the broken step has to be released as well, so later rows also
// test longer clean-ups.
TEST_P(SetUpFailure, OneLineOneBoxThenWinMainGivesUp) {
  const FailRow& row = GetParam();
  testapp::Run run;
  // No auto-kill is requested, because these runs must end before the first frame. A set-up that
  // wrongly succeeded would have no frame limit to stop it.
  run.command_line = row.kind == WINDOW   ? ""
                     : row.kind == SINGLE ? "-FULLSCREEN -BUFFER=1"
                                          : "-FULLSCREEN -BUFFER=2";
  // Arming a rule without an op would name no call, so the row that has none skips this.
  if (row.fault.op) run.faults.push_back(row.fault);
  run.app.fail_init_view_call = row.fail_init_view_call;
  BOOL z = row.zBuffer;
  run.app.on_start = [z] {
    D3DFEUserPreferences("App", nullptr, nullptr, nullptr, z ? PREF_ZBUFFER : 0);
  };
  testapp::Result out = testapp::run(run);

  std::string missing;
  EXPECT_TRUE(testapp::has_lines(
      out.log,
      {"*******************************\n", "** D3DTrellin Initialising D3D **\n",
       "*******************************\n", row.line,
       "D3DTrellin *ERROR* : D3DFEInitialiseDirect3D() failed in Winmain().\n",
       "D3DTrellin : End of program\n"},
      &missing))
      << missing << "\nlog:\n"
      << out.log;
  // Both boxes are compared in order, with the specific one first. A missing or an additional box
  // fails the row.
  EXPECT_EQ(testapp::compare_boxes(out.boxes, {Box{row.text}, Box{"Failed to initialise Direct3D\n"}}),
            "");
  EXPECT_EQ(out.exit_code, EXIT_START_FAILED);
  // The application's end hook runs even though no view was opened, so an application can free
  // there what it prepared at the start.
  EXPECT_EQ(testapp::count(out.hooks, "EndApplication"), 1);
  EXPECT_EQ(testapp::count(out.hooks, "RenderScene"), 0);
  // CloseView pairs with a successful InitView. It must stay uncalled even in the row where
  // InitView ran and failed.
  EXPECT_EQ(testapp::count(out.hooks, "CloseView"), 0);
  // Nothing may reach the application's message hook once EndApplication has been called.
  EXPECT_EQ(out.messages_after_end, 0);
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
  EXPECT_EQ(out.cursor_show_count, 0);
}

// Builds a rule for one call. The result comes second here because many rows need an out-of-memory
// code, which selects another message than a plain failure. A caps value of 0 does not restrict
// the surface, and nth skips earlier calls: 3 for DirectDrawCreateEx passes over the two made
// during enumeration.
machine::fault::Rule Fail(const char* op, int32_t result = FAIL, uint32_t caps = 0, unsigned nth = 1) {
  machine::fault::Rule rule;
  rule.op = op;
  rule.result = result;
  rule.caps = caps;
  rule.nth = nth;
  return rule;
}

// DirectDrawCreateEx and QueryInterface also run during enumeration (twice and once for the
// one driver); the set-up's own call comes after them.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetUpFailure,
    ::testing::Values(
        FailRow{"DirectDrawCreateEx", WINDOW, 0, Fail("DirectDrawCreateEx", FAIL, 0, 3),
                "D3DTrellin *ERROR* : DirectDrawCreateEx() failed\n",
                "Failed to create DirectDraw object", 0},
        FailRow{"QueryInterface", WINDOW, 0, Fail("QueryInterface", FAIL, 0, 2),
                "D3DTrellin *ERROR* : QueryInterface() for IDirect3D7 failed\n",
                "Unable to get D3D7 interface from DirectDraw7\n", 0},
        FailRow{"FullScreenCooperativeLevel", DOUBLE, 0, Fail("SetCooperativeLevel"),
                "D3DTrellin *ERROR* : SetCooperativeLevel() (EXCLUSIVE | FULLSCREEN) failed.\n",
                "Failed to set Cooperative Level to FullScreen\nExiting program", 0},
        FailRow{"SetDisplayMode", DOUBLE, 0, Fail("SetDisplayMode"),
                "D3DTrellin *ERROR* : SetDisplayMode() failed\n",
                "Unable to set display mode to 640x480x16\nExiting program", 0},
        FailRow{"SinglePrimaryOutOfMemory", SINGLE, 0, Fail("CreateSurface", OOM, PRIMARY),
                "D3DTrellin *ERROR* : CreateSurface() failed (Primary surface)\n",
                "Not enough memory to create front buffer\nPlease restart the program with a "
                "lower resolution",
                0},
        FailRow{"SinglePrimaryOutOfSystemMemory", SINGLE, 0,
                Fail("CreateSurface", (int32_t)E_OUTOFMEMORY, PRIMARY),
                "D3DTrellin *ERROR* : CreateSurface() failed (Primary surface)\n",
                "Not enough memory to create front buffer\nPlease restart the program with a "
                "lower resolution",
                0},
        FailRow{"SinglePrimary", SINGLE, 0, Fail("CreateSurface", FAIL, PRIMARY),
                "D3DTrellin *ERROR* : CreateSurface() failed (Primary surface)\n",
                "Failed to create primary surface", 0},
        FailRow{"SinglePrimaryDescription", SINGLE, 0, Fail("GetSurfaceDesc"),
                "D3DTrellin *ERROR* : GetSurfaceDesc() failed (Primary surface).\n",
                "Unable to get front buffer surface description\nExiting program", 0},
        FailRow{"FlipChainOutOfMemory", DOUBLE, 0, Fail("CreateSurface", OOM, PRIMARY),
                "D3DTrellin *ERROR* : CreateSurface() failed (Primary surface).\n",
                "Not enough memory to create surfaces\nPlease restart the program with a lower "
                "resolution or with a lower Buffering mode",
                0},
        FailRow{"FlipChain", DOUBLE, 0, Fail("CreateSurface", FAIL, PRIMARY),
                "D3DTrellin *ERROR* : CreateSurface() failed (Primary surface).\n",
                "Failed to create surface", 0},
        FailRow{"ChainBackBuffer", DOUBLE, 0, Fail("GetAttachedSurface"),
                "D3DTrellin *ERROR* : GetAttachedSurface() failed (Primary surface) \n",
                "Unable to retrieve variable to back buffer", 0},
        FailRow{"ChainBackBufferDescription", DOUBLE, 0, Fail("GetSurfaceDesc"),
                "D3DTrellin *ERROR* : GetSurfaceDesc() failed (Back buffer).\n",
                "Unable to get back buffer surface description", 0},
        FailRow{"WindowCooperativeLevel", WINDOW, 0, Fail("SetCooperativeLevel"),
                "D3DTrellin *ERROR* : SetCooperativeLevel() (NORMAL) failed.\n",
                "Unable to set Cooperative Level to Normal for Window mode\nExiting program", 0},
        FailRow{"WindowPrimaryOutOfMemory", WINDOW, 0, Fail("CreateSurface", OOM, PRIMARY),
                "D3DTrellin *ERROR* : CreateSurface() failed (Primary surface).\n",
                "Not enough memory to create primary surface\nPlease restart the program with a "
                "lower window size",
                0},
        FailRow{"WindowPrimary", WINDOW, 0, Fail("CreateSurface", FAIL, PRIMARY),
                "D3DTrellin *ERROR* : CreateSurface() failed (Primary surface).\n",
                "Failed to create primary surface for Window mode\nExiting program", 0},
        FailRow{"WindowBackBufferOutOfMemory", WINDOW, 0, Fail("CreateSurface", OOM, OFFSCREEN),
                "D3DTrellin *ERROR* : CreateSurface() failed (Back buffer).\n",
                "Not enough memory to create back buffer\nPlease restart the program with a "
                "lower window size",
                0},
        FailRow{"WindowBackBuffer", WINDOW, 0, Fail("CreateSurface", FAIL, OFFSCREEN),
                "D3DTrellin *ERROR* : CreateSurface() failed (Back buffer).\n",
                "Failed to create back buffer in Window mode\nExiting program", 0},
        FailRow{"CreateClipper", WINDOW, 0, Fail("CreateClipper"),
                "D3DTrellin *ERROR* : CreateClipper() failed.\n",
                "Failed to create Clipper\nExiting program", 0},
        FailRow{"ClipperSetHWnd", WINDOW, 0, Fail("SetHWnd"),
                "D3DTrellin *ERROR* : SetHWnd() failed.\n",
                "Failed to set window handle for clipping\nExiting program", 0},
        FailRow{"DepthBufferOutOfMemory", WINDOW, 1, Fail("CreateSurface", OOM, ZBUFFER),
                "D3DTrellin *ERROR* : Not enough memory to create Z-Buffer.\n",
                "Not enough memory to create Z-Buffer surface\nExiting program", 0},
        FailRow{"DepthBuffer", DOUBLE, 1, Fail("CreateSurface", FAIL, ZBUFFER),
                "D3DTrellin *ERROR* : CreateSurface() failed (Z-Buffer).\n",
                "Failed to create Z-Buffer\nExiting program", 0},
        FailRow{"AttachToBackBuffer", WINDOW, 1, Fail("AddAttachedSurface"),
                "D3DTrellin *ERROR* : AddAttachedSurface() failed (Z-Buffer to Back buffer).\n",
                "Failed to attach Z-Buffer to back buffer\nExiting program", 0},
        FailRow{"AttachToPrimary", SINGLE, 1, Fail("AddAttachedSurface"),
                "D3DTrellin *ERROR* : AddAttachedSurface() failed (Z-Buffer to Primary "
                "surface).\n",
                "Failed to attach Z-Buffer to primary buffer\nExiting program", 0},
        FailRow{"CreateDeviceOnBackBuffer", DOUBLE, 0, Fail("CreateDevice"),
                "D3DTrellin *ERROR* : CreateDevice() failed (D3D Device to Back buffer).\n",
                "Unable to create D3D device 3\nExiting program", 0},
        FailRow{"CreateDeviceOnPrimary", SINGLE, 0, Fail("CreateDevice"),
                "D3DTrellin *ERROR* : CreateDevice() failed (D3D Device to primary surface) .\n",
                "Unable to create D3D device 3\nExiting program", 0},
        FailRow{"SetViewport", WINDOW, 0, Fail("SetViewport"),
                "D3DTrellin *ERROR* : SetViewport() failed.\n",
                "Failed to set viewport\nExiting program", 0},
        FailRow{"InitView", DOUBLE, 1, machine::fault::Rule{}, "D3DTrellin *ERROR* : InitView() failed.\n",
                "The InitView() function has failed\nExiting program", 1}),
    [](const ::testing::TestParamInfo<FailRow>& info) { return std::string(info.param.name); });

// With silent failures the set-up drops both its log line and its box for InitView. The failure
// itself is not hidden: WinMain still reports it, and the objects are still released.
TEST(SetUp, SilentInitViewFailureLeavesOnlyWinMainsReport) {
  testapp::Run run;
  run.app.fail_init_view_call = 1;
  run.app.on_start = [] {
    D3DFEUserPreferences("App", nullptr, nullptr, nullptr, PREF_SILENT_FAILURES);
  };
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.log.find("InitView() failed"), std::string::npos);
  EXPECT_EQ(testapp::compare_boxes(out.boxes, {Box{"Failed to initialise Direct3D\n"}}), "");
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
}

// ---- the check's questions ---------------------------------------------------------------

const char* const TWO_DRIVERS =
    R"({"drivers": [{}, {"guid": "{12345678-1234-1234-1234-123456789abc}",
                         "description": "Second card", "can_render_windowed": false,
                         "devices": ["RGB", "HAL"]}]})";

// The second driver cannot render in a window, and the request is for a window. The check resolves
// this by changing the driver from index 1 to 0 and keeping the window, without asking, which is
// why no box is expected.
TEST(Check, SecondaryInAWindowMovesToTheFirstDriver) {
  testapp::Run run;
  run.profile = TWO_DRIVERS;
  run.command_line = "-SECONDARY -AUTOKILL_TIME=0";
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555);
  EXPECT_EQ(nDriver, 0);
  EXPECT_EQ(bFullScreen, 0);
  EXPECT_TRUE(out.boxes.empty()) << out.boxes[0].text;
}

// The counterpart of the windowed case: full screen removes the conflict, so the request for index
// 1 is kept.
TEST(Check, SecondaryInFullScreenStays) {
  testapp::Run run;
  run.profile = TWO_DRIVERS;
  run.command_line = "-SECONDARY -FULLSCREEN -AUTOKILL_TIME=0";
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555);
  EXPECT_EQ(nDriver, 1);
  EXPECT_EQ(bFullScreen, 1);
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
}

// A depth format is an index into one device's list: when the check moves the request to
// another driver, the format is chosen again there, with the command line's depth if it has it.
TEST(Check, DepthFormatIsChosenAgainWhereTheCheckMovesTheRequest) {
  testapp::Run run;
  run.profile =
      R"({"drivers": [{"depth_formats": [[16, 0]]},
                      {"guid": "{12345678-1234-1234-1234-123456789abc}",
                       "can_render_windowed": false, "devices": ["RGB", "HAL"],
                       "depth_formats": [[16, 0], [24, 0], [24, 8], [32, 0]]}]})";
  // On the second driver a depth of 32 is entry 3 of its list. The first driver's list has one
  // entry, so carrying the index 3 over would point past its end.
  run.command_line = "-SECONDARY -DEPTH=32 -AUTOKILL_TIME=0";
  run.app.on_start = [] {
    D3DFEUserPreferences("D3DTrellin", nullptr, nullptr, nullptr, PREF_ZBUFFER);
  };
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555) << out.log;
  EXPECT_EQ(nDriver, 0);
  // The depth buffer stays enabled after the move. The first driver offers no 32-bit depth, so the
  // choice falls back to its 16-bit entry at index 0.
  EXPECT_EQ(bZBuffer, 1);
  EXPECT_EQ(nZBufferFormat, 0);
  EXPECT_TRUE(out.boxes.empty()) << out.boxes[0].text;
}

// A device without depth formats is no failure: it draws without a depth buffer.
TEST(Check, DeviceWithoutDepthFormatsRunsWithoutDepthBuffer) {
  testapp::Run run;
  // The empty list belongs to the hardware device alone, and the preference below asks for a depth
  // buffer that this device cannot provide.
  run.profile = R"({"drivers": [{"devices": ["RGB", {"type": "HAL", "depth_formats": []}]}]})";
  run.command_line = "-AUTOKILL_TIME=3";
  run.app.on_start = [] {
    D3DFEUserPreferences("D3DTrellin", nullptr, nullptr, nullptr, PREF_ZBUFFER);
  };
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555) << out.log;
  // The request was switched off during the check, so the later steps do not try to create a depth
  // surface.
  EXPECT_EQ(bZBuffer, 0);
  EXPECT_TRUE(testapp::has_lines(
      out.log, {"D3DTrellin *WARNING* : This 3D device has no Z-Buffer format, Z-Buffer disabled.\n"}))
      << out.log;
  EXPECT_TRUE(out.boxes.empty()) << out.boxes[0].text;
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
}

// A hardware device that cannot render at the mode's depth proposes the driver's safe mode.
TEST(Check, SafeModeQuestion) {
  // The 32-bit modes exist on the driver, but the hardware device renders at 16 bits alone. The
  // mode list includes 640x480x16, which is what the question offers.
  const char* profile =
      R"({"drivers": [{"modes": [[800, 600, 32], [640, 480, 32], [640, 480, 16]],
                       "devices": ["RGB", {"type": "HAL", "render_depths": [16]}]}]})";
  const std::string question =
      "This 3D device does not support this color depth.\nPress OK to use safe mode (640*480*16)";
  {
    testapp::Run run;
    run.profile = profile;
    run.command_line = "-FULLSCREEN -WIDTH=800 -HEIGHT=600 -BPP=32 -AUTOKILL_TIME=0";
    // Answers are supplied before the run because the boxes appear while it is in progress.
    run.answers = {IDOK};
    testapp::Result out = testapp::run(run);
    // The question must be a warning with OK and Cancel, not a plain message, since the answer
    // decides how the run goes on.
    EXPECT_EQ(testapp::compare_boxes(out.boxes, {Box{question, MB_ICONWARNING, true, MB_OKCANCEL}}),
              "");
    EXPECT_EQ(out.exit_code, 555);
    ASSERT_GE(out.hooks.size(), 2u);
    // The command line asked for 800, so 640 shows that the answer was applied before the view was
    // opened.
    EXPECT_EQ(out.hooks[1].width, 640u);  // the safe mode
  }
  {
    testapp::Run run;
    run.profile = profile;
    run.command_line = "-FULLSCREEN -WIDTH=800 -HEIGHT=600 -BPP=32 -AUTOKILL_TIME=0";
    run.answers = {IDCANCEL};
    testapp::Result out = testapp::run(run);
    // Declining leaves no usable settings. A second box says so, and the start fails.
    EXPECT_EQ(testapp::compare_boxes(
                  out.boxes, {Box{question, MB_ICONWARNING, true, MB_OKCANCEL},
                              Box{"Default variables are not supported"}}),
              "");
    EXPECT_EQ(out.exit_code, EXIT_START_FAILED);
    // The refusal comes from the check, before the set-up has reached the application's view.
    EXPECT_EQ(testapp::count(out.hooks, "InitView"), 0);
    // This way out also has to leave the cursor count balanced.
    EXPECT_EQ(out.cursor_show_count, 0);
  }
}

// Too little video memory for the full-screen chain proposes the safe mode, double-buffered.
TEST(Check, FullScreenMemoryQuestion) {
  testapp::Run run;
  // 1024x768x32 triple needs 9437184 bytes; the safe 640x480x16 double needs 1228800.
  run.profile = R"({"drivers": [{"video_memory": 4000000}]})";
  // The sizes come from width x height x bytes per pixel x buffers: 1024 x 768 x 4 x 3 against 640
  // x 480 x 2 x 2. The 4000000 bytes of the profile lie between the two, so the request fails and
  // the proposal fits.
  run.command_line = "-FULLSCREEN -WIDTH=1024 -HEIGHT=768 -BPP=32 -BUFFER=3 -AUTOKILL_TIME=0";
  run.answers = {IDOK};
  testapp::Result out = testapp::run(run);
  EXPECT_TRUE(testapp::has_lines(out.log, {"D3DTrellin *WARNING* : Not enough memory for frame buffer.\n"}))
      << out.log;
  EXPECT_EQ(testapp::compare_boxes(
                out.boxes, {Box{"Not enough memory to set this display mode with this 3D "
                                "device.\nPress OK to use safe mode (640*480*16)",
                                MB_ICONWARNING, true, MB_OKCANCEL}}),
            "");
  EXPECT_EQ(out.exit_code, 555);
  // Accepting changes the buffering as well as the mode, from the 3 requested to 2. The smaller
  // mode alone would not show that.
  EXPECT_EQ(nBufferingMode, 2);
  // The list is indexed by driver first and by mode second, so nMode has a meaning only together
  // with its driver.
  EXPECT_EQ(ModeList[0][nMode].dwWidth, 640u);
}

TEST(Check, NoMemoryCheckReportsTheFixedFigure) {
  testapp::Run run;
  run.command_line = "-NOMEMORYCHECK -AUTOKILL_TIME=0";
  testapp::Result out = testapp::run(run);
  EXPECT_EQ(out.exit_code, 555);
  // With the check switched off the function returns a constant, 256 x 1024 x 1024 bytes, and is
  // called here without a DirectDraw object.
  EXPECT_EQ(D3DFEFreeVideoMemoryInfo(nullptr, DDSCAPS_PRIMARYSURFACE), 268435456u);
  // The stored figure is the constant less 32768: 268435456 - 32768 = 268402688. The depth buffer
  // figure is the same, and the memory is marked as unified.
  EXPECT_EQ(DriverList[0].dwFreeVideoMemory, 268402688u);
  EXPECT_EQ(DriverList[0].dwFreeZBufferMemory, 268402688u);
  EXPECT_EQ(DriverList[0].bUnifiedMemory, 1);
}

// A driver that cannot render in a window asks to go full screen.
TEST(Check, DriverThatNeedsFullScreen) {
  // Shared by both answers below. It carries the information icon, unlike the warnings used for
  // the safe mode, so the flags are compared along with the text.
  const Box question{"This display driver requires a FullScreen mode.\nPress OK to enter "
                     "FullScreen mode\n",
                     MB_ICONINFORMATION, true, MB_OKCANCEL};
  {
    testapp::Run run;
    run.profile = "no-windowed.json";
    run.command_line = "-AUTOKILL_TIME=0";
    run.answers = {IDOK};
    testapp::Result out = testapp::run(run);
    EXPECT_EQ(testapp::compare_boxes(out.boxes, {question}), "");
    EXPECT_EQ(out.exit_code, 555);
    // No switch on the command line asked for full screen, so this value comes from the answer to
    // the question.
    EXPECT_EQ(bFullScreen, 1);
    EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
  }
  {
    testapp::Run run;
    run.profile = "no-windowed.json";
    run.command_line = "-AUTOKILL_TIME=0";
    run.answers = {IDCANCEL};
    testapp::Result out = testapp::run(run);
    // Refusing full screen ends in the same second box as refusing the safe mode, because the
    // driver offers no windowed alternative.
    EXPECT_EQ(testapp::compare_boxes(out.boxes, {question, Box{"Default variables are not supported"}}),
              "");
    EXPECT_EQ(out.exit_code, EXIT_START_FAILED);
    EXPECT_EQ(testapp::count(out.hooks, "InitView"), 0);
  }
}

// Requests from the Modes menu while windowed, answered both ways.
TEST(Check, ModesMenuQuestions) {
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=0";
  // Set at the end of the callback. A fatal check inside the lambda leaves only the lambda, so the
  // flag is how the test notices that the rest was skipped.
  bool checked = false;
  run.app.on_render = [&checked](int) {
    // 16-bit mode on a 32-bit desktop: the colour-depth question.
    int driver = nDriver, full = 0, mode = D3DFEFindMode(0, 800, 600, 16), z = bZBuffer;
    // The check takes its settings by pointer and may rewrite them. Local copies keep the globals
    // of the running program out of the experiment.
    int format = nZBufferFormat, buffering = nBufferingMode, device = nDevice;
    // The mode must exist in the first driver's list, since -1 would be no index for the check to
    // work with.
    ASSERT_NE(mode, -1);
    // The answer has to be queued before the call, because the question is asked and answered
    // inside it.
    win32::observe::queue_answer(IDCANCEL);
    EXPECT_EQ(D3DFECheckRenderingVariables(&driver, &full, &mode, &z, &format, &buffering,
                                           &device, 1),
              0);
    EXPECT_EQ(full, 0);  // nothing written back on a cancel
    // The question interrupts a running program, so afterwards it must be ready and not paused, or
    // no more frames would be drawn.
    EXPECT_EQ(bReady, 1);
    EXPECT_EQ(bPaused, 0);
    // The variables are unchanged after the cancel, so the same request can be repeated with the
    // other answer.
    win32::observe::queue_answer(IDOK);
    EXPECT_EQ(D3DFECheckRenderingVariables(&driver, &full, &mode, &z, &format, &buffering,
                                           &device, 1),
              1);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(ModeList[0][mode].dwWidth, 800u);  // the chosen mode is kept

    // A mode at the desktop's depth becomes the window size.
    full = 0;
    // The accepted question set full to 1, so it is put back to 0 before this lookup to make the
    // request a windowed one again. The 32-bit mode matches the desktop and no answer is queued,
    // since no question should come.
    mode = D3DFEFindMode(0, 800, 600, 32);
    EXPECT_EQ(D3DFECheckRenderingVariables(&driver, &full, &mode, &z, &format, &buffering,
                                           &device, 1),
              1);
    EXPECT_EQ(full, 0);
    EXPECT_EQ(dwWindowWidth, 800u);
    EXPECT_EQ(dwWindowHeight, 600u);
    // No rebuild follows here: the frame goes on with the back buffer it has.
    dwWindowWidth = 640;
    dwWindowHeight = 480;
    checked = true;
  };
  testapp::Result out = testapp::run(run);
  EXPECT_TRUE(checked);
  // Two boxes for three calls: one for the cancel, one for the OK, and none for the mode that
  // matches the desktop.
  ASSERT_EQ(out.boxes.size(), 2u);
  EXPECT_EQ(out.boxes[0].text,
            "Your current GDI colour depth is 32 bpp\nand does not correspond to the selected "
            "resolution.\nTherefore you can not set this resolution in Window Mode.\nSelect OK "
            "to set this resolution in FullScreen mode.");
  // The mask separates the icon from the button bits that share the same flags value.
  EXPECT_EQ(out.boxes[0].flags & MB_ICONMASK, (UINT)MB_ICONWARNING);
}

// A second set-up after a failed one, with a release between, starts clean.
TEST(SetUp, SecondAttemptAfterAFailureStartsClean) {
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=0";
  bool done = false;
  run.app.on_render = [&done](int frame) {
    // The whole exchange happens once, inside the first frame. A repeat would add further view
    // calls and upset the counts at the end.
    if (frame != 0 || done) return;
    done = true;
    // The running set-up is taken down first, so the attempts below start from nothing. This also
    // closes the view that was opened at the start.
    D3DFEReleaseAll();
    machine::fault::Rule rule;
    rule.op = "SetViewport";
    rule.result = (int32_t)E_FAIL;
    // The rule is armed in the middle of the run, since the first set-up had to succeed.
    // SetViewport comes late, so the failed attempt leaves surfaces and a device behind to be
    // released.
    machine::fault::arm(rule);
    EXPECT_EQ(D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode,
                                      nDevice, nZBufferFormat),
              0);
    D3DFEReleaseAll();
    // The partial set-up must be gone completely before the next attempt, otherwise old objects
    // would mix with new ones.
    EXPECT_EQ(ddraw::live::total(), 0) << ddraw::live::describe();
    // The same arguments as in the failed attempt now succeed, because the fault has been used up
    // and nothing of the failure remains.
    EXPECT_EQ(D3DFEInitialiseDirect3D(nDriver, bFullScreen, nMode, bZBuffer, nBufferingMode,
                                      nDevice, nZBufferFormat),
              1);
    EXPECT_EQ(bReady, 1);
  };
  testapp::Result out = testapp::run(run);
  EXPECT_TRUE(done);
  EXPECT_EQ(out.exit_code, 555);
  EXPECT_EQ(testapp::count(out.hooks, "InitView"), 2);  // the failed set-up never got there
  // One close belongs to the release at the top of the callback and one to the end of the program.
  // The release after the failed attempt adds none, since no view was open then.
  EXPECT_EQ(testapp::count(out.hooks, "CloseView"), 2);
  EXPECT_EQ(out.live_ddraw, 0) << out.live_description;
}

}  // namespace
