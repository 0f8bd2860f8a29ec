// The fog inspector (key I) and the fog view (key V) of the real binary, read back from its
// captures and checked against the documented fog tables, the documented depth rule (w = 1/rhw
// on a device with w-fog under a perspective, else z) and the demo's documented geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "demo/model/meshdata.h"
#include "tests/e2e/harness.h"
#include "tools/maths/d3dtmaths.h"

using namespace e2e;

namespace {

constexpr int AUTOKILL_STATUS = 555 & 0xFF;
constexpr int W = 640, H = 480;

std::string md5_of(const fs::path& p) {
  std::string cmd = "md5sum '" + p.string() + "'";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return "";
  char buf[64] = {};
  size_t n = fread(buf, 1, 32, f);
  pclose(f);
  return std::string(buf, n);
}

// The world matrix of model copy i on animation frame n: the demo strings the copies along
// the spiral by adding three turns and a shift per copy to the last copy's matrix.
D3DMATRIX copy_world(int n, int i) {
  D3DMATRIX m;
  D3DTMatrixIdentity(&m);
  for (int k = 0; k <= i; ++k) {
    float f = float(n), g = float(n + k);
    D3DTMatrixRotate(&m, 0, 0, f * 0.0045045046f);
    D3DTMatrixRotate(&m, 0, g * 0.027777778f, 0);
    D3DTMatrixRotate(&m, g * 0.011627907f, 0, 0);
    D3DTMatrixTranslate(&m, 20.0f * std::sin(g * 0.016666668f), 0, 0);
  }
  return m;
}

void transform(const D3DMATRIX& m, int count, const D3DVECTOR* p, D3DTLVERTEX* out) {
  const D3DVECTOR from = {0, 0, -170}, to = {0, 0, 0};
  D3DTTransformVertices(&m, count, p, out, W, H, &from, &to, 0, 10, 100000, 0.8726639f, 0);
}

// ---- the depth each pixel of the models is fogged on --------------------------------------

struct Hit {
  bool model = false;  // a model covers the pixel, clearly
  bool unsure = false;  // a silhouette, a tie or a copy behind the eye: not a point to check
  double z = 0, rhw = 0;
};

// Screen-linear z and rhw of the nearest model surface at pixel centre (x, y), from every
// copy's triangle strips; the background (z 0.958) stays in front of anything behind it.
struct Models {
  std::vector<std::vector<D3DTLVERTEX>> copies;
  explicit Models(int frame) {
    const MeshRecord& r = MeshTable[0];
    for (int i = 0; i < 18; ++i) {
      std::vector<D3DTLVERTEX> v(r.nNumVertex);
      D3DMATRIX m = copy_world(frame, i);
      transform(m, r.nNumVertex, reinterpret_cast<const D3DVECTOR*>(r.pVertex), v.data());
      copies.push_back(std::move(v));
    }
  }
  Hit at(double x, double y) const {
    const MeshRecord& r = MeshTable[0];
    Hit best;
    // Triangles whose edge passes within a hair of the centre may or may not cover it; any
    // of them, or a second surface, within a hair of the winner's depth makes the pixel unsure.
    constexpr double EDGE = 0.02, TIE = 2e-4;
    double best_z = BACKGROUND_Z - TIE, other_z = 2.0;
    for (const auto& v : copies) {
      int offset = 0;
      for (int k = 0; k < r.nNumStrips; ++k) {
        int n = r.pStripLength[k] + 2;
        for (int j = 0; j + 2 < n; ++j) {
          const D3DTLVERTEX& a = v[r.pStrips[offset + j]];
          const D3DTLVERTEX& b = v[r.pStrips[offset + j + 1]];
          const D3DTLVERTEX& c = v[r.pStrips[offset + j + 2]];
          double area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
          if (std::fabs(area) < 1e-6) continue;
          double la = ((b.sx - x) * (c.sy - y) - (b.sy - y) * (c.sx - x)) / area;
          double lb = ((c.sx - x) * (a.sy - y) - (c.sy - y) * (a.sx - x)) / area;
          double lc = 1 - la - lb;
          double edge = std::min({la, lb, lc});
          if (edge < -EDGE) continue;
          if (a.rhw >= 1 || b.rhw >= 1 || c.rhw >= 1) {
            best.unsure = true;  // clamped at the near plane
            continue;
          }
          double z = la * a.sz + lb * b.sz + lc * c.sz;
          if (edge >= EDGE && z < best_z) {
            other_z = std::min(other_z, best_z);
            best_z = z;
            best.model = true;
            best.z = z;
            best.rhw = la * a.rhw + lb * b.rhw + lc * c.rhw;
          } else {
            other_z = std::min(other_z, z);
          }
        }
        offset += n;
      }
    }
    if (best.model && other_z < best_z + TIE) best.unsure = true;
    return best;
  }
};

// ---- the fog view ---------------------------------------------------------------------------

struct ViewCase {
  const char* name;
  const char* args;
  const char* keys;  // pressed at frame 1, after V
  int mode;
  double density;
  bool on_w;
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

std::string script_for(const char* toggle, const char* keys) {
  std::string s = std::string("1 key ") + toggle + "\n";
  std::istringstream in(keys);
  for (std::string k; in >> k;) s += "1 key " + k + "\n";
  return s;
}

class FogView : public ::testing::TestWithParam<ViewCase> {};

// Every pixel of the scene is grey at (1 - f) x 255, f the factor the table gives at the
// pixel's depth: checked on the background and on model pixels away from silhouettes.
TEST_P(FogView, EachPixelShowsTheFactorAtItsDepth) {
  const ViewCase& c = GetParam();
  RunResult r = run(std::string(c.args) + " AUTOKILL_TIME=4 CAPTURE=3", script_for("V", c.keys));
  ASSERT_EQ(r.status, AUTOKILL_STATUS) << r.log;
  Image img = read_bmp(r.capture(0));
  ASSERT_TRUE(img.ok()) << r.log;
  ASSERT_EQ(img.width, W);

  auto grey = [](double f) { return (1.0 - f) * 255.0; };
  const double fb = fog_factor(c.mode, c.density, c.on_w ? BACKGROUND_W : BACKGROUND_Z);
  for (auto [x, y] : background_points(W, H)) {
    SCOPED_TRACE("background (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(img.at(x, y, ch), grey(fb), 1.01);
  }

  Models models(3);
  int checked = 0;
  for (int y = 56; y < 400; y += 6)
    for (int x = 4; x < W - 4; x += 6) {
      Hit h = models.at(x, y);
      if (!h.model || h.unsure) continue;
      const double depth = c.on_w ? 1.0 / h.rhw : h.z;
      const double f = fog_factor(c.mode, c.density, depth);
      ++checked;
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(img.at(x, y, ch), grey(f), 1.01)
            << "model pixel (" << x << ", " << y << ") depth " << depth << " channel " << ch;
    }
  EXPECT_GE(checked, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, FogView,
    ::testing::Values(ViewCase{"HalLinear", "", "", LINEAR, 0.5, true},
                      ViewCase{"HalExp2", "", "LEFT", EXP2, 0.1, true},
                      ViewCase{"HalLinearDenser", "", "UP UP UP UP UP UP UP UP UP UP", LINEAR, 0.6, true},
                      ViewCase{"RefExp", "REFDEVICE", "RIGHT", EXP, 0.1, true},
                      ViewCase{"RgbLinearOnZ", "RGBDEVICE", "", LINEAR, 0.5, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the inspector --------------------------------------------------------------------------

// The plot's frame in pixels at 640 x 480 (virtual units are pixels there): depth 0 at the
// left, the axis's end (60 on w, 1 on z) at the right; factor 1 at the top, 0 at the bottom.
constexpr double LEFT = 342, RIGHT = 612, TOP = 264, BOTTOM = 374;

struct Rgb8 {
  int r, g, b;
};
constexpr Rgb8 CURVE = {255, 255, 0}, BACKGROUND_MARK = {0, 255, 0}, NEAREST_MARK = {255, 128, 0},
               FARTHEST_MARK = {255, 0, 255};

bool is(const Image& img, int x, int y, Rgb8 c) {
  return std::abs(img.at(x, y, 0) - c.r) <= 2 && std::abs(img.at(x, y, 1) - c.g) <= 2 &&
         std::abs(img.at(x, y, 2) - c.b) <= 2;
}

// Mean position of the pixels of colour c along a column (rows top to bottom), as a
// coordinate: a run covering centres k..m stands for the span [k, m + 1).
double column_centre(const Image& img, int x, int y0, int y1, Rgb8 c, int* count) {
  double sum = 0;
  *count = 0;
  for (int y = y0; y <= y1; ++y)
    if (is(img, x, y, c)) sum += y, ++*count;
  return *count ? sum / *count + 0.5 : -1;
}

struct Marker {
  const char* name;
  Rgb8 colour;
  double depth;
};

struct InspectCase {
  const char* name;
  const char* args;
  const char* keys;
  int mode;
  double density;
  bool on_w;
};
void PrintTo(const InspectCase& c, std::ostream* os) { *os << c.name; }

class Inspector : public ::testing::TestWithParam<InspectCase> {};

// The markers stand at the depths of the background and of the nearest and farthest copy on
// screen, on the basis the device fogs on; the curve and the dots give the table's factor.
TEST_P(Inspector, PlotsTheTableAndWhereTheSceneSitsOnIt) {
  const InspectCase& c = GetParam();
  RunResult r = run(std::string(c.args) + " AUTOKILL_TIME=4 CAPTURE=3", script_for("I", c.keys));
  ASSERT_EQ(r.status, AUTOKILL_STATUS) << r.log;
  Image img = read_bmp(r.capture(0));
  ASSERT_TRUE(img.ok()) << r.log;
  const double range = c.on_w ? 60.0 : 1.0;
  auto px = [&](double d) { return LEFT + (RIGHT - LEFT) * d / range; };
  auto factor_at_y = [](double y) { return (BOTTOM - y) / (BOTTOM - TOP); };

  // The copies' centres on frame 3: in front of the near plane and inside the picture.
  double nearest = 1e9, farthest = -1e9;
  const D3DVECTOR centre = {MeshTable[0].fCenter[0], MeshTable[0].fCenter[1], MeshTable[0].fCenter[2]};
  for (int i = 0; i < 18; ++i) {
    D3DTLVERTEX v{};
    transform(copy_world(3, i), 1, &centre, &v);
    if (!(v.rhw < 1) || v.sx < 0 || v.sy < 0 || v.sx >= W || v.sy >= H) continue;
    double d = c.on_w ? 1.0 / v.rhw : v.sz;
    nearest = std::min(nearest, d);
    farthest = std::max(farthest, d);
  }
  ASSERT_LT(nearest, 1e9);
  const Marker marks[] = {{"background", BACKGROUND_MARK, c.on_w ? BACKGROUND_W : BACKGROUND_Z},
                          {"nearest", NEAREST_MARK, nearest},
                          {"farthest", FARTHEST_MARK, farthest}};

  for (size_t k = 0; k < 3; ++k) {
    const Marker& m = marks[k];
    SCOPED_TRACE(m.name);
    const double want_x = px(m.depth);
    const double want_f = fog_factor(c.mode, c.density, m.depth);
    // The line: the columns the colour fills over most of the plot's height.
    double sum = 0;
    int cols = 0;
    for (int x = int(LEFT); x <= int(RIGHT); ++x) {
      int n = 0;
      column_centre(img, x, int(TOP), int(BOTTOM), m.colour, &n);
      if (n > (BOTTOM - TOP) * 0.6) sum += x, ++cols;
    }
    ASSERT_GT(cols, 0) << "no line";
    EXPECT_NEAR(sum / cols + 0.5, want_x, 1.0) << "depth " << m.depth;
    // The dot, unless a later one covers it: beside the line, its rows give the factor.
    bool covered = false;
    for (size_t j = k + 1; j < 3; ++j)
      covered |= std::fabs(px(marks[j].depth) - want_x) < 9 &&
                 std::fabs(fog_factor(c.mode, c.density, marks[j].depth) - want_f) * (BOTTOM - TOP) < 9;
    if (covered) continue;
    int n = 0;
    double y = column_centre(img, int(std::floor(want_x)) + 2, int(TOP) - 5, int(BOTTOM) + 5, m.colour, &n);
    ASSERT_GE(n, 4) << "no dot";
    EXPECT_LE(n, 7) << "the dot is a 6-pixel square";
    EXPECT_NEAR(factor_at_y(y), want_f, 1.0 / (BOTTOM - TOP)) << "depth " << m.depth;
  }

  // The curve, away from the markers: its rows in a column give the factor at that depth.
  int checked = 0;
  for (int x = int(LEFT) + 3; x < int(RIGHT) - 2; x += 9) {
    bool near_mark = false;
    for (const Marker& m : marks) near_mark |= std::fabs(px(m.depth) - x) < 6;
    if (near_mark) continue;
    int n = 0;
    double y = column_centre(img, x, int(TOP) - 3, int(BOTTOM) + 3, CURVE, &n);
    double d = (x - LEFT) / (RIGHT - LEFT) * range;
    ASSERT_GE(n, 1) << "no curve at depth " << d;
    EXPECT_NEAR(factor_at_y(y), fog_factor(c.mode, c.density, d), 1.0 / (BOTTOM - TOP))
        << "depth " << d;
    ++checked;
  }
  EXPECT_GE(checked, 15);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Inspector,
    ::testing::Values(
        // Linear at 0.62: the end (22.8) has slid past the background (23.8), not the models.
        InspectCase{"HalLinearEndPastTheBackground", "", "UP UP UP UP UP UP UP UP UP UP UP UP", LINEAR,
                    0.62, true},
        InspectCase{"HalExp", "", "RIGHT", EXP, 0.1, true},
        InspectCase{"HalExp2", "", "LEFT", EXP2, 0.1, true},
        InspectCase{"RgbLinearOnZ", "RGBDEVICE", "", LINEAR, 0.5, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- both off -------------------------------------------------------------------------------

// With neither view on, and after both were on and turned off again, frame 200 is the
// picture the program has always drawn.
TEST(FogViewsOff, FramesAreTheUsualOnes) {
  const char* const usual = "2708121c78039c6b696ddbfbf23285f8";
  for (const char* script : {"", "10 key I\n10 key V\n20 key I\n20 key V\n"}) {
    SCOPED_TRACE(*script ? "toggled on and off" : "never on");
    RunResult r = run("AUTOKILL_TIME=300 CAPTURE=200", script);
    ASSERT_EQ(r.status, AUTOKILL_STATUS) << r.log;
    EXPECT_EQ(md5_of(r.capture(0)), usual);
  }
}

// The two keys are told in --help with the demonstration's other keys.
TEST(FogViewsOff, HelpNamesTheKeys) {
  RunResult r = run("--help", "", "TABLEFOG_DISPLAY=headless");
  EXPECT_EQ(r.status, 0);
  const std::string out = slurp(r.dir / "stderr.txt");
  const size_t keys = out.find("Demonstration keys:");
  ASSERT_NE(keys, std::string::npos) << out;
  EXPECT_NE(out.find("\n  I               fog inspector", keys), std::string::npos) << out;
  EXPECT_NE(out.find("\n  V               fog view", keys), std::string::npos) << out;
}

}  // namespace
