// Table fog: the factor for known depths, and fogged scenes with known colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/raster/ref/fog.h"
#include "tests/raster/scene.h"

namespace raster {
namespace {

using test::Surface;

struct FactorRow {
  const char* what;
  uint32_t mode;
  double depth, start, end, density;
  double expected;
};

const double kInf = std::numeric_limits<double>::infinity();

const FactorRow kFactorRows[] = {
    {"linear middle", FOG_LINEAR, 0.5, 0, 1, 1, 0.5},
    {"linear at start", FOG_LINEAR, 0.0, 0, 1, 1, 1.0},
    {"linear at end", FOG_LINEAR, 1.0, 0, 1, 1, 0.0},
    {"linear before start clamps to 1", FOG_LINEAR, -0.5, 0, 1, 1, 1.0},
    {"linear negative range", FOG_LINEAR, -0.5, -1, 0, 1, 0.5},
    {"linear past end clamps to 0", FOG_LINEAR, 3.0, 0, 1, 1, 0.0},
    {"linear reversed range", FOG_LINEAR, 0.25, 1, 0, 1, 0.25},
    {"linear start == end, nearer", FOG_LINEAR, 0.49, 0.5, 0.5, 1, 1.0},
    {"linear start == end, farther", FOG_LINEAR, 0.51, 0.5, 0.5, 1, 0.0},
    {"linear demo background w", FOG_LINEAR, 23.8095, 0, 30, 0.5, 0.2063},
    {"linear infinite w", FOG_LINEAR, kInf, 0, 30, 1, 0.0},
    {"exp documented example", FOG_EXP, 0.8, 0, 1, 0.5, 0.6703},
    {"exp at zero", FOG_EXP, 0.0, 0, 1, 5, 1.0},
    {"exp negative depth clamps", FOG_EXP, -1.0, 0, 1, 1, 1.0},
    {"exp demo background w", FOG_EXP, 23.8095, 0, 1, 0.1, 0.0925},
    {"exp demo model centre", FOG_EXP, 17.0, 0, 1, 0.1, 0.1827},
    {"exp2 demo background w", FOG_EXP2, 23.8095, 0, 1, 0.1, 0.0035},
    {"exp2 demo model centre", FOG_EXP2, 17.0, 0, 1, 0.1, 0.0556},
    {"exp2 negative depth squares", FOG_EXP2, -0.5, 0, 1, 2, std::exp(-1.0)},
    {"none", FOG_NONE, 0.9, 0, 1, 1, 1.0},
    {"nan depth fogs fully", FOG_LINEAR, std::nan(""), 0, 1, 1, 0.0},
};

TEST(FogFactor, TableModes) {
  for (const FactorRow& r : kFactorRows) {
    EXPECT_NEAR(raster::fog_factor(r.mode, r.depth, r.start, r.end, r.density), r.expected, 5e-5) << r.what;
  }
}

// A full-target quad of one depth and rhw, diffuse red, fog colour green.
class FogScene : public testing::Test {
 protected:
  Surface target{8, 4, Format::X8R8G8B8};
  std::unique_ptr<Rasteriser> r = make_ref();
  State state = test::device_state(8, 4);

  void SetUp() override {
    state.fogenable = true;
    state.fogtablemode = FOG_LINEAR;
    state.fogcolor = 0x0000FF00;
  }
  void TearDown() override { test::save_if_failed(target.image); }
  uint32_t draw_at(float z, float rhw, Surface* depth = nullptr) {
    target.fill_colour(0);
    if (depth) depth->fill_depth(1.0);
    test::draw(*r, state, test::quad(0, 0, 8, 4, test::vertex(0, 0, z, rhw, 0xFFFF0000)),
               TRIANGLESTRIP, target.image, depth ? depth->image : Image{});
    return target.colour(4, 2) & 0xFFFFFF;
  }
};

// With an affine projection the device fogs on z: rhw must not matter, nor the depth test.
TEST_F(FogScene, LinearOnZIgnoresRhw) {
  Surface depth(8, 4, Format::Z24X8);
  for (bool zenable : {false, true}) {
    state.zenable = zenable;
    for (float rhw : {0.0f, 0.3f, 3.0f}) {
      SCOPED_TRACE(testing::Message() << "rhw " << rhw << " zenable " << zenable);
      EXPECT_LE(test::rgb_distance(draw_at(0.7f, rhw, &depth), 0x004CB200), 1);
      EXPECT_LE(test::rgb_distance(draw_at(0.3f, rhw, &depth), 0x00B24C00), 1);
    }
  }
}

TEST_F(FogScene, FactorIsClampedOutsideTheRange) {
  state.clip = false;  // keep z = -0.5 instead of clipping it away
  EXPECT_EQ(draw_at(-0.5f, 1.0f), 0x00FF0000u);
  state.fogstart = -1.0f;
  state.fogend = 0.0f;
  EXPECT_LE(test::rgb_distance(draw_at(-0.5f, 1.0f), 0x00808000), 1);
  state.fogstart = 0.0f;
  state.fogend = 1.0f;
  EXPECT_EQ(draw_at(1.0f, 1.0f), 0x0000FF00u);
}

TEST_F(FogScene, StartEqualToEndIsAHardStep) {
  state.fogstart = state.fogend = 0.5f;
  EXPECT_EQ(draw_at(0.4f, 1.0f), 0x00FF0000u);
  EXPECT_EQ(draw_at(0.6f, 1.0f), 0x0000FF00u);
}

// Fog comes after the specular add and before blending: a*(f*C + (1-f)*F) + (1-a)*D.
TEST_F(FogScene, OrderAfterSpecularBeforeBlending) {
  // f = 0.5 at z = 0.5. Specular blue on black, fogged green: (0, 0.5, 0.5).
  state.specularenable = true;
  target.fill_colour(0);
  test::draw(*r, state, test::quad(0, 0, 8, 4, test::vertex(0, 0, 0.5f, 1, 0xFF000000, 0xFF0000FF)),
             TRIANGLESTRIP, target.image);
  EXPECT_LE(test::rgb_distance(target.colour(4, 2), 0x00008080), 1);

  // Half-transparent red, fogged to (0.5, 0.5, 0), then blended over blue.
  state.specularenable = false;
  state.alphablendenable = true;
  state.srcblend = BLEND_SRCALPHA;
  state.destblend = BLEND_INVSRCALPHA;
  target.fill_colour(0xFF0000FF);
  test::draw(*r, state, test::quad(0, 0, 8, 4, test::vertex(0, 0, 0.5f, 1, 0x80FF0000)),
             TRIANGLESTRIP, target.image);
  EXPECT_LE(test::rgb_distance(target.colour(4, 2), 0x0040407F), 1);
}

// The demo's background on a w-fog device: white under FOGCOLOR (128,160,255), LINEAR end 30.
TEST_F(FogScene, WFogOnTheDemoBackground) {
  state.fog_on_w = true;
  state.fogend = 30.0f;
  state.fogcolor = 0xFF80A0FF;
  target.fill_colour(0);
  test::draw(*r, state, test::quad(0, 0, 8, 4, test::vertex(0, 0, 0.958f, 0.041999996f)),
             TRIANGLESTRIP, target.image);
  EXPECT_LE(test::rgb_distance(target.colour(4, 2), 0x009AB4FF), 1);  // (154,180,255)
  state.fog_on_w = false;  // the same quad fogged on z is nearly clear: f = 0.968
  target.fill_colour(0);
  test::draw(*r, state, test::quad(0, 0, 8, 4, test::vertex(0, 0, 0.958f, 0.041999996f)),
             TRIANGLESTRIP, target.image);
  EXPECT_LE(test::rgb_distance(target.colour(4, 2), 0x00FBFCFF), 1);
}

// A quad with z 0 -> 1 and rhw 1 -> 0.25 from left to right; the pixel at the middle column
// has z = 0.5 and rhw = 0.625, so w = 1.6 (not the 2.5 of interpolating w itself).
struct PixelFogRow {
  uint32_t mode;
  bool on_w;
  double expected;
};

const PixelFogRow kPixelFogRows[] = {
    {FOG_LINEAR, false, (4.0 - 0.5) / 4.0}, {FOG_LINEAR, true, (4.0 - 1.6) / 4.0},
    {FOG_EXP, false, std::exp(-0.25)},      {FOG_EXP, true, std::exp(-0.8)},
    {FOG_EXP2, false, std::exp(-0.0625)},   {FOG_EXP2, true, std::exp(-0.64)},
};

TEST(PixelFog, EachTableModeOnZAndOnW) {
  Surface target(17, 2, Format::A8R8G8B8);
  auto r = make_ref();
  for (const PixelFogRow& row : kPixelFogRows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << " on w " << row.on_w);
    State s = test::device_state(17, 2);
    s.fogenable = true;
    s.fogtablemode = row.mode;
    s.fogstart = 0.0f;
    s.fogend = 4.0f;
    s.fogdensity = 0.5f;
    s.fog_on_w = row.on_w;
    s.fogcolor = 0;  // black: the pixel's red is the factor
    auto v = test::quad(0, 0, 16, 2, test::vertex(0, 0, 0, 1, 0xFFFFFFFF));
    v[1].sz = v[3].sz = 1.0f;
    v[1].rhw = v[3].rhw = 0.25f;
    target.fill_colour(0);
    test::draw(*r, s, v, TRIANGLESTRIP, target.image);
    const double red = ((target.colour(8, 1) >> 16) & 0xFF) / 255.0;
    EXPECT_NEAR(red, row.expected, 0.5 / 255 + 1e-9);
    EXPECT_EQ(target.colour(8, 1) >> 24, 0xFFu) << "fog leaves alpha alone";
    test::save_if_failed(target.image);
  }
}

// EXP density 5 across z 0..1 on a 640-wide target, the colour from the texture factor.
TEST(PixelFog, ExpAcrossTheScreenAndVertexFogFromSpecularAlpha) {
  Surface target(640, 2, Format::X8R8G8B8);
  auto r = make_ref();
  State s = test::device_state(640, 2);
  s.stages[0].colorop = TOP_SELECTARG1;
  s.stages[0].colorarg1 = TA_TFACTOR;
  s.texturefactor = 0xFF0000FF;
  s.fogenable = true;
  s.fogtablemode = FOG_EXP;
  s.fogdensity = 5.0f;
  s.fogcolor = 0x0000FF00;
  auto v = test::quad(0, 0, 640, 2, test::vertex(0, 0, 0, 1, 0xFFFFFFFF, 0xFF000000));
  v[1].sz = v[3].sz = 1.0f;
  v[1].specular = v[3].specular = 0x00000000;
  test::draw(*r, s, v, TRIANGLESTRIP, target.image);
  EXPECT_LE(test::rgb_distance(target.colour(0, 1), 0x000000FF), 1);
  EXPECT_LE(test::rgb_distance(target.colour(320, 1), 0x0000EA15), 1);
  EXPECT_LE(test::rgb_distance(target.colour(639, 1), 0x0000FD02), 1);
  test::save_if_failed(target.image, ".table");

  // No table mode: the interpolated specular alpha is the factor.
  s.fogtablemode = FOG_NONE;
  target.fill_colour(0);
  test::draw(*r, s, v, TRIANGLESTRIP, target.image);
  EXPECT_LE(test::rgb_distance(target.colour(320, 1), 0x00007F80), 1);
  test::save_if_failed(target.image, ".vertex");
}

}  // namespace
}  // namespace raster
