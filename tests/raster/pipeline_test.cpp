// The pixel pipeline: stages, specular, alpha test, depth, blending, target formats, clears.
#include <gtest/gtest.h>

#include "platform/raster/ref/blend.h"
#include "platform/raster/ref/combine.h"
#include "tests/raster/scene.h"

namespace raster {
namespace {

using test::Surface;
using test::vertex;

// Draws one full-target quad of the given vertex over `target`.
void fill_quad(Rasteriser& r, const State& s, Surface& target, Vertex proto, const Image& depth = {}) {
  // The quad spans the target's own width and height, so callers build the state with device_state
  // for that same size. Leaving out depth passes an empty Image.
  test::draw(r, s, test::quad(0, 0, float(target.image.width), float(target.image.height), proto),
             TRIANGLESTRIP, target.image, depth);
}

TEST(Specular, AddedAfterTheStagesOnlyWhenEnabled) {
  Surface target(4, 4, Format::X8R8G8B8);
  auto r = make_ref();
  State s = test::device_state(4, 4);
  fill_quad(*r, s, target, vertex(0, 0, 0.5f, 1, 0xFF0000FF, 0xFF808080));
  EXPECT_EQ(target.colour(2, 2) & 0xFFFFFF, 0x000000FFu);
  s.specularenable = true;
  // This draw replaces the first one, since blending is off. Specular 0x808080 on diffuse 0x0000FF
  // gives red and green 0x80, while blue, 0xFF + 0x80, saturates at 0xFF.
  fill_quad(*r, s, target, vertex(0, 0, 0.5f, 1, 0xFF0000FF, 0xFF808080));
  EXPECT_EQ(target.colour(2, 2) & 0xFFFFFF, 0x008080FFu);
  test::save_if_failed(target.image);
}

// No texture, default stages, diffuse 0x800000ff over green with SRCALPHA/DESTALPHA on a
// target without alpha: the source alpha is the diffuse alpha, the target's alpha reads 1.
TEST(Blending, UntexturedSourceAlphaOverDestinationAlpha) {
  Surface target(4, 4, Format::X8R8G8B8);
  target.fill_colour(0xFF00FF00);
  auto r = make_ref();
  State s = test::device_state(4, 4);
  s.alphablendenable = true;
  s.srcblend = BLEND_SRCALPHA;
  s.destblend = BLEND_DESTALPHA;
  fill_quad(*r, s, target, vertex(0, 0, 0.5f, 1, 0x800000FF));
  // Blue is 255 * 128/255 = 0x80 from the source. Green stays 0xFF only because the missing target
  // alpha counts as 1; read as 0, it would wipe out the green.
  EXPECT_EQ(target.colour(2, 2) & 0xFFFFFF, 0x0000FF80u);
  test::save_if_failed(target.image);
}

TEST(Blending, Factors) {
  // Red is full only in the source and blue only in the destination, so those channels show each
  // side's factor alone, while green, 128 in both, shows the sum. For SRCALPHA/INVSRCALPHA, with
  // source alpha 64, red is 255 * 64/255 = 0x40, blue is 255 * 191/255 = 0xBF and green comes back
  // to 0x80.
  const ref::Colour src = ref::from_argb(0x40FF8000), dst = ref::from_argb(0xC00080FF);
  struct Row { uint32_t sb, db; uint32_t expected; };
  const Row rows[] = {
      {BLEND_ONE, BLEND_ZERO, 0x40FF8000},
      {BLEND_ZERO, BLEND_ONE, 0xC00080FF},
      {BLEND_ONE, BLEND_ONE, 0xFFFFFFFF},                     // saturates
      {BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0xA04080BF},        // a = 0.25
      {BLEND_DESTALPHA, BLEND_INVDESTALPHA, 0x60C0803F},      // a = 0.75
      {BLEND_DESTCOLOR, BLEND_ZERO, 0x30004000},
      {BLEND_ZERO, BLEND_SRCCOLOR, 0x30004000},
      {BLEND_INVDESTCOLOR, BLEND_INVSRCCOLOR, 0},  // checked below
      {BLEND_SRCALPHASAT, BLEND_ZERO, 0x403F2000},             // min(64, 255 - 192) / 255; alpha 1
  };
  for (const Row& row : rows) {
    // This row's expected value of 0 is never compared. Green works out at 2 * 128 * 127 / 255 =
    // 127.498, so the 0.5 tolerance accepts 127 alone. Alpha is masked out of the check. The
    // branch goes by source factor, so another row using BLEND_INVDESTCOLOR would land here too.
    if (row.sb == BLEND_INVDESTCOLOR) {
      // (1-dst)*src + (1-src)*dst per channel: r 255, g 128*127/255+128*127/255, b 255.
      const uint32_t c = ref::to_argb(ref::blend(src, dst, row.sb, row.db));
      EXPECT_EQ(c & 0xFF00FF, 0xFF00FFu);
      EXPECT_NEAR(double((c >> 8) & 0xFF), 2.0 * 128 * 127 / 255, 0.5);
      continue;
    }
    EXPECT_EQ(ref::to_argb(ref::blend(src, dst, row.sb, row.db)), row.expected)
        << "src " << row.sb << " dst " << row.db;
  }
}

TEST(Stages, CombinerOperationsAndArguments) {
  struct Row {
    const char* what;
    Stage s0, s1;
    bool texture0, texture1;
    uint32_t expected;  // 0xAARRGGBB
  };
  // Arguments run colour operation first, then alpha. The stage's own texture stays unset: these
  // rows call combine_stages directly, and has_texture says whether a texel counts as bound.
  auto stage = [](uint32_t cop, uint32_t c1, uint32_t c2, uint32_t aop, uint32_t a1, uint32_t a2) {
    Stage s;
    s.colorop = cop; s.colorarg1 = c1; s.colorarg2 = c2;
    s.alphaop = aop; s.alphaarg1 = a1; s.alphaarg2 = a2;
    return s;
  };
  // With this in stage 0 the result is the plain diffuse colour, even though stage 1 is a working
  // default stage with a texel. With it in stage 1, the bound green texel must have no effect.
  const Stage off = stage(TOP_DISABLE, TA_TEXTURE, TA_CURRENT, TOP_DISABLE, TA_TEXTURE, TA_CURRENT);
  // In stage 0 the current colour is the diffuse, so 0xFF8040 times texel 0x808080 gives 0x804020,
  // with alpha 0x40 taken from the texel. Without a texture the colour argument reads white and
  // the alpha falls back to current, which returns the diffuse unchanged.
  const Stage deflt = stage(TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT);
  // diffuse 0x80FF8040, specular 0x20204060, texel0 0x40808080, texel1 0xFF00FF00,
  // factor 0x10FFFFFF.
  const Row rows[] = {
      {"modulate, texture alpha", deflt, off, true, false, 0x40804020},
      {"no texture: white colour, current alpha", deflt, off, false, false, 0x80FF8040},
      {"stage 0 disabled gives diffuse", off, deflt, true, true, 0x80FF8040},
      {"select texture", stage(TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE),
       off, true, false, 0x80808080},
      {"add saturates", stage(TOP_ADD, TA_TEXTURE, TA_DIFFUSE, TOP_ADD, TA_TEXTURE, TA_DIFFUSE), off, true,
       false, 0xC0FFFFC0},
      {"complement and alpha replicate",
       stage(TOP_SELECTARG1, TA_TFACTOR | TA_COMPLEMENT | TA_ALPHAREPLICATE, TA_CURRENT, TOP_SELECTARG1,
             TA_TFACTOR | TA_COMPLEMENT, TA_CURRENT),
       off, false, false, 0xEFEFEFEF},
      {"specular argument", stage(TOP_SELECTARG1, TA_SPECULAR, TA_CURRENT, TOP_SELECTARG1, TA_SPECULAR, TA_CURRENT),
       off, false, false, 0x20204060},
      {"stage 1 modulates stage 0", deflt,
       stage(TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TOP_SELECTARG2, TA_TEXTURE, TA_CURRENT), true, true,
       0x40004000},
      {"disabled stage 1 ends the cascade", deflt, off, true, true, 0x40804020},
      {"blend diffuse alpha", stage(TOP_BLENDDIFFUSEALPHA, TA_TEXTURE, TA_TFACTOR, TOP_SELECTARG1, TA_DIFFUSE, TA_CURRENT),
       off, true, false, 0x80C0C0C0},
      {"subtract clamps", stage(TOP_SUBTRACT, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG1, TA_DIFFUSE, TA_CURRENT), off,
       true, false, 0x80000040},
  };
  for (const Row& row : rows) {
    State st;
    st.stages[0] = row.s0;
    st.stages[1] = row.s1;
    st.texturefactor = 0x10FFFFFF;
    ref::StageInputs in;
    in.diffuse = ref::from_argb(0x80FF8040);
    in.specular = ref::from_argb(0x20204060);
    in.texel[0] = ref::from_argb(0x40808080);
    in.texel[1] = ref::from_argb(0xFF00FF00);
    in.has_texture[0] = row.texture0;
    in.has_texture[1] = row.texture1;
    const uint32_t got = ref::to_argb(ref::combine_stages(st, in));
    // Products of 8-bit values round either way: one step of tolerance per channel.
    for (int shift = 0; shift < 32; shift += 8) {
      // Signed ints let the difference go negative before abs. The blend diffuse alpha row shows
      // why a step is allowed: 128 * 128/255 + 255 * 127/255 = 191.25, which rounds to 0xBF
      // against the listed 0xC0.
      const int g = (got >> shift) & 0xFF, e = (row.expected >> shift) & 0xFF;
      EXPECT_LE(std::abs(g - e), 1) << row.what << ": got " << std::hex << got << " expected " << row.expected;
    }
  }
}

TEST(Shading, FlatTakesTheFirstVertexGouraudBlends) {
  Surface target(9, 9, Format::X8R8G8B8);
  auto r = make_ref();
  State s = test::device_state(9, 9);
  std::vector<Vertex> tri = {vertex(0, 0, 0.5f, 1, 0xFFFF0000), vertex(9, 0, 0.5f, 1, 0xFF00FF00),
                             vertex(0, 9, 0.5f, 1, 0xFF0000FF)};
  s.shademode = SHADE_FLAT;
  test::draw(*r, s, tri, TRIANGLELIST, target.image);
  EXPECT_EQ(target.colour(3, 3), 0xFFFF0000u);
  // Pixel (0, 8) lies next to the blue vertex, so red here shows that flat shading takes the first
  // vertex and not the nearest.
  EXPECT_EQ(target.colour(0, 8), 0xFFFF0000u);
  s.shademode = SHADE_GOURAUD;
  test::draw(*r, s, tri, TRIANGLELIST, target.image);
  // Pixel centres lie on whole coordinates, so this pixel samples exactly (3, 3). Each vertex has
  // one colour channel at 255, and a third of that is 85 = 0x55.
  EXPECT_EQ(target.colour(3, 3), 0xFF555555u);  // (3,3): weights 1/3 each
  EXPECT_EQ(target.colour(0, 0), 0xFFFF0000u);
  test::save_if_failed(target.image);
}

TEST(AlphaTest, EachFunctionAgainstTheReference) {
  struct Row { uint32_t func, ref; uint32_t alpha; bool drawn; };
  const Row rows[] = {
      {CMP_GREATER, 0x80, 0x81, true},   {CMP_GREATER, 0x80, 0x80, false},
      {CMP_GREATEREQUAL, 0x80, 0x80, true}, {CMP_LESS, 0x80, 0x80, false},
      {CMP_EQUAL, 0x80, 0x80, true},     {CMP_NOTEQUAL, 0x80, 0x80, false},
      {CMP_NEVER, 0x00, 0xFF, false},    {CMP_ALWAYS, 0xFF, 0x00, true},
  };
  auto r = make_ref();
  for (const Row& row : rows) {
    Surface target(2, 2, Format::X8R8G8B8), depth(2, 2, Format::Z16);
    depth.fill_depth(1.0);
    State s = test::device_state(2, 2);
    // Depth must be enabled for a drawn pixel to write 0.25; otherwise the depth check below could
    // not tell drawn from rejected.
    s.zenable = true;
    s.alphatestenable = true;
    s.alphafunc = row.func;
    s.alpharef = row.ref;
    fill_quad(*r, s, target, vertex(0, 0, 0.25f, 1, row.alpha << 24 | 0xFFFFFF), depth.image);
    // The target stores no alpha and reads it back as 0xFF, so a drawn pixel compares equal to
    // opaque white whatever alpha was tested, even 0x00 in the CMP_ALWAYS row.
    EXPECT_EQ(target.colour(1, 1) == 0xFFFFFFFF, row.drawn) << "func " << row.func << " alpha " << row.alpha;
    // A rejected pixel writes no depth either.
    EXPECT_EQ(depth.raw(1, 1), row.drawn ? encode_depth(Format::Z16, 0.25) : 0xFFFFu);
  }
}

TEST(Depth, CompareFunctionsInEveryFormat) {
  // The columns describe the incoming z against the stored 0.5: less is the quad at 0.25, greater
  // the one at 0.75.
  struct Row { uint32_t func; bool less, equal, greater; };
  const Row rows[] = {
      {CMP_NEVER, false, false, false},       {CMP_LESS, true, false, false},
      {CMP_EQUAL, false, true, false},        {CMP_LESSEQUAL, true, true, false},
      {CMP_GREATER, false, false, true},      {CMP_NOTEQUAL, true, false, true},
      {CMP_GREATEREQUAL, false, true, true},  {CMP_ALWAYS, true, true, true},
  };
  auto r = make_ref();
  for (Format f : {Format::Z16, Format::Z24X8, Format::Z24S8, Format::Z32}) {
    for (const Row& row : rows) {
      for (float z : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(testing::Message() << "format " << int(f) << " func " << row.func << " z " << z);
        Surface target(2, 2, Format::R5G6B5), depth(2, 2, f);
        // In Z16, 0.5 falls between codes 32767 and 32768, so the equal cases need the incoming
        // depth to be rounded in the same way as the stored one.
        depth.fill_depth(0.5);
        // Stencil is the top byte of the little-endian pixel. It is set after fill_depth, so the
        // check below does not depend on what the fill does to stencil, and it must survive both
        // passing and failing draws.
        if (f == Format::Z24S8) depth.memory[3] = 0x5A;  // stencil of pixel (0, 0)
        State s = test::device_state(2, 2);
        s.zenable = true;
        s.zfunc = row.func;
        fill_quad(*r, s, target, vertex(0, 0, z, 1, 0xFFFFFFFF), depth.image);
        const bool expected = z < 0.5f ? row.less : (z == 0.5f ? row.equal : row.greater);
        EXPECT_EQ(target.colour(0, 0) == 0xFFFFFFFF, expected);
        // The tolerance covers Z16, whose step is about 1.5e-5. At z = 0.5 the depth reads the
        // same whether or not the pixel passed, so there only the colour check separates the two.
        EXPECT_NEAR(read_depth(depth.image, 0, 0), expected ? z : 0.5, 1e-4);
        if (f == Format::Z24S8) {
          EXPECT_EQ(depth.memory[3], 0x5A);
        }
      }
    }
  }
}

TEST(Depth, WriteEnableAndZEnable) {
  auto r = make_ref();
  Surface target(2, 2, Format::X8R8G8B8), depth(2, 2, Format::Z24X8);
  depth.fill_depth(1.0);
  State s = test::device_state(2, 2);
  s.zenable = true;
  s.zwriteenable = false;
  fill_quad(*r, s, target, vertex(0, 0, 0.5f, 1, 0xFFFF0000), depth.image);
  EXPECT_EQ(target.colour(0, 0), 0xFFFF0000u);
  EXPECT_DOUBLE_EQ(read_depth(depth.image, 0, 0), 1.0);
  // Without ZENABLE the buffer is neither tested nor written.
  s.zenable = false;
  s.zwriteenable = true;
  // Depth 0.0 is nearer than the quad's 0.5, so a less-or-equal test would reject it. Green
  // arriving shows that no test ran, and 0.0 remaining shows that no write did, although
  // zwriteenable is on.
  depth.fill_depth(0.0);
  fill_quad(*r, s, target, vertex(0, 0, 0.5f, 1, 0xFF00FF00), depth.image);
  EXPECT_EQ(target.colour(0, 0), 0xFF00FF00u);
  EXPECT_DOUBLE_EQ(read_depth(depth.image, 0, 0), 0.0);
}

// A colour written into each target format is rounded to the nearest step of each channel.
TEST(TargetFormats, WritesRoundToNearest) {
  // For R5G6B5, red 128 * 31/255 = 15.56 becomes 16, green 64 * 63/255 = 15.81 becomes 16 and blue
  // 32 * 31/255 = 3.89 becomes 4, packed as 0x8204. One-bit alpha rounds 0.502 up to 1, which is
  // all that separates 0xC104 from 0x4104. Unused X bits are written as 0.
  struct Row { Format f; uint32_t raw; };
  const Row rows[] = {
      {Format::R5G6B5, 0x8204},       {Format::X1R5G5B5, 0x4104},     {Format::A1R5G5B5, 0xC104},
      {Format::A4R4G4B4, 0x8842},     {Format::X8R8G8B8, 0x00804020}, {Format::A8R8G8B8, 0x80804020},
  };
  auto r = make_ref();
  for (const Row& row : rows) {
    Surface target(3, 3, row.f);
    State s = test::device_state(3, 3);
    fill_quad(*r, s, target, vertex(0, 0, 0.5f, 1, 0x80804020));
    EXPECT_EQ(target.raw(1, 1), row.raw) << "format " << int(row.f);
  }
}

// The demo's background: two layers at the same depth, textures without alpha, blended
// SRCALPHA/INVSRCALPHA with diffuse alpha 0x8C. The texture's alpha (1) is the source alpha,
// so under LESSEQUAL the second layer covers the first; under LESS it fails everywhere.
TEST(Layers, OpaqueTextureAtEqualDepth) {
  // Both textures are a single solid colour, so the result does not depend on which texel is
  // sampled.
  Surface red(2, 2, Format::R5G6B5), green(2, 2, Format::R5G6B5);
  red.fill_colour(0xFFFF0000);
  green.fill_colour(0xFF00FF00);
  auto r = make_ref();
  for (uint32_t zfunc : {CMP_LESSEQUAL, CMP_LESS}) {
    Surface target(8, 8, Format::R5G6B5), depth(8, 8, Format::Z16);
    depth.fill_depth(1.0);
    State s = test::device_state(8, 8);
    s.zenable = true;
    s.zfunc = zfunc;
    s.alphablendenable = true;
    s.srcblend = BLEND_SRCALPHA;
    s.destblend = BLEND_INVSRCALPHA;
    s.stages[0].texture = red.image;
    fill_quad(*r, s, target, vertex(0, 0, 0.958f, 0.041999996f, 0x8CFFFFFF), depth.image);
    s.stages[0].texture = green.image;
    // Position, z and rhw repeat the first layer exactly, so every pixel meets an equal stored
    // depth. Under LESS the first layer still passes against the cleared 1.0 and stays visible.
    fill_quad(*r, s, target, vertex(0, 0, 0.958f, 0.041999996f, 0x8CFFFFFF), depth.image);
    EXPECT_EQ(target.colour(4, 4), zfunc == CMP_LESSEQUAL ? 0xFF00FF00u : 0xFFFF0000u) << "zfunc " << zfunc;
    test::save_if_failed(target.image);
  }
}

TEST(Clear, RectanglesOnlyAndStencilKept) {
  auto r = make_ref();
  Surface target(6, 4, Format::R5G6B5), depth(6, 4, Format::Z24S8);
  // Every fourth byte, starting at 3, is a pixel's stencil. The clear below does not ask for
  // stencil, so 0x77 must survive inside the rectangles as well as outside.
  for (size_t i = 3; i < depth.memory.size(); i += 4) depth.memory[i] = 0x77;
  // Right and bottom are exclusive: the first rectangle covers 2 x 2 pixels. The second is cut to
  // x 4..5 and y 2..3, another four.
  const Rect rects[2] = {{0, 0, 2, 2}, {4, 2, 9, 9}};  // the second runs off the surface
  ClearCall c;
  c.flags = CLEAR_TARGET | CLEAR_ZBUFFER;
  c.color = 0xFF0000FF;
  c.z = 0.5f;
  c.rects = rects;
  c.rect_count = 2;
  c.target = target.image;
  c.depth = depth.image;
  r->clear(c);
  // Pixels are read only after the flush; the rectangle array and both surfaces are still alive at
  // that point.
  r->flush();
  int cleared = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = (x < 2 && y < 2) || (x >= 4 && y >= 2);
      EXPECT_EQ(target.raw(x, y), inside ? 0x001Fu : 0u) << x << "," << y;
      // Depth 0.5 * 0xFFFFFF = 8388607.5 rounds up to 0x800000, below the stencil byte 0x77.
      // Outside the rectangles the depth bits are still 0.
      EXPECT_EQ(depth.raw(x, y), inside ? 0x77800000u : 0x77000000u) << x << "," << y;
      cleared += inside;
    }
  // The sum counts pixels the inside formula selects, 4 + 4, so it checks the formula against the
  // clipped rectangles; the surface itself is checked in the loop.
  EXPECT_EQ(cleared, 8);
  test::save_if_failed(target.image);
}

}  // namespace
}  // namespace raster
