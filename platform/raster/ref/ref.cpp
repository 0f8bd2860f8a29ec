// The reference rasteriser: draws each call at once, one pixel at a time, every rule spelt out.
// Pixel centres are at integer coordinates; which pixels a triangle covers is the shared
// set-up's (../setup.h: the top-left rule on positions snapped to 1/16 pixel). sz and rhw
// interpolate linearly in screen space, texture coordinates and colours perspective-correctly
// through rhw (screen-linearly when a vertex has rhw <= 0).
//
// Draws: triangle lists, strips and fans of screen-space vertices, indexed or not; culling;
// flat and Gouraud shading; clipping to 0 <= z <= 1 and the viewport when asked.
// Pixels: stages 0 and 1 (every operation up to BLENDCURRENTALPHA), point and bilinear
// textures with wrap, mirror, clamp and border, specular add, table fog (or the specular
// alpha when no table mode is set), alpha test, depth test and write, every blend factor.
// Targets: 565, X555, 1555, 4444, X888, 8888; depth: Z16, Z24X8, Z24S8 (stencil kept), Z32.
// Not done: mipmaps, stencil tests, dithering, vertex fog, wireframe and point fill.
// A vertex that is not a finite number drops its triangle.
#include <cmath>
#include <vector>

#include "platform/raster/pixel.h"
#include "platform/raster/raster.h"
#include "platform/raster/ref/blend.h"
#include "platform/raster/ref/combine.h"
#include "platform/raster/ref/fog.h"
#include "platform/raster/ref/texture.h"
#include "platform/raster/ref/triangle.h"
#include "platform/raster/setup.h"

namespace raster::ref {

namespace {

using setup::Box;

// Everything a pixel of one draw needs besides its own position.
struct DrawContext {
  const State* state;
  Image target;
  Image depth;
  bool depth_test;      // ZENABLE with a depth buffer
  Box scissor;
};

// One triangle after clipping and snapping, ready to be scanned.
struct SetupTriangle {
  SetupVertex v[3];
  double area;          // of the snapped triangle, in 1/256 pixel^2
  double fx[3], fy[3];  // snapped positions in pixels
  // Flat shading takes both colours from the triangle's first vertex.
  bool flat;
  double flat_diffuse[4], flat_specular[4];
};

// Barycentric weights of any screen point, inside the triangle or not.
void weights(const SetupTriangle& t, double px, double py, double l[3]) {
  const double scale = 1 << (2 * setup::SUBPIXEL_BITS);
  auto e = [&](int a, int b) {
    return (t.fx[b] - t.fx[a]) * (py - t.fy[a]) - (t.fy[b] - t.fy[a]) * (px - t.fx[a]);
  };
  l[0] = e(1, 2) * scale / t.area;
  l[1] = e(2, 0) * scale / t.area;
  l[2] = 1.0 - l[0] - l[1];
}

// The values the pixel pipeline reads at one point.
struct Interpolated {
  double z, rhw;
  double a[A_COUNT];
};

Interpolated interpolate(const SetupTriangle& t, const double l[3]) {
  Interpolated r;
  r.z = l[0] * t.v[0].z + l[1] * t.v[1].z + l[2] * t.v[2].z;
  r.rhw = l[0] * t.v[0].rhw + l[1] * t.v[1].rhw + l[2] * t.v[2].rhw;
  const double q = l[0] * t.v[0].q() + l[1] * t.v[1].q() + l[2] * t.v[2].q();
  for (int k = 0; k < A_COUNT; ++k)
    r.a[k] = (l[0] * t.v[0].a[k] + l[1] * t.v[1].a[k] + l[2] * t.v[2].a[k]) / q;
  return r;
}

// True when a texture's texels are larger on screen than one pixel's footprint is small:
// the footprint is measured from the coordinates at the next pixel right and below.
bool minified(const SetupTriangle& t, const Stage& stage, double px, double py, const Interpolated& at) {
  double l[3];
  weights(t, px + 1, py, l);
  const Interpolated right = interpolate(t, l);
  weights(t, px, py + 1, l);
  const Interpolated below = interpolate(t, l);
  const double w = stage.texture.width, h = stage.texture.height;
  const double dx = std::hypot((right.a[A_U] - at.a[A_U]) * w, (right.a[A_V] - at.a[A_V]) * h);
  const double dy = std::hypot((below.a[A_U] - at.a[A_U]) * w, (below.a[A_V] - at.a[A_V]) * h);
  return std::max(dx, dy) > 1.0;
}

// The pixel pipeline, in Direct3D's order: texture stages, specular, fog, alpha test,
// depth test and write, blending, colour write.
void shade_pixel(const DrawContext& dc, const SetupTriangle& t, int x, int y, const double l[3]) {
  const State& st = *dc.state;
  const Interpolated in = interpolate(t, l);

  StageInputs si;
  const double* d = t.flat ? t.flat_diffuse : &in.a[A_DR];
  const double* s = t.flat ? t.flat_specular : &in.a[A_SR];
  si.diffuse = {d[0], d[1], d[2], d[3]};
  si.specular = {s[0], s[1], s[2], s[3]};
  for (int i = 0; i < MAX_STAGES; ++i) {
    const Stage& stage = st.stages[i];
    si.has_texture[i] = has_texture(stage);
    if (!si.has_texture[i]) continue;
    const bool minify = stage.minfilter != stage.magfilter && minified(t, stage, x, y, in);
    si.texel[i] = sample_texture(stage, in.a[A_U], in.a[A_V], minify);
  }
  Colour c = combine_stages(st, si);

  if (st.specularenable) {
    c.r = saturate(c.r + si.specular.r);
    c.g = saturate(c.g + si.specular.g);
    c.b = saturate(c.b + si.specular.b);
  }

  if (st.fogenable) {
    double f;
    if (st.fogtablemode != FOG_NONE) {
      const double depth = st.fog_on_w ? 1.0 / in.rhw : in.z;
      f = raster::fog_factor(st.fogtablemode, depth, st.fogstart, st.fogend, st.fogdensity);
    } else {
      // No table mode: the vertices' own fog, carried in the specular alpha, interpolated
      // even under flat shading.
      f = saturate(in.a[A_SA]);
    }
    c = apply_fog(c, f, st.fogcolor);
  }

  if (st.alphatestenable) {
    const uint32_t alpha = static_cast<uint32_t>(saturate(c.a) * 255.0 + 0.5);
    if (!compare(st.alphafunc, alpha, st.alpharef & 0xFF)) return;
  }

  if (dc.depth_test) {
    uint8_t* p = pixel_address(dc.depth, x, y);
    const uint32_t max = depth_max(dc.depth.format);
    const uint32_t stored = load_raw(p, dc.depth.format) & max;
    const uint32_t incoming = encode_depth(dc.depth.format, in.z);
    if (!compare(st.zfunc, incoming, stored)) return;
    if (st.zwriteenable) write_depth(dc.depth, x, y, in.z);
  }

  uint8_t* p = pixel_address(dc.target, x, y);
  if (st.alphablendenable) {
    double argb[4];
    decode_unit(dc.target.format, load_raw(p, dc.target.format), argb);
    c = blend(c, Colour{argb[1], argb[2], argb[3], argb[0]}, st.srcblend, st.destblend);
  }
  const double out[4] = {c.a, c.r, c.g, c.b};
  store_raw(p, dc.target.format, encode_unit(dc.target.format, out));
}

// Every pixel centre the snapped triangle covers, in rows.
void scan_triangle(const DrawContext& dc, const SetupVertex& a, const SetupVertex& b, const SetupVertex& c,
                   const setup::SnappedTriangle& s, const SetupTriangle& flat_source) {
  SetupTriangle t = flat_source;
  t.v[0] = a;
  t.v[1] = b;
  t.v[2] = c;
  t.area = static_cast<double>(s.area);
  const double one = setup::SUBPIXEL;
  for (int i = 0; i < 3; ++i) {
    t.fx[i] = s.X[i] / one;
    t.fy[i] = s.Y[i] / one;
  }
  for (int y = s.box.y0; y < s.box.y1; ++y) {
    for (int x = s.box.x0; x < s.box.x1; ++x) {
      if (!s.edge[0].covers(x, y) || !s.edge[1].covers(x, y) || !s.edge[2].covers(x, y)) continue;
      const double l[3] = {s.edge[0].value(x, y) / t.area, s.edge[1].value(x, y) / t.area,
                           s.edge[2].value(x, y) / t.area};
      shade_pixel(dc, t, x, y, l);
    }
  }
}

class RefRasteriser final : public Rasteriser {
 public:
  void draw(const DrawCall& call) override;
  void clear(const ClearCall& call) override;
  void flush() override {}  // draws are finished before draw() returns
};

void RefRasteriser::draw(const DrawCall& call) {
  if (!setup::drawable(call)) return;
  const State& st = call.state;
  const DrawContext dc{&st, call.target, call.depth, setup::depth_tested(st, call.depth),
                       setup::scissor(st, call.target, call.depth)};
  if (dc.scissor.empty()) return;

  const uint32_t count = setup::triangles(call.primitive, call.indices ? call.index_count : call.vertex_count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t slot[3];
    if (!setup::corners(call.primitive, i, call.indices, 0, call.vertex_count, call.vertex_count, slot)) continue;
    const Vertex* v[3] = {&call.vertices[slot[0]], &call.vertices[slot[1]], &call.vertices[slot[2]]};
    SetupVertex sv[3];
    if (!make_vertices(v, sv)) continue;

    SetupTriangle flat{};
    flat.flat = st.shademode == SHADE_FLAT;
    for (int k = 0; k < 4; ++k) {
      flat.flat_diffuse[k] = sv[0].a[A_DR + k] / sv[0].q();
      flat.flat_specular[k] = sv[0].a[A_SR + k] / sv[0].q();
    }
    setup::triangle(sv[0], sv[1], sv[2], st, dc.scissor,
                    [&](const SetupVertex& a, const SetupVertex& b, const SetupVertex& c,
                        const setup::SnappedTriangle& s) { scan_triangle(dc, a, b, c, s, flat); });
  }
}

void RefRasteriser::clear(const ClearCall& call) {
  const bool colour = setup::clears_colour(call);
  const bool depth = setup::clears_depth(call);
  if (call.rects == nullptr) return;
  const uint32_t raw = colour ? encode_rounded(call.target.format, call.color) : 0;
  for (uint32_t i = 0; i < call.rect_count; ++i) {
    const Rect& r = call.rects[i];
    if (colour) {
      const Box b = setup::intersect({r.x1, r.y1, r.x2, r.y2}, {0, 0, call.target.width, call.target.height});
      for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) store_raw(pixel_address(call.target, x, y), call.target.format, raw);
    }
    if (depth) {
      const Box b = setup::intersect({r.x1, r.y1, r.x2, r.y2}, {0, 0, call.depth.width, call.depth.height});
      for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) write_depth(call.depth, x, y, call.z);
    }
  }
}

}  // namespace

}  // namespace raster::ref

namespace raster {

std::unique_ptr<Rasteriser> make_ref() { return std::make_unique<ref::RefRasteriser>(); }

}  // namespace raster
