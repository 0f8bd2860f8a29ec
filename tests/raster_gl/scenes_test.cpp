// Targeted scenes drawn by the GL rasteriser, against the reference rasteriser or against
// known answers: states and formats, the fog table, texture addressing and filters, flat
// shading, culling, clears, read-backs, the copies' residency, blits, faults and a lost
// context. Each runs through OpenGL 3.3 core and through the OpenGL ES 3.0 subset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/raster/fog.h"
#include "platform/raster/gl/gl.h"
#include "platform/raster/pixel.h"
#include "platform/raster/raster.h"
#include "tests/raster/pixels.h"
#include "tests/raster_fast/compare.h"
#include "bench/scene/scene.h"
#include "tests/raster/scene_helpers.h"
#include "tests/raster_gl/tolerance.h"

namespace {

using namespace raster;
using gl::Api;

using test_scene::Rng;
using test_scene::vtx;

State plain_state(int w, int h) {
  State s;
  s.cullmode = CULL_NONE;
  s.viewport = {0, 0, w, h, 0, 1};
  s.stages[0].colorop = TOP_SELECTARG1;
  s.stages[0].colorarg1 = TA_DIFFUSE;
  s.stages[0].alphaop = TOP_SELECTARG1;
  s.stages[0].alphaarg1 = TA_DIFFUSE;
  return s;
}

struct Canvas {
  scene::Surface target, depth;
  Canvas(int w, int h, Format tf = Format::X8R8G8B8, Format df = Format::Z16)
      : target(scene::make_surface(w, h, tf, 12)), depth(scene::make_surface(w, h, df, 8)) {
    for (size_t i = 0; i < target.bytes.size(); ++i) target.bytes[i] = static_cast<uint8_t>(i * 7);
    std::memset(depth.bytes.data(), 0xFF, depth.bytes.size());
  }
  void draw(Rasteriser& r, const std::vector<Vertex>& v, const State& s, Primitive p = TRIANGLELIST,
            const std::vector<uint16_t>* idx = nullptr) {
    DrawCall c;
    c.primitive = p;
    c.vertices = v.data();
    c.vertex_count = static_cast<uint32_t>(v.size());
    if (idx) {
      c.indices = idx->data();
      c.index_count = static_cast<uint32_t>(idx->size());
    }
    c.state = s;
    c.target = target.image;
    c.depth = depth.image;
    r.draw(c);
  }
  void clear(Rasteriser& r, uint32_t flags, const std::vector<Rect>& rects, uint32_t colour, float z = 1.0f) {
    ClearCall c;
    c.flags = flags;
    c.color = colour;
    c.z = z;
    c.rects = rects.data();
    c.rect_count = static_cast<uint32_t>(rects.size());
    c.target = target.image;
    c.depth = depth.image;
    r.clear(c);
  }
  // The surfaces go away: the rasteriser's copies of them too (the memory may come back as
  // another surface's).
  void release(Rasteriser& r) {
    r.forget(target.image);
    r.forget(depth.image);
  }
  // The GPU's pictures into the surfaces' pixels.
  void read(Rasteriser& r) {
    r.flush();
    ASSERT_TRUE(r.read_back(target.image));
    ASSERT_TRUE(r.read_back(depth.image));
  }
};

std::unique_ptr<Rasteriser> make_gl(Api api) {
  std::string why;
  auto r = gltest::make(why, api);
  EXPECT_TRUE(r) << why;
  return r;
}

const char* api_name(Api a) { return a == Api::GLES30 ? "es" : "gl"; }

class PerApi : public ::testing::TestWithParam<Api> {};

// ---- States and formats against the reference --------------------------------------------

struct ShadeCase {
  const char* name;
  Format target, depth;
  void (*tweak)(State&);
};

scene::Surface g_texture = [] {
  scene::Surface t = scene::make_surface(64, 32, Format::A8R8G8B8);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t a = static_cast<uint32_t>((x * 4 + y * 3) & 0xFF);
      const uint32_t c = (a << 24) | (uint32_t(x * 4) << 16) | (uint32_t((x ^ y) * 8 & 0xFF) << 8) | uint32_t(y * 8);
      store_raw(pixel_address(t.image, x, y), Format::A8R8G8B8, c);
    }
  return t;
}();

scene::Surface g_texture_444 = [] {
  scene::Surface t = scene::make_surface(24, 40, Format::A4R4G4B4, 6);  // sizes not powers of two, padded rows
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 24; ++x)
      store_raw(pixel_address(t.image, x, y), Format::A4R4G4B4, static_cast<uint32_t>((x * 2654435761u + y * 40503u) >> 7) & 0xFFFF);
  return t;
}();

scene::Surface g_texture_1555 = [] {
  scene::Surface t = scene::make_surface(16, 16, Format::A1R5G5B5);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      store_raw(pixel_address(t.image, x, y), Format::A1R5G5B5, static_cast<uint32_t>((x * 40503u + y * 977u) & 0xFFFF));
  return t;
}();

// Random perspective triangles, Gouraud-shaded and textured, through the state of the case.
void shaded(Canvas& c, Rasteriser& r, const ShadeCase& sc) {
  Rng rng(11);
  const int w = c.target.image.width, h = c.target.image.height;
  State s = plain_state(w, h);
  s.zenable = true;
  Stage& st = s.stages[0];
  st.colorop = TOP_MODULATE;
  st.colorarg1 = TA_TEXTURE;
  st.colorarg2 = TA_DIFFUSE;
  st.alphaop = TOP_MODULATE;
  st.alphaarg1 = TA_TEXTURE;
  st.alphaarg2 = TA_DIFFUSE;
  st.texture = g_texture.image;
  st.magfilter = st.minfilter = TFILTER_LINEAR;
  sc.tweak(s);
  std::vector<Vertex> v;
  for (int k = 0; k < 60; ++k) {
    const float x = rng.uniform(-20, float(w) + 20), y = rng.uniform(-20, float(h) + 20);
    for (int i = 0; i < 3; ++i) {
      const float rhw = rng.uniform(0.02f, 1.0f);
      Vertex p = vtx(x + rng.uniform(-60, 60), y + rng.uniform(-60, 60), rng.next() | 0x40000000u,
                     rng.uniform(0.05f, 0.95f), rhw, rng.uniform(-1.5f, 2.5f), rng.uniform(-1.5f, 2.5f));
      p.specular = rng.next();
      v.push_back(p);
    }
  }
  c.draw(r, v, s);
}

void no_change(State&) {}
// The alpha test's cases sample without filtering: a GPU's filter weights have eight bits,
// and a test of a filtered alpha then flips wherever the two land either side of the
// reference value.
void point_filter(State& s) { s.stages[0].magfilter = s.stages[0].minfilter = TFILTER_POINT; }

const ShadeCase kShadeCases[] = {
    {"modulate_bilinear_wrap", Format::X8R8G8B8, Format::Z16, no_change},
    {"point_mirror_565_z24s8", Format::R5G6B5, Format::Z24S8,
     [](State& s) { s.stages[0].magfilter = s.stages[0].minfilter = TFILTER_POINT; s.stages[0].addressu = s.stages[0].addressv = TADDRESS_MIRROR; }},
    {"clamp_border_555_z32", Format::X1R5G5B5, Format::Z32,
     [](State& s) { s.stages[0].addressu = TADDRESS_CLAMP; s.stages[0].addressv = TADDRESS_BORDER; s.stages[0].bordercolor = 0x80FF2040; }},
    {"border_point_1555_z24x8", Format::A1R5G5B5, Format::Z24X8,
     [](State& s) { s.stages[0].addressu = s.stages[0].addressv = TADDRESS_BORDER; s.stages[0].bordercolor = 0xFF20F040;
                    s.stages[0].magfilter = s.stages[0].minfilter = TFILTER_POINT; s.stages[0].texture = g_texture_1555.image; }},
    {"min_mag_differ_argb", Format::A8R8G8B8, Format::Z24X8, [](State& s) { s.stages[0].minfilter = TFILTER_POINT; }},
    {"blend_alpha_fog_linear_z_4444", Format::A4R4G4B4, Format::Z16,
     [](State& s) { s.alphablendenable = true; s.srcblend = BLEND_SRCALPHA; s.destblend = BLEND_INVSRCALPHA;
                    s.fogenable = true; s.fogtablemode = FOG_LINEAR; s.fogstart = 0.2f; s.fogend = 0.8f; s.fogcolor = 0xFF80A0FF; }},
    {"fog_exp_w_specular", Format::R5G6B5, Format::Z16,
     [](State& s) { s.fogenable = true; s.fogtablemode = FOG_EXP; s.fogdensity = 0.3f; s.fog_on_w = true;
                    s.specularenable = true; s.fogcolor = 0x00336699; }},
    {"fog_exp2_w_flat", Format::X8R8G8B8, Format::Z16,
     [](State& s) { s.fogenable = true; s.fogtablemode = FOG_EXP2; s.fogdensity = 0.5f; s.fog_on_w = true; s.shademode = SHADE_FLAT; }},
    {"fog_vertex_alpha_test", Format::X8R8G8B8, Format::Z16,
     [](State& s) { s.fogenable = true; s.fogtablemode = FOG_NONE; s.alphatestenable = true; s.alphafunc = CMP_GREATER; s.alpharef = 0x60;
                    point_filter(s); }},
    {"two_stages_tfactor_444", Format::R5G6B5, Format::Z16,
     [](State& s) { s.stages[0].texture = g_texture_444.image; s.texturefactor = 0x80C04020;
                    s.stages[1].colorop = TOP_BLENDFACTORALPHA; s.stages[1].colorarg1 = TA_TFACTOR; s.stages[1].colorarg2 = TA_CURRENT;
                    s.stages[1].alphaop = TOP_ADDSIGNED; s.stages[1].alphaarg1 = TA_DIFFUSE | TA_COMPLEMENT; s.stages[1].alphaarg2 = TA_CURRENT;
                    s.alphablendenable = true; s.srcblend = BLEND_DESTCOLOR; s.destblend = BLEND_ZERO; }},
    {"ops_and_blends", Format::A8R8G8B8, Format::Z16,
     [](State& s) { s.stages[0].colorop = TOP_ADDSMOOTH; s.stages[0].colorarg2 = TA_SPECULAR | TA_ALPHAREPLICATE;
                    s.stages[1].colorop = TOP_MODULATE2X; s.stages[1].colorarg1 = TA_CURRENT; s.stages[1].colorarg2 = TA_DIFFUSE;
                    s.stages[1].alphaop = TOP_BLENDTEXTUREALPHAPM; s.stages[1].alphaarg1 = TA_CURRENT; s.stages[1].alphaarg2 = TA_DIFFUSE;
                    s.alphablendenable = true; s.srcblend = BLEND_INVDESTALPHA; s.destblend = BLEND_INVSRCCOLOR;
                    s.zfunc = CMP_GREATER; s.zwriteenable = false; }},
    {"subtract_add_signed_2x", Format::X8R8G8B8, Format::Z16,
     [](State& s) { s.stages[0].colorop = TOP_SUBTRACT; s.stages[0].colorarg1 = TA_TEXTURE; s.stages[0].colorarg2 = TA_DIFFUSE;
                    s.stages[1].colorop = TOP_ADDSIGNED2X; s.stages[1].colorarg1 = TA_CURRENT; s.stages[1].colorarg2 = TA_SPECULAR;
                    s.stages[1].alphaop = TOP_MODULATE4X; s.stages[1].alphaarg1 = TA_CURRENT; s.stages[1].alphaarg2 = TA_DIFFUSE;
                    s.alphatestenable = true; s.alphafunc = CMP_LESSEQUAL; s.alpharef = 0xA0; point_filter(s); }},
    {"blend_current_and_diffuse_alpha", Format::X8R8G8B8, Format::Z16,
     [](State& s) { s.stages[0].colorop = TOP_BLENDDIFFUSEALPHA; s.stages[1].colorop = TOP_BLENDCURRENTALPHA;
                    s.stages[1].colorarg1 = TA_TFACTOR; s.stages[1].colorarg2 = TA_CURRENT; s.texturefactor = 0xFF2080FF;
                    s.stages[1].alphaop = TOP_SELECTARG2; s.stages[1].alphaarg2 = TA_CURRENT; }},
    {"no_texture_keeps_vertex_alpha", Format::A8R8G8B8, Format::Z16,
     [](State& s) { s.stages[0].texture = Image{}; s.alphablendenable = true; s.srcblend = BLEND_SRCALPHA; s.destblend = BLEND_INVSRCALPHA; }},
    {"dest_alpha_blend", Format::A8R8G8B8, Format::Z16,
     [](State& s) { s.alphablendenable = true; s.srcblend = BLEND_INVDESTALPHA; s.destblend = BLEND_DESTALPHA; }},
    {"second_stage_texture_wrap_clamp", Format::X8R8G8B8, Format::Z16,
     [](State& s) { s.stages[1].colorop = TOP_MODULATE; s.stages[1].colorarg1 = TA_TEXTURE; s.stages[1].colorarg2 = TA_CURRENT;
                    s.stages[1].alphaop = TOP_ADD; s.stages[1].alphaarg1 = TA_TEXTURE | TA_COMPLEMENT; s.stages[1].alphaarg2 = TA_CURRENT;
                    s.stages[1].texture = g_texture_444.image; s.stages[1].addressu = TADDRESS_CLAMP;
                    s.stages[1].magfilter = s.stages[1].minfilter = TFILTER_LINEAR; }},
    {"saturate_on_both_sides", Format::X8R8G8B8, Format::Z16,
     [](State& s) { s.alphablendenable = true; s.srcblend = BLEND_SRCALPHASAT; s.destblend = BLEND_SRCALPHASAT; }},
    {"depth_off_cull_cw", Format::X8R8G8B8, Format::Z16, [](State& s) { s.zenable = false; s.cullmode = CULL_CW; }},
    {"cull_ccw_zequal_less", Format::X8R8G8B8, Format::Z16, [](State& s) { s.cullmode = CULL_CCW; s.zfunc = CMP_LESS; }},
    {"viewport_clip", Format::X8R8G8B8, Format::Z16, [](State& s) { s.viewport = {31, 17, 150, 101, 0, 1}; }},
};

struct ShadeParam {
  ShadeCase c;
  Api api;
};

class ShadeTest : public ::testing::TestWithParam<ShadeParam> {};

TEST_P(ShadeTest, WithinToleranceOfReference) {
  const ShadeCase& sc = GetParam().c;
  const int w = 257, h = 190;
  Canvas ref_canvas(w, h, sc.target, sc.depth);
  auto ref = make_ref();
  shaded(ref_canvas, *ref, sc);
  auto r = make_gl(GetParam().api);
  ASSERT_TRUE(r);
  Canvas c(w, h, sc.target, sc.depth);
  shaded(c, *r, sc);
  c.read(*r);
  gltest::Spread s = gltest::spread(ref_canvas.target.image, c.target.image);
  s.depth_over_one = gltest::depth_over_one(ref_canvas.depth.image, c.depth.image);
  EXPECT_TRUE(gltest::within_gpu_tolerance(s)) << s.describe();
  // Bytes past each row's right edge are never written.
  for (int y = 0; y < h; ++y) {
    const size_t end = static_cast<size_t>(y) * c.target.image.pitch + w * bytes_per_pixel(sc.target);
    for (size_t i = end; i < end + 12; ++i) ASSERT_EQ(c.target.bytes[i], ref_canvas.target.bytes[i]) << "row " << y;
  }
  if (!gltest::within_gpu_tolerance(s)) {
    const std::string n = std::string("raster_gl_") + sc.name + "_" + api_name(GetParam().api);
    scene::write_ppm(ref_canvas.target.image, n + "_ref.ppm");
    scene::write_ppm(c.target.image, n + "_gl.ppm");
  }
}

std::vector<ShadeParam> shade_params() {
  std::vector<ShadeParam> v;
  for (Api a : {Api::GL33, Api::GLES30})
    for (const ShadeCase& c : kShadeCases) v.push_back({c, a});
  return v;
}

INSTANTIATE_TEST_SUITE_P(States, ShadeTest, ::testing::ValuesIn(shade_params()), [](const auto& info) {
  return std::string(api_name(info.param.api)) + "_" + info.param.c.name;
});

// ---- Fog: flat quads at chosen depths, each table, within one step of fog_factor ----------

TEST_P(PerApi, FogFactorWithinOneStepOfTheFormula) {
  struct FogCase {
    uint32_t mode;
    float density, start, end;
    bool on_w;
  };
  const FogCase cases[] = {
      {FOG_EXP, 0.1f, 0, 1, true},   {FOG_EXP2, 0.1f, 0, 1, true},    {FOG_EXP, 0.9f, 0, 1, true},
      {FOG_EXP2, 0.02f, 0, 1, true}, {FOG_LINEAR, 0, 0, 30, true},    {FOG_LINEAR, 0, 5, 12, true},
      {FOG_EXP, 1.0f, 0, 1, false},  {FOG_EXP2, 2.5f, 0, 1, false},   {FOG_LINEAR, 0, 0.2f, 0.7f, false},
      {FOG_EXP, 0.0f, 0, 1, true},   {FOG_LINEAR, 0, 0.5f, 0.5f, false}, {FOG_LINEAR, 0, 20, 20, true},
  };
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  const float depths[] = {0.05f, 0.3f, 0.5f, 0.77f, 1.0f, 2.0f, 6.5f, 17.0f, 19.99f, 20.01f, 23.8f, 40.0f, 95.0f};
  const int n = static_cast<int>(std::size(depths));
  for (const FogCase& fc : cases) {
    // One quad a depth, side by side, on one target.
    Canvas c(4 * n, 4);
    struct Release {
      Canvas& c;
      Rasteriser& r;
      ~Release() { c.release(r); }
    } release{c, *r};
    State s = plain_state(4 * n, 4);
    s.fogenable = true;
    s.fogtablemode = fc.mode;
    s.fogdensity = fc.density;
    s.fogstart = fc.start;
    s.fogend = fc.end;
    s.fog_on_w = fc.on_w;
    s.fogcolor = 0xFF000000;
    std::vector<Vertex> v;
    for (int i = 0; i < n; ++i) {
      const float d = fc.on_w ? depths[i] : std::min(depths[i], 1.0f);
      const float z = fc.on_w ? 0.5f : d, rhw = fc.on_w ? 1.0f / d : 1.0f;
      const float x0 = 4.0f * i - 0.5f, x1 = x0 + 4;
      for (const auto& p : {std::pair{x0, -0.5f}, {x1, -0.5f}, {x1, 3.5f}, {x0, -0.5f}, {x1, 3.5f}, {x0, 3.5f}})
        v.push_back(vtx(p.first, p.second, 0xFFFFFFFF, z, rhw));
    }
    c.draw(*r, v, s);
    r->flush();
    ASSERT_TRUE(r->read_back(c.target.image));
    for (int i = 0; i < n; ++i) {
      const double d = fc.on_w ? depths[i] : std::min(depths[i], 1.0f);
      const double f = fog_factor(fc.mode, d, fc.start, fc.end, fc.density);
      const int got = static_cast<int>(read_colour(c.target.image, 4 * i + 1, 1) & 0xFF);
      EXPECT_NEAR(got, f * 255.0, 1.0) << "mode " << fc.mode << " density " << fc.density << " start " << fc.start
                                       << " end " << fc.end << " depth " << d << (fc.on_w ? " (w)" : " (z)");
    }
  }
}

// ---- Texture addressing and filtering -------------------------------------------------------

TEST_P(PerApi, EveryAddressModeAndFilterAsTheReference) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  for (uint32_t address : {TADDRESS_WRAP, TADDRESS_MIRROR, TADDRESS_CLAMP, TADDRESS_BORDER}) {
    for (uint32_t filter : {TFILTER_POINT, TFILTER_LINEAR}) {
      for (bool minify : {false, true}) {
        // Magnified: 16x16 texels over 120 pixels, coordinates from -1.5 to 2.5. Minified:
        // the same texture repeated 20 times across.
        const int w = 120, h = 90;
        State s = plain_state(w, h);
        s.stages[0].colorop = TOP_SELECTARG1;
        s.stages[0].colorarg1 = TA_TEXTURE;
        s.stages[0].alphaop = TOP_SELECTARG1;
        s.stages[0].alphaarg1 = TA_TEXTURE;
        s.stages[0].texture = g_texture_1555.image;
        s.stages[0].addressu = s.stages[0].addressv = address;
        s.stages[0].magfilter = s.stages[0].minfilter = filter;
        s.stages[0].bordercolor = 0xFF3070F0;
        // Ends that put no sample exactly on a texel's edge, where either texel is right.
        const float lo = minify ? -10.173f : -1.4637f, hi = minify ? 9.871f : 2.5311f;
        const std::vector<Vertex> v = {vtx(0, 0, ~0u, 0.5f, 1, lo, lo), vtx(w, 0, ~0u, 0.5f, 1, hi, lo),
                                       vtx(w, h, ~0u, 0.5f, 1, hi, hi), vtx(0, 0, ~0u, 0.5f, 1, lo, lo),
                                       vtx(w, h, ~0u, 0.5f, 1, hi, hi), vtx(0, h, ~0u, 0.5f, 1, lo, hi)};
        Canvas ref_canvas(w, h), c(w, h);
        auto ref = make_ref();
        ref_canvas.draw(*ref, v, s);
        c.draw(*r, v, s);
        r->flush();
        ASSERT_TRUE(r->read_back(c.target.image));
        const gltest::Spread d = gltest::spread(ref_canvas.target.image, c.target.image);
        // Point sampling differs only where a sample falls on a texel's edge, bilinear by rounding.
        EXPECT_LE(d.over_one * 100, d.pixels) << "address " << address << " filter " << filter << " minified " << minify
                                               << ": " << d.describe();
        EXPECT_LE(d.over_sixteen * 500, d.pixels) << "address " << address << " filter " << filter << " minified " << minify
                                                  << ": " << d.describe();
        c.release(*r);
      }
    }
  }
}

// ---- Flat shading and culling ---------------------------------------------------------------

TEST_P(PerApi, FlatShadingTakesEachTrianglesFirstVertex) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  const int w = 64, h = 16;
  State s = plain_state(w, h);
  s.shademode = SHADE_FLAT;
  const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  // A strip of four triangles across the target: triangle i starts at vertex i.
  std::vector<Vertex> v;
  for (int i = 0; i < 6; ++i) v.push_back(vtx(16.0f * (i / 2), (i & 1) ? 16.0f : 0.0f, colours[i]));
  for (Primitive p : {TRIANGLESTRIP, TRIANGLELIST, TRIANGLEFAN}) {
    Canvas ref_canvas(w, h), c(w, h);
    auto ref = make_ref();
    ref_canvas.draw(*ref, v, s, p);
    c.draw(*r, v, s, p);
    r->flush();
    ASSERT_TRUE(r->read_back(c.target.image));
    const gltest::Spread d = gltest::spread(ref_canvas.target.image, c.target.image);
    // Flat colours differ only on the edges the two rasterisers give to different triangles.
    EXPECT_LE(d.over_one * 20, d.pixels) << "primitive " << p << ": " << d.describe();
    if (p == TRIANGLESTRIP) {
      EXPECT_EQ(read_colour(c.target.image, 3, 4) & 0xFFFFFF, colours[0] & 0xFFFFFF);
      EXPECT_EQ(read_colour(c.target.image, 12, 12) & 0xFFFFFF, colours[1] & 0xFFFFFF);
      EXPECT_EQ(read_colour(c.target.image, 20, 4) & 0xFFFFFF, colours[2] & 0xFFFFFF);
    }
    c.release(*r);
  }
}

TEST_P(PerApi, CullModesRemoveTheirWinding) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  // Clockwise on the screen (y down) on the left, counter-clockwise on the right.
  const std::vector<Vertex> v = {vtx(0, 0, 0xFFFF0000), vtx(30, 0, 0xFFFF0000), vtx(0, 30, 0xFFFF0000),
                                 vtx(40, 0, 0xFF00FF00), vtx(40, 30, 0xFF00FF00), vtx(70, 0, 0xFF00FF00)};
  for (uint32_t cull : {CULL_NONE, CULL_CW, CULL_CCW}) {
    Canvas c(72, 32);
    c.clear(*r, CLEAR_TARGET, {{0, 0, 72, 32}}, 0);
    State s = plain_state(72, 32);
    s.cullmode = cull;
    c.draw(*r, v, s);
    r->flush();
    ASSERT_TRUE(r->read_back(c.target.image));
    EXPECT_EQ(read_colour(c.target.image, 5, 5) & 0xFFFFFF, cull == CULL_CW ? 0u : 0xFF0000u) << "cull " << cull;
    EXPECT_EQ(read_colour(c.target.image, 45, 5) & 0xFFFFFF, cull == CULL_CCW ? 0u : 0x00FF00u) << "cull " << cull;
    c.release(*r);
  }
}

// ---- Not clipped -----------------------------------------------------------------------------

// A draw that asked not to be clipped keeps the parts past the depth range and outside the
// viewport, as the reference does; OpenGL ES, which cannot clamp depth, clips those to the
// depth range.
TEST_P(PerApi, DrawsThatAskNotToBeClippedAreNotClipped) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  State s = plain_state(64, 16);
  s.clip = false;
  s.zenable = true;
  s.zfunc = CMP_ALWAYS;
  s.viewport = {0, 0, 32, 16, 0, 1};
  // Depth from -0.5 on the left to 1.5 on the right, across the viewport's right edge.
  const std::vector<Vertex> v = {vtx(0, 0, ~0u, -0.5f), vtx(64, 0, ~0u, 1.5f), vtx(0, 16, ~0u, -0.5f),
                                 vtx(64, 0, ~0u, 1.5f), vtx(64, 16, ~0u, 1.5f), vtx(0, 16, ~0u, -0.5f)};
  Canvas ref_canvas(64, 16), c(64, 16);
  auto ref = make_ref();
  for (Canvas* k : {&ref_canvas, &c}) {
    Rasteriser& x = k == &c ? *r : *ref;
    k->clear(x, CLEAR_TARGET | CLEAR_ZBUFFER, {{0, 0, 64, 16}}, 0, 0.5f);
    k->draw(x, v, s);
  }
  c.read(*r);
  // Inside the depth range, past the viewport: drawn by both.
  EXPECT_EQ(read_colour(c.target.image, 40, 8) & 0xFFFFFF, 0xFFFFFFu);
  if (GetParam() == Api::GL33) {
    const scene::Difference d = scene::compare_images(ref_canvas.target.image, c.target.image);
    EXPECT_EQ(d.worst, 0) << d.worst_x << "," << d.worst_y;
    EXPECT_EQ(gltest::depth_over_one(ref_canvas.depth.image, c.depth.image), 0u);
    EXPECT_EQ(load_raw(pixel_address(c.depth.image, 2, 8), Format::Z16), 0u);
    EXPECT_EQ(load_raw(pixel_address(c.depth.image, 62, 8), Format::Z16), 0xFFFFu);
  } else {
    EXPECT_EQ(read_colour(c.target.image, 2, 8) & 0xFFFFFF, 0u);
  }
}

// Draws into two targets in turn, on one depth buffer and on none, each keep their own picture.
TEST_P(PerApi, DrawsAlternatingBetweenTargetsKeepBothPictures) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  Canvas ref_a(40, 30), ref_b(40, 30, Format::R5G6B5), a(40, 30), b(40, 30, Format::R5G6B5);
  auto ref = make_ref();
  Rng rng(3);
  std::vector<std::vector<Vertex>> tris;
  for (int k = 0; k < 12; ++k) {
    std::vector<Vertex> v;
    for (int i = 0; i < 3; ++i) v.push_back(vtx(rng.uniform(-5, 45), rng.uniform(-5, 35), rng.next(), rng.uniform(0.1f, 0.9f)));
    tris.push_back(v);
  }
  for (int pass = 0; pass < 2; ++pass) {
    Rasteriser& x = pass ? *r : *ref;
    Canvas& ca = pass ? a : ref_a;
    Canvas& cb = pass ? b : ref_b;
    ca.clear(x, CLEAR_TARGET | CLEAR_ZBUFFER, {{0, 0, 40, 30}}, 0xFF101010);
    cb.clear(x, CLEAR_TARGET, {{0, 0, 40, 30}}, 0xFF202020);
    State s = plain_state(40, 30);
    s.zenable = true;
    s.shademode = SHADE_GOURAUD;
    for (int k = 0; k < 12; ++k) {
      if (k % 3 == 0) {
        ca.draw(x, tris[k], s);
      } else {
        // The other target, on the first one's depth buffer or on none (ZENABLE then has
        // nothing to test against).
        DrawCall c;
        c.vertices = tris[k].data();
        c.vertex_count = 3;
        c.state = s;
        c.target = cb.target.image;
        if (k % 3 == 1) c.depth = ca.depth.image;
        x.draw(c);
      }
    }
  }
  a.read(*r);
  ASSERT_TRUE(r->read_back(b.target.image));
  for (auto [want, got] : {std::pair{&ref_a, &a}, std::pair{&ref_b, &b}}) {
    gltest::Spread d = gltest::spread(want->target.image, got->target.image);
    d.depth_over_one = gltest::depth_over_one(want->depth.image, got->depth.image);
    EXPECT_TRUE(gltest::within_gpu_tolerance(d)) << d.describe();
    EXPECT_LE(d.worst, 2) << d.describe();
  }
}

// Draws larger than a batch and than the rings as they start: a grid of 256 x 256 quads in
// one draw (12 MB of vertices), then the same grid as 256 draws of a row each.
TEST_P(PerApi, DrawsLargerThanTheRings) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  const int n = 256, size = 512;
  std::vector<Vertex> grid;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float x0 = 2.0f * i, y0 = 2.0f * j, x1 = x0 + 2, y1 = y0 + 2;
      const uint32_t c = 0xFF000000u | (uint32_t(i) << 16) | (uint32_t(j) << 8) | uint32_t((i ^ j) & 0xFF);
      for (const auto& p : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}})
        grid.push_back(vtx(p.first, p.second, c));
    }
  const State s = plain_state(size, size);
  Canvas ref_canvas(size, size), one(size, size), rows(size, size);
  auto ref = make_ref();
  ref_canvas.draw(*ref, grid, s);
  one.draw(*r, grid, s);
  for (int j = 0; j < n; ++j) {
    DrawCall c;
    c.vertices = grid.data() + static_cast<size_t>(6) * n * j;
    c.vertex_count = 6 * n;
    c.state = s;
    c.target = rows.target.image;
    c.depth = rows.depth.image;
    r->draw(c);
  }
  r->flush();
  ASSERT_FALSE(r->lost());
  for (Canvas* c : {&one, &rows}) {
    ASSERT_TRUE(r->read_back(c->target.image));
    const scene::Difference d = scene::compare_images(ref_canvas.target.image, c->target.image);
    EXPECT_EQ(d.worst, 0) << d.worst_x << "," << d.worst_y;
  }
}

// ---- Bad input ------------------------------------------------------------------------------

// A corner that is not a finite number or names no vertex drops its triangle alone; a draw
// without vertices, of a primitive it does not know, or without a target draws nothing.
TEST_P(PerApi, BadInputDropsWhatItTouchesAlone) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  const float nan = std::nanf(""), inf = INFINITY;
  std::vector<Vertex> v = {vtx(0, 0, 0xFFFF0000), vtx(10, 0, 0xFFFF0000), vtx(0, 10, 0xFFFF0000),
                           vtx(20, 0, 0xFF00FF00), vtx(30, 0, 0xFF00FF00), vtx(20, 10, 0xFF00FF00),
                           vtx(40, 0, 0xFF0000FF), vtx(50, 0, 0xFF0000FF), vtx(40, 10, 0xFF0000FF)};
  v[4].tu = nan;  // GL would draw this one
  v[8].rhw = inf;
  const std::vector<uint16_t> idx = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 99};
  Canvas ref_canvas(64, 16), c(64, 16);
  auto ref = make_ref();
  for (Canvas* k : {&ref_canvas, &c}) {
    Rasteriser& x = k == &c ? *r : *ref;
    k->clear(x, CLEAR_TARGET, {{0, 0, 64, 16}}, 0);
    k->draw(x, v, plain_state(64, 16), TRIANGLELIST, &idx);
    k->draw(x, v, plain_state(64, 16), static_cast<Primitive>(1));
    DrawCall none;
    none.vertex_count = 3;
    none.state = plain_state(64, 16);
    none.target = k->target.image;
    x.draw(none);
  }
  r->flush();
  EXPECT_FALSE(r->lost());
  ASSERT_TRUE(r->read_back(c.target.image));
  EXPECT_EQ(scene::compare_images(ref_canvas.target.image, c.target.image).worst, 0);
  EXPECT_EQ(read_colour(c.target.image, 2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(read_colour(c.target.image, 22, 2) & 0xFFFFFF, 0u);
  EXPECT_EQ(read_colour(c.target.image, 42, 2) & 0xFFFFFF, 0u);
}

// ---- Clears -----------------------------------------------------------------------------------

TEST_P(PerApi, ClearsByRectanglesAsTheReference) {
  for (Format tf : {Format::X8R8G8B8, Format::A8R8G8B8, Format::R5G6B5, Format::X1R5G5B5, Format::A4R4G4B4}) {
    for (Format df : {Format::Z16, Format::Z24X8, Format::Z24S8, Format::Z32}) {
      auto r = make_gl(GetParam());
      ASSERT_TRUE(r);
      auto ref = make_ref();
      Canvas a(50, 40, tf, df), b(50, 40, tf, df);
      for (Canvas* c : {&a, &b}) {
        Rasteriser& x = c == &a ? *ref : *r;
        c->clear(x, CLEAR_TARGET | CLEAR_ZBUFFER, {{0, 0, 50, 40}}, 0x80123456, 0.25f);
        c->clear(x, CLEAR_TARGET, {{3, 4, 20, 30}, {25, 0, 50, 10}}, 0xFFC08040);
        c->clear(x, CLEAR_ZBUFFER, {{10, 10, 45, 35}}, 0, 0.75f);
        // Rectangles past the surface are cut to it.
        c->clear(x, CLEAR_TARGET | CLEAR_ZBUFFER, {{40, 30, 90, 90}}, 0x7F0000FF, 1.0f);
      }
      b.read(*r);
      const scene::Difference d = scene::compare_images(a.target.image, b.target.image);
      EXPECT_EQ(d.worst, 0) << "target " << int(tf) << " at " << d.worst_x << "," << d.worst_y;
      // The same stored depth where it is read back as it is stored; where single precision
      // carries it (32 bits, or the ES copy of depth into colour by a draw), within a step
      // of 16 bits. The bits above the depth (X8, stencil) as they were.
      const bool exact = df == Format::Z16 || (df != Format::Z32 && GetParam() == Api::GL33);
      if (exact) EXPECT_EQ(scene::compare_depth(a.depth.image, b.depth.image), 0u) << "depth " << int(df);
      else EXPECT_EQ(gltest::depth_over_one(a.depth.image, b.depth.image), 0u) << "depth " << int(df);
      if (df == Format::Z24X8 || df == Format::Z24S8)
        for (int y = 0; y < 40; ++y)
          for (int x = 0; x < 50; ++x)
            ASSERT_EQ(load_raw(pixel_address(b.depth.image, x, y), df) >> 24, 0xFFu) << x << "," << y;
    }
  }
}

// A clear of every pixel makes its copy without reading the memory; a part of it, or the
// stencil of Z24S8 that the clear keeps, needs the memory's pixels first.
TEST_P(PerApi, AWholeClearUploadsNothing) {
  struct Case {
    const char* name;
    Format depth;
    Rect rect;
    uint64_t uploads;        // by the first clear of both
    uint64_t stale_uploads;  // by the clear of the target written on the processor
  } cases[] = {
      {"whole", Format::Z16, {0, 0, 24, 16}, 0, 0},
      {"past the edges", Format::Z24X8, {-4, -4, 90, 90}, 0, 0},
      {"a part", Format::Z16, {0, 0, 24, 15}, 2, 1},
      {"stencil kept", Format::Z24S8, {0, 0, 24, 16}, 1, 0},
  };
  for (const Case& k : cases) {
    auto r = make_gl(GetParam());
    ASSERT_TRUE(r);
    auto ref = make_ref();
    Canvas a(24, 16, Format::X8R8G8B8, k.depth), b(24, 16, Format::X8R8G8B8, k.depth);
    a.clear(*ref, CLEAR_TARGET | CLEAR_ZBUFFER, {k.rect}, 0xFF336699, 0.5f);
    b.clear(*r, CLEAR_TARGET | CLEAR_ZBUFFER, {k.rect}, 0xFF336699, 0.5f);
    EXPECT_EQ(gl::counts(*r).uploads, k.uploads) << k.name;
    b.read(*r);
    EXPECT_EQ(scene::compare_images(a.target.image, b.target.image).worst, 0) << k.name;
    EXPECT_EQ(gltest::depth_over_one(a.depth.image, b.depth.image), 0u) << k.name;
    // Written on the processor, then cleared whole again: the stale copy is not uploaded.
    const uint64_t before = gl::counts(*r).uploads;
    store_raw(pixel_address(b.target.image, 3, 3), Format::X8R8G8B8, 0x00FFFFFF);
    r->written(b.target.image);
    b.clear(*r, CLEAR_TARGET, {k.rect}, 0xFF102030);
    a.clear(*ref, CLEAR_TARGET, {k.rect}, 0xFF102030);
    EXPECT_EQ(gl::counts(*r).uploads - before, k.stale_uploads) << k.name;
    b.read(*r);
    EXPECT_EQ(scene::compare_images(a.target.image, b.target.image).worst, 0) << k.name;
  }
}

// ---- Read-backs and residency ----------------------------------------------------------------

TEST_P(PerApi, ReadBackBringsHomeTheDrawnPictureAndCountsOnce) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->keeps_copies());
  Canvas c(40, 30);
  const std::vector<uint8_t> before = c.target.bytes;
  c.clear(*r, CLEAR_TARGET | CLEAR_ZBUFFER, {{0, 0, 40, 30}}, 0xFF204060, 0.5f);
  State s = plain_state(40, 30);
  s.zenable = true;
  c.draw(*r, {vtx(0, 0, 0xFFFF8000, 0.25f), vtx(40, 0, 0xFFFF8000, 0.25f), vtx(0, 30, 0xFFFF8000, 0.25f)}, s);
  r->submit();
  // Draws land in the GPU's copy only.
  EXPECT_TRUE(c.target.bytes == before);
  const uint64_t count = gl::read_back_count();
  ASSERT_TRUE(r->read_back(c.target.image));
  EXPECT_EQ(gl::read_back_count(), count + 1);
  EXPECT_EQ(read_colour(c.target.image, 2, 2) & 0xFFFFFF, 0xFF8000u);
  EXPECT_EQ(read_colour(c.target.image, 38, 28) & 0xFFFFFF, 0x204060u);
  ASSERT_TRUE(r->read_back(c.depth.image));
  EXPECT_EQ(gl::read_back_count(), count + 2);
  EXPECT_EQ(load_raw(pixel_address(c.depth.image, 2, 2), Format::Z16), encode_depth(Format::Z16, 0.25));
  EXPECT_EQ(load_raw(pixel_address(c.depth.image, 38, 28), Format::Z16), encode_depth(Format::Z16, 0.5));
  // A surface the rasteriser has no copy of is not read, nor counted.
  scene::Surface other = scene::make_surface(8, 8, Format::X8R8G8B8);
  EXPECT_FALSE(r->read_back(other.image));
  // Nor one whose pixels were written since: they are the newest.
  r->written(c.target.image);
  EXPECT_FALSE(r->read_back(c.target.image));
  EXPECT_EQ(gl::read_back_count(), count + 2);
}

TEST_P(PerApi, ATextureWrittenAfterADrawIsSampledWithItsNewPixels) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  scene::Surface tex = scene::make_surface(4, 4, Format::X8R8G8B8);
  auto fill = [&](uint32_t colour) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) store_raw(pixel_address(tex.image, x, y), Format::X8R8G8B8, colour);
  };
  State s = plain_state(16, 8);
  s.stages[0].colorarg1 = TA_TEXTURE;
  s.stages[0].texture = tex.image;
  Canvas c(16, 8);
  auto quad = [&](float x0) {
    return std::vector<Vertex>{vtx(x0, 0, ~0u, 0.5f, 1, 0, 0), vtx(x0 + 8, 0, ~0u, 0.5f, 1, 1, 0),
                               vtx(x0, 8, ~0u, 0.5f, 1, 0, 1), vtx(x0 + 8, 0, ~0u, 0.5f, 1, 1, 0),
                               vtx(x0 + 8, 8, ~0u, 0.5f, 1, 1, 1), vtx(x0, 8, ~0u, 0.5f, 1, 0, 1)};
  };
  fill(0x00FF0000);
  c.draw(*r, quad(0), s);
  // Written after the first draw, before the second: each draw sees its own pixels.
  fill(0x0000FF00);
  r->written(tex.image);
  c.draw(*r, quad(8), s);
  r->flush();
  ASSERT_TRUE(r->read_back(c.target.image));
  EXPECT_EQ(read_colour(c.target.image, 3, 3) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(read_colour(c.target.image, 11, 3) & 0xFFFFFF, 0x00FF00u);
  // Forgotten, the memory is taken as new at its next use.
  r->forget(tex.image);
  fill(0x000000FF);
  c.draw(*r, quad(0), s);
  r->flush();
  ASSERT_TRUE(r->read_back(c.target.image));
  EXPECT_EQ(read_colour(c.target.image, 3, 3) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(read_colour(c.target.image, 11, 3) & 0xFFFFFF, 0x00FF00u);
}

TEST_P(PerApi, ATargetWrittenOnTheProcessorIsDrawnOverFromItsNewPixels) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  Canvas c(16, 8);
  c.clear(*r, CLEAR_TARGET, {{0, 0, 16, 8}}, 0xFF102030);
  r->flush();
  ASSERT_TRUE(r->read_back(c.target.image));
  // The processor writes a pixel (a Lock), then the GPU draws over half the target.
  store_raw(pixel_address(c.target.image, 12, 4), Format::X8R8G8B8, 0x00ABCDEF);
  r->written(c.target.image);
  c.draw(*r, {vtx(0, 0, 0xFFFFFFFF), vtx(8, 0, 0xFFFFFFFF), vtx(0, 8, 0xFFFFFFFF), vtx(8, 0, 0xFFFFFFFF),
              vtx(8, 8, 0xFFFFFFFF), vtx(0, 8, 0xFFFFFFFF)},
         plain_state(16, 8));
  r->flush();
  ASSERT_TRUE(r->read_back(c.target.image));
  EXPECT_EQ(read_colour(c.target.image, 12, 4) & 0xFFFFFF, 0xABCDEFu);
  EXPECT_EQ(read_colour(c.target.image, 13, 4) & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(read_colour(c.target.image, 3, 4) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_P(PerApi, BlitsBetweenItsOwnCopies) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  Canvas a(32, 16), b(32, 16);
  a.clear(*r, CLEAR_TARGET, {{0, 0, 16, 16}}, 0xFFFF0000);
  a.clear(*r, CLEAR_TARGET, {{16, 0, 32, 16}}, 0xFF0000FF);
  b.clear(*r, CLEAR_TARGET, {{0, 0, 32, 16}}, 0xFF00FF00);
  // Stretched twice across, point-sampled: a's left half fills b's left 16 columns... of 8 rows.
  ASSERT_TRUE(r->blit(b.target.image, Rect{0, 0, 32, 8}, a.target.image, Rect{8, 0, 24, 16}));
  r->flush();
  ASSERT_TRUE(r->read_back(b.target.image));
  EXPECT_EQ(read_colour(b.target.image, 2, 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(read_colour(b.target.image, 30, 6) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(read_colour(b.target.image, 5, 12) & 0xFFFFFF, 0x00FF00u);
  // Between formats by a draw; not from a surface it has no copy of.
  Canvas other(32, 16, Format::R5G6B5);
  other.clear(*r, CLEAR_TARGET, {{0, 0, 32, 16}}, 0);
  EXPECT_TRUE(r->blit(other.target.image, Rect{0, 0, 8, 8}, a.target.image, Rect{0, 0, 8, 8}));
  r->flush();
  ASSERT_TRUE(r->read_back(other.target.image));
  EXPECT_EQ(load_raw(pixel_address(other.target.image, 7, 7), Format::R5G6B5), 0xF800u);
  EXPECT_EQ(load_raw(pixel_address(other.target.image, 8, 8), Format::R5G6B5), 0u);
  scene::Surface none = scene::make_surface(32, 16, Format::X8R8G8B8);
  EXPECT_FALSE(r->blit(b.target.image, Rect{0, 0, 8, 8}, none.image, Rect{0, 0, 8, 8}));
  // Within one surface, apart and overlapping: as if the source were copied first.
  ASSERT_TRUE(r->blit(a.target.image, Rect{0, 8, 8, 16}, a.target.image, Rect{24, 0, 32, 8}));
  ASSERT_TRUE(r->blit(a.target.image, Rect{12, 0, 28, 8}, a.target.image, Rect{8, 0, 24, 8}));
  r->flush();
  ASSERT_TRUE(r->read_back(a.target.image));
  EXPECT_EQ(read_colour(a.target.image, 3, 12) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(read_colour(a.target.image, 3, 3) & 0xFFFFFF, 0xFF0000u);
  for (int x = 12; x < 28; ++x)
    EXPECT_EQ(read_colour(a.target.image, x, 3) & 0xFFFFFF, x < 20 ? 0xFF0000u : 0x0000FFu) << x;
  EXPECT_EQ(read_colour(a.target.image, 29, 3) & 0xFFFFFF, 0x0000FFu);
}

// Converting and stretching blits give the bytes the processor's blit gives: source texels
// picked by whole-pixel arithmetic, channels widened by bit replication, narrowed to the
// destination's top bits.
TEST_P(PerApi, ConvertingAndStretchingBlitsAsTheProcessor) {
  auto r = make_gl(GetParam());
  ASSERT_TRUE(r);
  struct BlitCase {
    Format src, dst;
    Rect sr, dr;
  };
  const BlitCase cases[] = {
      {Format::R5G6B5, Format::X8R8G8B8, {0, 0, 40, 30}, {0, 0, 40, 30}},
      {Format::X8R8G8B8, Format::R5G6B5, {3, 2, 40, 30}, {0, 0, 37, 28}},
      {Format::A1R5G5B5, Format::A4R4G4B4, {0, 0, 40, 30}, {5, 5, 45, 35}},
      {Format::A4R4G4B4, Format::A8R8G8B8, {0, 0, 40, 30}, {0, 0, 40, 30}},
      {Format::A8R8G8B8, Format::X1R5G5B5, {0, 0, 40, 30}, {1, 1, 41, 31}},
      {Format::X8R8G8B8, Format::X8R8G8B8, {0, 0, 40, 30}, {0, 0, 60, 45}},
      {Format::R5G6B5, Format::R5G6B5, {1, 1, 40, 30}, {2, 3, 15, 13}},
      {Format::X1R5G5B5, Format::R5G6B5, {0, 0, 7, 5}, {0, 0, 64, 48}},
  };
  Rng rng(5);
  for (const BlitCase& bc : cases) {
    scene::Surface src = scene::make_surface(40, 30, bc.src, 4), dst = scene::make_surface(64, 48, bc.dst, 6);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) store_raw(pixel_address(src.image, x, y), bc.src, rng.next());
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) store_raw(pixel_address(dst.image, x, y), bc.dst, rng.next());
    // Both on the GPU: each sampled once by a draw that covers nothing.
    Canvas scratch(4, 4);
    for (const Image* img : {&src.image, &dst.image}) {
      State s = plain_state(4, 4);
      s.stages[0].colorarg1 = TA_TEXTURE;
      s.stages[0].texture = *img;
      scratch.draw(*r, {vtx(0, 0, ~0u), vtx(4, 0, ~0u), vtx(0, 4, ~0u)}, s);
    }
    std::vector<uint8_t> expected = dst.bytes;
    const Image want{expected.data(), dst.image.pitch, 64, 48, bc.dst};
    const int64_t sw = bc.sr.x2 - bc.sr.x1, sh = bc.sr.y2 - bc.sr.y1, dw = bc.dr.x2 - bc.dr.x1, dh = bc.dr.y2 - bc.dr.y1;
    for (int y = bc.dr.y1; y < bc.dr.y2; ++y)
      for (int x = bc.dr.x1; x < bc.dr.x2; ++x) {
        const int64_t sx = bc.sr.x1 + ((2 * (x - bc.dr.x1) + 1) * sw) / (2 * dw);
        const int64_t sy = bc.sr.y1 + ((2 * (y - bc.dr.y1) + 1) * sh) / (2 * dh);
        const uint32_t raw = load_raw(pixel_address(src.image, int(sx), int(sy)), bc.src);
        store_raw(pixel_address(want, x, y), bc.dst, bc.src == bc.dst ? raw : encode(bc.dst, decode(bc.src, raw)));
      }
    ASSERT_TRUE(r->blit(dst.image, bc.dr, src.image, bc.sr));
    r->flush();
    ASSERT_TRUE(r->read_back(dst.image));
    // Unused bits (X) are read back zero, as the processor writes them: compared by channel.
    const scene::Difference d = scene::compare_images(want, dst.image);
    EXPECT_EQ(d.worst, 0) << int(bc.src) << " -> " << int(bc.dst) << " at " << d.worst_x << "," << d.worst_y;
    r->forget(src.image);
    r->forget(dst.image);
    scratch.release(*r);
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, PerApi, ::testing::Values(Api::GL33, Api::GLES30),
                         [](const auto& info) { return std::string(api_name(info.param)); });

}  // namespace
