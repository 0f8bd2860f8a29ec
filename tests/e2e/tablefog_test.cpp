// End-to-end runs of the real tablefog binary, headless, checked through its captures, its
// log and its exit status.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "demo/model/meshdata.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/model.h"
#include "tools/maths/d3dtmaths.h"

using namespace e2e;

namespace {

// The run ended by its frame limit: 555, of which a Linux parent sees the low 8 bits.
constexpr int AUTOKILL_STATUS = 555 & 0xFF;

// Tolerances, in 8-bit levels per channel. The texture may be stored in a 16-bit format
// (5 or 6 bits a channel: up to 8 levels off) and the fog scales that error by f; bilinear
// weights and the final rounding add about 2.
double tolerance(double f) { return 2.5 + 8.0 * f; }

// Screen position of model copy i's centre on animation frame n, through the same world
// matrices the demo strings together and the documented camera.
D3DTLVERTEX copy_centre(int n, int i, int w, int h) {
  D3DMATRIX m;
  D3DTMatrixIdentity(&m);
  for (int k = 0; k <= i; ++k) {
    float f = float(n), g = float(n + k);
    D3DTMatrixRotate(&m, 0, 0, f * 0.0045045046f);
    D3DTMatrixRotate(&m, 0, g * 0.027777778f, 0);
    D3DTMatrixRotate(&m, g * 0.011627907f, 0, 0);
    D3DTMatrixTranslate(&m, 20.0f * std::sin(g * 0.016666668f), 0, 0);
  }
  D3DVECTOR c = {MeshTable[0].fCenter[0], MeshTable[0].fCenter[1], MeshTable[0].fCenter[2]};
  D3DVECTOR from = {0, 0, -170}, to = {0, 0, 0};
  D3DTLVERTEX v{};
  D3DTTransformVertices(&m, 1, &c, &v, w, h, &from, &to, 0, 10, 100000, 0.8726639f, 0);
  return v;
}

TEST(TablefogRun, LaterFrameShowsFoggedBackgroundAndTheModelsOnTheSpiral) {
  RunResult r = run("AUTOKILL_TIME=3 CAPTURE=2");
  EXPECT_EQ(r.status, AUTOKILL_STATUS) << r.log;
  EXPECT_NE(r.log.find("D3DTrellin AUTOKILL : 4 frames elapsed, quitting application\n"),
            std::string::npos)
      << r.log;
  Image img = read_bmp(r.capture(0));
  ASSERT_TRUE(img.ok()) << r.log;
  EXPECT_EQ(img.width, 640);
  EXPECT_EQ(img.height, 480);
  EXPECT_EQ(img.file_size, 54u + 640u * 3u * 480u);

  // w-fog on the HAL device: linear from 0 to 30 at w = 23.8 leaves about a fifth.
  double f = fog_factor(LINEAR, 0.5, BACKGROUND_W);
  EXPECT_NEAR(f, 0.2063, 1e-3);
  EXPECT_GE(background_match(img, 2, f, tolerance(f)), 0.97);

  // Every copy on screen covers its centre: the pixel there is not the background.
  int seen = 0;
  for (int i = 0; i < 18; ++i) {
    D3DTLVERTEX v = copy_centre(2, i, 640, 480);
    int x = int(std::lround(v.sx)), y = int(std::lround(v.sy));
    if (x < 0 || y < 0 || x >= 640 || y >= 480) continue;
    ++seen;
    EXPECT_GT(diff(img, x, y, background(x, y, 640, 480, 2, f)), 12.0)
        << "copy " << i << " at (" << x << ", " << y << ")";
  }
  EXPECT_GE(seen, 9);
}

TEST(TablefogRun, FirstFrameBackgroundIsFoggedOnZAndNearlyClear) {
  RunResult r = run("AUTOKILL_TIME=1 CAPTURE=0");
  EXPECT_EQ(r.status, AUTOKILL_STATUS) << r.log;
  Image img = read_bmp(r.capture(0));
  ASSERT_TRUE(img.ok()) << r.log;
  // The projection is not yet set when the background is drawn: z 0.958 against an end of 30.
  double f = fog_factor(LINEAR, 0.5, BACKGROUND_Z);
  EXPECT_GT(f, 0.96);
  EXPECT_GE(background_match(img, 0, f, tolerance(f)), 0.97);
  EXPECT_LT(background_match(img, 0, fog_factor(LINEAR, 0.5, BACKGROUND_W), 4), 0.2);
}

struct FogKeyCase {
  const char* name;
  const char* keys;  // key names pressed at frame 1, in order
  int mode;
  double density;
};

void PrintTo(const FogKeyCase& c, std::ostream* os) { *os << c.name; }

class FogKeys : public ::testing::TestWithParam<FogKeyCase> {};

// Each run is checked against its own formula, and the overall amount of fog must sit
// nearer the new factor than the start state's: the change goes the way the formula says.
TEST_P(FogKeys, BackgroundFollowsTheFormula) {
  const FogKeyCase& c = GetParam();
  std::string script;
  std::istringstream keys(c.keys);
  for (std::string k; keys >> k;) script += "1 key " + k + "\n";
  RunResult r = run("AUTOKILL_TIME=3 CAPTURE=3", script);
  ASSERT_EQ(r.status, AUTOKILL_STATUS) << r.log;
  Image img = read_bmp(r.capture(0));
  ASSERT_TRUE(img.ok()) << r.log;

  double f = fog_factor(c.mode, c.density, BACKGROUND_W);
  double f0 = fog_factor(LINEAR, 0.5, BACKGROUND_W);
  ASSERT_GT(std::fabs(f - f0), 0.01) << "a case that changes nothing proves nothing";
  EXPECT_GE(background_match(img, 3, f, tolerance(f)), 0.97) << "factor " << f;
  double got = distance_from_fog(img);
  double want = expected_distance_from_fog(640, 480, 3, f);
  double was = expected_distance_from_fog(640, 480, 3, f0);
  EXPECT_LT(std::fabs(got - want), std::fabs(got - was))
      << "measured " << got << ", expected " << want << ", start state " << was;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FogKeys,
    ::testing::Values(FogKeyCase{"Right", "RIGHT", EXP, 0.1},
                      FogKeyCase{"Left", "LEFT", EXP2, 0.1},
                      FogKeyCase{"UpFive", "UP UP UP UP UP", LINEAR, 0.55},
                      FogKeyCase{"DownFive", "DOWN DOWN DOWN DOWN DOWN", LINEAR, 0.45},
                      FogKeyCase{"RightThenUp", "RIGHT UP UP UP", EXP, 0.13},
                      FogKeyCase{"RightThriceIsLinearAgain", "RIGHT RIGHT RIGHT UP", LINEAR, 0.51}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TablefogRun, PauseFreezesThePictureAndResumeGoesOn) {
  // Captures by F12 show the last presented frame.
  RunResult paused = run("AUTOKILL_TIME=12", "2 key SPACE\n4 key F12\n8 key F12\n9 key SPACE\n11 key F12\n");
  ASSERT_EQ(paused.status, AUTOKILL_STATUS) << paused.log;
  std::string a = slurp(paused.capture(0)), b = slurp(paused.capture(1)), c = slurp(paused.capture(2));
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "paused frames differ";
  EXPECT_FALSE(b == c) << "resumed frames equal the paused one";

  RunResult running = run("AUTOKILL_TIME=10", "4 key F12\n8 key F12\n");
  ASSERT_EQ(running.status, AUTOKILL_STATUS) << running.log;
  EXPECT_FALSE(slurp(running.capture(0)) == slurp(running.capture(1)));

  // The white "PAUSE" banner at 80 % across, 3 % down, only while paused.
  auto white_near_banner = [](const Image& img) {
    int n = 0;
    for (int y = 10; y < 45; ++y)
      for (int x = 505; x < 610; ++x)
        n += img.at(x, y, 0) > 230 && img.at(x, y, 1) > 230 && img.at(x, y, 2) > 230;
    return n;
  };
  Image with = read_bmp(paused.capture(0)), without = read_bmp(running.capture(0));
  ASSERT_TRUE(with.ok() && without.ok());
  EXPECT_GT(white_near_banner(with), 20);
  EXPECT_EQ(white_near_banner(without), 0);
}

TEST(TablefogRun, DisplayChangesKeepFogSettingsAndAnimation) {
  // EXP at 0.11, then full screen and back, then a smaller window; the capture is drawn
  // many frames after the last set-up.
  std::string script =
      "1 key RIGHT\n1 key UP\n"
      "5 key alt+RETURN\n12 key alt+RETURN\n"
      "20 resize 512 384\n";
  RunResult r = run("AUTOKILL_TIME=60 CAPTURE=60", script);
  ASSERT_EQ(r.status, AUTOKILL_STATUS) << r.log;
  Image img = read_bmp(r.capture(0));
  ASSERT_TRUE(img.ok()) << r.log;
  EXPECT_EQ(img.width, 512);
  EXPECT_EQ(img.height, 384);
  EXPECT_EQ(img.file_size, 54u + 512u * 3u * 384u);

  double f = fog_factor(EXP, 0.11, BACKGROUND_W);
  EXPECT_GE(background_match(img, 60, f, tolerance(f)), 0.97) << r.log;
  // A reset of the fog or of the animation would not match.
  EXPECT_LT(background_match(img, 60, fog_factor(LINEAR, 0.5, BACKGROUND_W), tolerance(f)), 0.5);
  EXPECT_LT(background_match(img, 40, f, 2.0), 0.5);
}

// A display that does not open gives no window (SDL would draw into one nobody sees): the run
// goes on headless and says so, whether the window was asked for or only expected.
TEST(TablefogRun, DisplayThatDoesNotOpenRunsHeadless) {
  const struct {
    const char* display_env;
    const char* message;
  } cases[] = {
      {"TABLEFOG_DISPLAY=sdl", "tablefog: TABLEFOG_DISPLAY=sdl but no display opens; running headless"},
      {"TABLEFOG_DISPLAY=", "tablefog: no display; running headless"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display_env);
    RunResult r =
        run("", "3 close\n", std::string(c.display_env) + " DISPLAY=:4321 WAYLAND_DISPLAY= TABLEFOG_VBLANK=off");
    EXPECT_EQ(r.status, 0) << r.log;
    const std::string err = slurp(r.dir / "stderr.txt");
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(r.log.find("D3DTrellin : End of program\n"), std::string::npos) << r.log;
  }
}

// Deactivated, the program presents nothing; the script's next event still comes, so the run
// resumes drawing and ends at its frame limit.
TEST(TablefogRun, DeactivatingAndReactivatingAFrameLaterEnds) {
  RunResult r = run("AUTOKILL_TIME=10", "5 deactivate\n6 activate\n");
  EXPECT_EQ(r.status, AUTOKILL_STATUS) << r.log;
  EXPECT_NE(r.log.find("D3DTrellin AUTOKILL : 11 frames elapsed, quitting application\n"),
            std::string::npos)
      << r.log;
}

TEST(TablefogRun, ClosingEndsWithZero) {
  RunResult r = run("", "3 close\n");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.log.find("AUTOKILL"), std::string::npos);
  EXPECT_NE(r.log.find("D3DTrellin : End of program\n"), std::string::npos) << r.log;
}

// Help and version are answered before anything else: no display is looked for, no window
// made, nothing logged; every command-line word and host setting is named.
TEST(TablefogRun, HelpAndVersionAnswerBeforeAnyWindow) {
  const std::string no_display = "TABLEFOG_DISPLAY=sdl DISPLAY=:4321 WAYLAND_DISPLAY=";
  for (const char* word : {"--help", "-h", "-?"}) {
    SCOPED_TRACE(word);
    RunResult r = run(std::string("WIDTH=640 ") + word, "", no_display);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.log, "");
    const std::string out = slurp(r.dir / "stderr.txt");
    EXPECT_EQ(out.find("running headless"), std::string::npos) << out;
    for (const char* named : {"FULLSCREEN", "WIDTH=n", "HEIGHT=n", "BPP=n", "BUFFER=n", "DEPTH=n",
                              "STENCIL=n", "SECONDARY", "RGBDEVICE", "REFDEVICE",
                              "NOMEMORYCHECK", "AUTOKILL ", "AUTOKILL_TIME=n", "CAPTURE=n",
                              "CAPTURE_DIR=path", "SETTING=n", "TABLEFOG_DISPLAY",
                              "TABLEFOG_MACHINE", "TABLEFOG_MSGBOX", "TABLEFOG_INPUT",
                              "TABLEFOG_LOG", "TABLEFOG_VBLANK", "TABLEFOG_HEADLESS_FRAMES", "TABLEFOG_GPU",
                              "Left / Right", "F12", "1 could not start"})
      EXPECT_NE(out.find(named), std::string::npos) << named << " missing from:\n" << out;
  }
  RunResult v = run("--version", "", no_display);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.log, "");
  EXPECT_EQ(slurp(v.dir / "stderr.txt"), "tablefog " TABLEFOG_VERSION "\nLicence: Expat (MIT)\n");
}

// A machine the program cannot start on is a failure to the shell, after the orderly end.
TEST(TablefogRun, StartFailureExitsWithOne) {
  RunResult r = run("AUTOKILL_TIME=20", "",
                    "TABLEFOG_DISPLAY=headless TABLEFOG_VBLANK=off TABLEFOG_MACHINE='" TF_MACHINES_DIR
                    "/only-8bit-modes.json'");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_NE(r.log.find("D3DTrellin : End of program\n"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("AUTOKILL"), std::string::npos) << r.log;
}

}  // namespace

namespace {

// The copies' pixels against the picture worked out from the documented scene: where each
// copy's triangles land (the camera), their shading (the light) and their fog. Also compared
// triangle by triangle, so that one strip missing from the copies shows even where it is
// small. Three animation frames on which the spiral has opened, so that few copies lie on one
// another, and which between them show nearly every triangle of the model. The page is
// hidden and the readout's rows are left out.
TEST(TablefogRun, ModelPixelsFollowTheCameraTheLightAndTheTriangles) {
  // F12 takes the last frame presented: at the poll after frame 70 is presented, frame 70.
  RunResult r = run("AUTOKILL_TIME=270 CAPTURE=270", "1 key F3\n71 key F12\n201 key F12\n");
  ASSERT_EQ(r.status, AUTOKILL_STATUS) << r.log;
  const int frames[] = {70, 200, 270};

  struct Tally {
    int pixels = 0, good = 0;
  };
  std::map<std::pair<int, int>, Tally> faces;  // by frame, copy and triangle: frame * 18 + copy
  std::set<int> seen;                          // triangles of the model checked somewhere
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("frame " + std::to_string(frames[k]));
    Image img = read_bmp(r.capture(k));
    ASSERT_TRUE(img.ok()) << r.log;
    const ModelImage want = expected_models(frames[k], img.width, img.height, LINEAR, 0.5);
    int clear = 0, good = 0;
    for (int y = 0; y < img.height * 9 / 10; ++y)
      for (int x = 0; x < img.width; ++x) {
        const ModelPixel& p = want.at(x, y);
        if (!p.clear) continue;
        Tally& t = faces[{frames[k] * 18 + p.copy, p.face}];
        ++clear, ++t.pixels;
        // The texture may be stored at 5 or 6 bits a channel (8 levels), scaled down by the
        // light and the fog; rounding adds a little.
        if (diff(img, x, y, p.colour) <= 8) ++good, ++t.good;
      }
    ASSERT_GT(clear, 5000) << "the expected copies should cover much of the picture";
    EXPECT_GE(double(good) / clear, 0.99) << good << " of " << clear << " pixels as expected";
  }
  int checked = 0, bad = 0;
  for (const auto& [key, t] : faces) {
    if (t.pixels < 3) continue;
    seen.insert(key.second);
    ++checked;
    bad += t.good * 2 < t.pixels;
  }
  EXPECT_GE(seen.size(), 300u) << "the frames should show nearly every triangle";
  EXPECT_LE(bad, checked / 200) << bad << " of " << checked << " triangles mostly wrong";
}

// ---- the information pages and the readout ---------------------------------------------------

// A page's body as the text window lays it out: n characters a line, a word that would not fit
// moves to a fresh line (dropping its space) when it fits there, a full line breaks, a line
// feed ends the line.
std::vector<std::string> wrap(const std::string& text, int n) {
  std::vector<std::string> lines(1);
  const size_t stride = n + 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      size_t word = 0;
      while (i + 1 + word < text.size() && text[i + 1 + word] != ' ' && text[i + 1 + word] != '\n') ++word;
      if (word + 2 < stride && lines.back().size() + word + 2 > stride) {
        lines.emplace_back();
        continue;
      }
    }
    if (lines.back().size() == stride - 1) lines.emplace_back();
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

struct Page {
  int width;         // characters a line
  const char* body;  // null for the title page
};

const Page PAGES[6] = {
    {50, nullptr},
    {50, "This demo shows the different dynamics of the three defined fog tables.\n"},
    {65, "LINEAR TABLE FOG\nFog value in the fog table is 1.0 at fStart,  and is decreased linearly to "
         "the minimun value of 0.0f at fEnd according to the equation  (fEnd - z) / (fEnd - fStart)\n\n"},
    {65, "EXP TABLE FOG\nFog value in the fog table is 1.0f at the begining, and is decreased "
         "exponentially to 0.0f according to the equation \n1 / exp(fFogDensity * z)\n\n"},
    {65, "EXP2 TABLE FOG\nFog value in the fog table is 1.0 at the begining and is decreased to 0.0f "
         "according to the equation \n1 / exp((fFogDensity * z) * (fFogDensity * z))\n"},
    {65, "When Direct3D calculates fog effects, it uses the fog factor from one of the preceding "
         "equations in a blending formula, shown here: C = f*Ci + (1-f)*Cf\nThis formula effectively "
         "scales the color of the current polygon Ci by the fog factor f, and adds the product to the "
         "fog color Cf scaled by the bitwise inverse of the fog factor. The resulting color value is a "
         "blend of the fog color and the original color, as a factor of distance. \n\n"},
};

// Text pixels in a band of rows [top, top + height) from x0 to x1: the body's white text, or
// the title's and the readout's yellow. Nothing else on screen comes near either: the fog
// keeps the scene's red below 190 and the windows' backgrounds are blue.
int text_pixels(const Image& img, double top, double height, int x0, int x1, bool yellow) {
  int n = 0;
  for (int y = int(std::ceil(top)); y < int(top + height); ++y)
    for (int x = x0; x < x1; ++x) {
      const int r = img.at(x, y, 0), g = img.at(x, y, 1), b = img.at(x, y, 2);
      n += r > 220 && g > 220 && (yellow ? b < 130 : b > 220);
    }
  return n;
}

// The last column of the band holding white text; 0 when none does.
int rightmost_text(const Image& img, double top, double height, int x0, int x1) {
  int right = 0;
  for (int y = int(std::ceil(top)); y < int(top + height); ++y)
    for (int x = x0; x < x1; ++x)
      if (img.at(x, y, 0) > 220 && img.at(x, y, 1) > 220 && img.at(x, y, 2) > 220) right = std::max(right, x);
  return right;
}

// On a 640 x 480 target virtual units are pixels. A page window sits at 1 % by 1 %: its title
// text 7 units down at size 0.6 (glyphs 0.6 x 27 high), its title bar 0.6 x 23.5 + 16 high,
// then body line i 6 + 14.5 i units below the bar, glyphs 0.5 x 27 high. The readout's one
// line sits 6 units below 93 % of the height, in yellow.
constexpr double PAGE_TOP = 4.8, TITLE_BAR = 0.6 * 23.5 + 16, LINE_PITCH = 0.5 * 29;
constexpr double TITLE_GLYPHS = 0.6 * 27, BODY_GLYPHS = 0.5 * 27;
constexpr double READOUT_TOP = 93.0 * 4.8 + 6;

// Which page shows, its text line by line where the layout puts it, and the readout: each
// page in turn, then hidden; the first frame's readout is still its initial blank.
TEST(TablefogRun, PagesAndReadoutAreDrawnWhereTheirTextIs) {
  std::string script;
  for (int p = 1; p <= 6; ++p)  // F2 on frame 3p - 1, the capture two frames later
    script += std::to_string(3 * p - 1) + " key F2\n" + std::to_string(3 * p + 1) + " key F12\n";
  script += "20 key F3\n22 key F12\n";
  RunResult r = run("AUTOKILL_TIME=23 CAPTURE=0", script);
  ASSERT_EQ(r.status, AUTOKILL_STATUS) << r.log;

  // Captures: frame 0 with page 0, then pages 1 to 5 and page 0 again, then hidden.
  const int shown[8] = {0, 1, 2, 3, 4, 5, 0, -1};
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE("capture " + std::to_string(k) + ", page " + std::to_string(shown[k]));
    Image img = read_bmp(r.capture(k));
    ASSERT_TRUE(img.ok()) << r.log;
    ASSERT_EQ(img.width, 640);
    const int title = text_pixels(img, PAGE_TOP + 7, TITLE_GLYPHS, 10, 400, true);
    std::vector<std::string> lines;
    if (shown[k] >= 0 && PAGES[shown[k]].body) lines = wrap(PAGES[shown[k]].body, PAGES[shown[k]].width);
    if (shown[k] >= 0)
      EXPECT_GT(title, 40) << "the page's title";
    else
      EXPECT_EQ(title, 0) << "a hidden page's title";
    // Every line of the body, then the rows below it, down to where the longest page ends.
    for (size_t i = 0; i < 9; ++i) {
      const double top = PAGE_TOP + TITLE_BAR + 6 + LINE_PITCH * i;
      const int n = text_pixels(img, top + 1, BODY_GLYPHS - 2, 10, 620, false);
      const bool text = i < lines.size() && !lines[i].empty();
      if (text) {
        EXPECT_GT(n, 3 * int(lines[i].size())) << "line " << i << ": \"" << lines[i] << "\"";
        // It ends about where its characters do: a space is 5 pixels at this size, and the
        // other glyphs' widths are the font's; 5.5 to 10 pixels a character on average.
        const int right = rightmost_text(img, top + 1, BODY_GLYPHS - 2, 10, 620);
        const double chars = double(lines[i].size());
        EXPECT_GE(right, 12.4 + 5.5 * chars) << "line " << i << ": \"" << lines[i] << "\"";
        EXPECT_LE(right, 12.4 + 10 * chars) << "line " << i << ": \"" << lines[i] << "\"";
      } else
        EXPECT_EQ(n, 0) << "line " << i << " should be empty";
    }
    // The readout shows from the second frame on: the window is drawn before the print.
    const int readout = text_pixels(img, READOUT_TOP + 1, BODY_GLYPHS - 2, 10, 400, true);
    if (k == 0)
      EXPECT_EQ(readout, 0) << "the first frame's readout";
    else
      EXPECT_GT(readout, 100) << "the readout";
  }
}

}  // namespace
