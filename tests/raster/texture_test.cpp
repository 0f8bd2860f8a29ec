// Texture addressing, filtering and perspective-correct coordinates.
#include <gtest/gtest.h>

#include "platform/raster/ref/texture.h"
#include "tests/raster/scene.h"

namespace raster {
namespace {

using test::Surface;

// The texture is 4 texels wide. Wrap needs a non-negative remainder: -9 gives 3, where C++'s %
// gives -1. Mirror repeats every 8 texels, so 5 becomes 7 - 5 = 2 and -5 becomes 3. Border returns
// -1 to say that no texel is hit.
TEST(TextureAddress, IndicesUnderEachMode) {
  struct Row { uint32_t mode; int64_t i; int expected; };
  const Row rows[] = {
      {TADDRESS_WRAP, -1, 3},   {TADDRESS_WRAP, 4, 0},    {TADDRESS_WRAP, -9, 3},
      {TADDRESS_MIRROR, -1, 0}, {TADDRESS_MIRROR, 4, 3},  {TADDRESS_MIRROR, 5, 2},
      {TADDRESS_MIRROR, 8, 0},  {TADDRESS_MIRROR, -5, 3}, {TADDRESS_CLAMP, -7, 0},
      {TADDRESS_CLAMP, 9, 3},   {TADDRESS_BORDER, -1, -1}, {TADDRESS_BORDER, 4, -1},
      {TADDRESS_BORDER, 2, 2},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ref::address_texel(r.mode, r.i, 4), r.expected) << "mode " << r.mode << " index " << r.i;
}

// A 4 x 1 texture whose red is 0, 85, 170, 255: a sample's red times 3 is its texel position.
class TextureSample : public testing::Test {
 protected:
  Surface texture{4, 1, Format::X8R8G8B8};
  Stage stage;
  void SetUp() override {
    // Steps of 85 make the reds exact thirds of 255, so the expected values can be written as
    // simple fractions.
    for (int i = 0; i < 4; ++i) write_colour(texture.image, i, 0, 0xFF000000u | (85u * i) << 16);
    stage.texture = texture.image;
    // The texture has a single row, and clamping v keeps a vertical neighbour from bringing in the
    // border colour or another row.
    stage.addressv = TADDRESS_CLAMP;
  }
};

// Linear filtering works at t = 4u - 0.5 and blends texel floor(t) with the next one. At u = 0, t
// is -0.5, so texels -1 and 0 weigh half each: wrap mixes 1 and 0 into 0.5, while mirror and clamp
// see texel 0 twice. Point filtering takes floor(4u), so u = -0.1 gives texel -1, not 0.
TEST_F(TextureSample, FilteredValueUnderEachMode) {
  struct Row { uint32_t mode, filter; double u; uint32_t border; double red; };
  const Row rows[] = {
      // u = 0 lies halfway between the last and the first texel.
      {TADDRESS_WRAP, TFILTER_LINEAR, 0.0, 0, 0.5},
      {TADDRESS_MIRROR, TFILTER_LINEAR, 0.0, 0, 0.0},
      {TADDRESS_CLAMP, TFILTER_LINEAR, 0.0, 0, 0.0},
      {TADDRESS_BORDER, TFILTER_LINEAR, 0.0, 0xFFFFFFFF, 0.5},
      {TADDRESS_WRAP, TFILTER_LINEAR, 1.0, 0, 0.5},
      {TADDRESS_MIRROR, TFILTER_LINEAR, 1.0, 0, 1.0},
      {TADDRESS_CLAMP, TFILTER_LINEAR, 1.0, 0, 1.0},
      {TADDRESS_BORDER, TFILTER_LINEAR, 1.0, 0xFF000000, 0.5},
      {TADDRESS_WRAP, TFILTER_LINEAR, 0.25, 0, 1.0 / 6},     // between texels 0 and 1
      {TADDRESS_WRAP, TFILTER_LINEAR, 0.375, 0, 1.0 / 3},    // texel 1's centre
      {TADDRESS_MIRROR, TFILTER_LINEAR, 1.375, 0, 2.0 / 3},  // texel 5 = mirrored 2
      {TADDRESS_WRAP, TFILTER_LINEAR, -0.6875, 0, 0.25},     // t = -3.25: texel 1 weighs 3/4
      {TADDRESS_WRAP, TFILTER_POINT, 1.375, 0, 1.0 / 3},
      {TADDRESS_WRAP, TFILTER_POINT, -0.1, 0, 1.0},
      {TADDRESS_MIRROR, TFILTER_POINT, -0.1, 0, 0.0},
      {TADDRESS_CLAMP, TFILTER_POINT, 7.0, 0, 1.0},
      {TADDRESS_BORDER, TFILTER_POINT, -0.1, 0xFF808080, 128.0 / 255},
  };
  for (const Row& r : rows) {
    stage.addressu = r.mode;
    // Only the magnification filter is set for each row, so the sample below relies on its last
    // argument, false, selecting it.
    stage.magfilter = r.filter;
    stage.bordercolor = r.border;
    const ref::Colour c = ref::sample_texture(stage, r.u, 0.5, false);
    // The tight tolerance requires sampling in floating point; a result rounded to 8 bits would
    // miss 1/6.
    EXPECT_NEAR(c.r, r.red, 1e-9) << "mode " << r.mode << " filter " << r.filter << " u " << r.u;
    // Holds for the border rows as well, since the border colours they use have alpha 0xFF.
    EXPECT_EQ(c.a, 1.0) << "a texture without alpha reads opaque";
  }
}

// 0x33 is 51 / 255 = 0.2 and is stored exactly in four bits as 3 / 15. The 565 texture is written
// with alpha 0 on purpose and must still read as 1.
TEST(TextureAlpha, ComesFromTheFormat) {
  Surface t4444(1, 1, Format::A4R4G4B4), t565(1, 1, Format::R5G6B5);
  write_colour(t4444.image, 0, 0, 0x33FFFFFF);
  write_colour(t565.image, 0, 0, 0x00FFFFFF);
  Stage s;
  s.texture = t4444.image;
  EXPECT_DOUBLE_EQ(ref::sample_texture(s, 0.5, 0.5, false).a, 0.2);
  s.texture = t565.image;
  EXPECT_DOUBLE_EQ(ref::sample_texture(s, 0.5, 0.5, false).a, 1.0);
}

class TextureScene : public testing::Test {
 protected:
  std::unique_ptr<Rasteriser> r = make_ref();
  State state;
  // Selects the texture colour alone, so diffuse does not tint the result. Call it after assigning
  // device_state() to state, because that assignment replaces the stages set here.
  void use_texture(const Image& t, uint32_t mag, uint32_t min) {
    state.stages[0].colorop = TOP_SELECTARG1;
    state.stages[0].texture = t;
    state.stages[0].magfilter = mag;
    state.stages[0].minfilter = min;
  }
};

// A texture drawn on a quad shifted by half a pixel lands texel on pixel, even bilinear.
TEST_F(TextureScene, OneToOneMappingIsExact) {
  Surface texture(4, 4, Format::A8R8G8B8), target(4, 4, Format::A8R8G8B8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) write_colour(texture.image, x, y, 0x80000000u | (x * 60u) << 16 | (y * 70u) << 8 | 7u);
  state = test::device_state(4, 4);
  use_texture(texture.image, TFILTER_LINEAR, TFILTER_LINEAR);
  // Pixel centres lie on whole coordinates, so pixel x gets u = (x + 0.5) / 4 and t = 4u - 0.5 =
  // x. The neighbouring texel then weighs nothing, and bilinear filtering returns the texel
  // unchanged.
  test::draw(*r, state, test::quad(-0.5f, -0.5f, 3.5f, 3.5f), TRIANGLESTRIP, target.image);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.colour(x, y), texture.colour(x, y)) << x << "," << y;
  test::save_if_failed(target.image);
}

// rhw 1 on the left, 0.25 on the right: halfway across the screen the coordinate is
// (0 * 1 + 1 * 0.25) / 2 / ((1 + 0.25) / 2) = 0.2, not 0.5; colours follow the same way.
TEST_F(TextureScene, CoordinatesAndColoursArePerspectiveCorrect) {
  // With 101 columns and a quad from 0 to 100, column 50 lies exactly halfway.
  Surface texture(256, 1, Format::X8R8G8B8), target(101, 2, Format::X8R8G8B8);
  for (int i = 0; i < 256; ++i) write_colour(texture.image, i, 0, 0xFF000000u | uint32_t(i) << 16);
  state = test::device_state(101, 2);
  use_texture(texture.image, TFILTER_LINEAR, TFILTER_LINEAR);
  auto v = test::quad(0, 0, 100, 2, test::vertex(0, 0, 0.5f, 1.0f, 0xFF000000));
  // Vertices 1 and 3 are the right-hand edge in the strip order of quad().
  v[1].rhw = v[3].rhw = 0.25f;
  v[1].diffuse = v[3].diffuse = 0xFF0000FF;
  test::draw(*r, state, v, TRIANGLESTRIP, target.image);
  const double t = 0.2 * 256 - 0.5;  // texel space, red = texel index
  // t is 50.7, and storing it in 8 bits may move it by up to half a step. Interpolating linearly
  // on screen would give about 127.5, far outside the tolerance.
  EXPECT_NEAR(double((target.colour(50, 1) >> 16) & 0xFF), t, 0.5 + 1e-9);
  test::save_if_failed(target.image, ".texture");

  // Same geometry again, now showing the interpolated diffuse blue: 0.2 * 255 = 51.
  state.stages[0].colorop = TOP_SELECTARG2;
  state.stages[0].colorarg2 = TA_DIFFUSE;
  test::draw(*r, state, v, TRIANGLESTRIP, target.image);
  EXPECT_NEAR(double(target.colour(50, 1) & 0xFF), 0.2 * 255, 0.5 + 1e-9);
  test::save_if_failed(target.image, ".diffuse");
}

// Magnified pixels use MAGFILTER and minified ones MINFILTER.
TEST_F(TextureScene, FilterFollowsMagnificationOrMinification) {
  Surface two(2, 1, Format::X8R8G8B8), target(16, 1, Format::X8R8G8B8);
  write_colour(two.image, 0, 0, 0xFF000000);
  write_colour(two.image, 1, 0, 0xFFFFFFFF);
  state = test::device_state(16, 1);
  use_texture(two.image, TFILTER_POINT, TFILTER_LINEAR);  // magnified 8x: point
  state.stages[0].addressu = TADDRESS_CLAMP;
  test::draw(*r, state, test::quad(0, 0, 16, 1), TRIANGLESTRIP, target.image);
  // Point sampling leaves a hard edge at x = 8. Linear would give greys near it, for instance
  // 0.375 at x = 7.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(target.colour(x, 0), x < 8 ? 0xFF000000u : 0xFFFFFFFFu) << x;

  // 64 texels of alternating black and white on 4 pixels: point keeps one texel each.
  Surface stripes(64, 1, Format::X8R8G8B8);
  // Each pixel spans 16 texels, and pixel x samples at texel position 16x + 8, on the border
  // between two stripes. Linear filtering would mix them to mid grey; point gives black or white,
  // and either is accepted.
  for (int i = 0; i < 64; ++i) write_colour(stripes.image, i, 0, (i % 2) ? 0xFFFFFFFF : 0xFF000000);
  // The filters are swapped against the first half, so using the magnification filter here would
  // show as grey.
  use_texture(stripes.image, TFILTER_LINEAR, TFILTER_POINT);
  // A colour that is neither black nor white, so a pixel left undrawn fails the check below.
  target.fill_colour(0x12345678);
  test::draw(*r, state, test::quad(-0.5f, 0, 3.5f, 1), TRIANGLESTRIP, target.image);
  for (int x = 0; x < 4; ++x) {
    const uint32_t c = target.colour(x, 0);
    EXPECT_TRUE(c == 0xFF000000u || c == 0xFFFFFFFFu) << x << ": " << std::hex << c;
  }
  test::save_if_failed(target.image);
}

}  // namespace
}  // namespace raster
