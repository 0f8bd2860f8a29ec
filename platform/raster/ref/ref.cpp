// The reference rasteriser: draws each call at once, one pixel at a time, every rule spelt out.
// Pixel centres are at integer coordinates; coverage follows the top-left rule on positions
// snapped to 1/16 pixel; sz and rhw interpolate linearly in screen space, texture coordinates
// and colours perspective-correctly through rhw (screen-linearly when a vertex has rhw <= 0).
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

namespace raster::ref {

namespace {

bool usable(const Image& img) {
  const int bpp = bytes_per_pixel(img.format);
  return img.pixels != nullptr && img.width > 0 && img.height > 0 && bpp > 0 &&
         std::abs(static_cast<int64_t>(img.pitch)) >= static_cast<int64_t>(img.width) * bpp;
}

// Pixels a draw may touch: [x0, x1) x [y0, y1).
struct Bounds {
  int x0, y0, x1, y1;
};

Bounds intersect(Bounds a, Bounds b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Everything a pixel of one draw needs besides its own position.
struct DrawContext {
  const State* state;
  Image target;
  Image depth;
  bool depth_test;      // ZENABLE with a depth buffer
  Bounds scissor;
};

// One triangle after clipping and snapping, ready to be scanned.
struct SetupTriangle {
  SetupVertex v[3];
  Edge edge[3];         // edge[i] is opposite vertex i
  double area;          // of the snapped triangle, in 1/256 pixel^2
  double fx[3], fy[3];  // snapped positions in pixels
  // Flat shading takes both colours from the triangle's first vertex.
  bool flat;
  double flat_diffuse[4], flat_specular[4];
};

// Barycentric weights of any screen point, inside the triangle or not.
void weights(const SetupTriangle& t, double px, double py, double l[3]) {
  const double scale = 1 << (2 * SUBPIXEL_BITS);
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
  const double q = l[0] * t.v[0].q + l[1] * t.v[1].q + l[2] * t.v[2].q;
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
      f = fog_factor(st.fogtablemode, depth, st.fogstart, st.fogend, st.fogdensity);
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

// `clockwise`: the winding of the triangle as given, before clipping and snapping.
void scan_triangle(const DrawContext& dc, const SetupVertex& a, const SetupVertex& b,
                   const SetupVertex& c, const SetupTriangle& flat_source, bool clockwise) {
  SetupTriangle t = flat_source;
  t.v[0] = a;
  t.v[1] = b;
  t.v[2] = c;
  const double one = 1 << SUBPIXEL_BITS;
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = std::llround(t.v[i].x * one);
    Y[i] = std::llround(t.v[i].y * one);
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  // A sliver that snapping turned over covers nothing of its own; drawing it reversed would
  // cover its neighbours' pixels a second time.
  if (area == 0 || (area > 0) != clockwise) return;
  if (area < 0) {
    // Culling has been decided; scan every triangle clockwise.
    std::swap(t.v[1], t.v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    area = -area;
  }
  t.area = static_cast<double>(area);
  for (int i = 0; i < 3; ++i) {
    t.fx[i] = X[i] / one;
    t.fy[i] = Y[i] / one;
  }
  t.edge[0] = make_edge(X[1], Y[1], X[2], Y[2]);
  t.edge[1] = make_edge(X[2], Y[2], X[0], Y[0]);
  t.edge[2] = make_edge(X[0], Y[0], X[1], Y[1]);

  // Pixel centres inside the snapped bounding box, then the scissor.
  const int64_t minx = std::min({X[0], X[1], X[2]}), maxx = std::max({X[0], X[1], X[2]});
  const int64_t miny = std::min({Y[0], Y[1], Y[2]}), maxy = std::max({Y[0], Y[1], Y[2]});
  auto ceil_px = [](int64_t v) { return static_cast<int>(-((-v) >> SUBPIXEL_BITS)); };
  auto floor_px = [](int64_t v) { return static_cast<int>(v >> SUBPIXEL_BITS); };
  const Bounds box = intersect({ceil_px(minx), ceil_px(miny), floor_px(maxx) + 1, floor_px(maxy) + 1},
                               dc.scissor);

  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      const int64_t px = static_cast<int64_t>(x) << SUBPIXEL_BITS;
      const int64_t py = static_cast<int64_t>(y) << SUBPIXEL_BITS;
      if (!t.edge[0].covers(px, py) || !t.edge[1].covers(px, py) || !t.edge[2].covers(px, py))
        continue;
      const double l[3] = {t.edge[0].value(px, py) / t.area, t.edge[1].value(px, py) / t.area,
                           t.edge[2].value(px, py) / t.area};
      shade_pixel(dc, t, x, y, l);
    }
  }
}

bool culled(uint32_t cullmode, double area) {
  if (area == 0) return true;
  if (cullmode == CULL_CCW) return area < 0;  // counter-clockwise on screen
  if (cullmode == CULL_CW) return area > 0;
  return false;
}

class RefRasteriser final : public Rasteriser {
 public:
  void draw(const DrawCall& call) override;
  void clear(const ClearCall& call) override;
  void flush() override {}  // draws are finished before draw() returns
};

void RefRasteriser::draw(const DrawCall& call) {
  if (!usable(call.target) || !is_colour_format(call.target.format)) return;
  if (call.vertices == nullptr) return;
  const State& st = call.state;

  DrawContext dc{&st, call.target, call.depth, false, {0, 0, call.target.width, call.target.height}};
  if (st.zenable && usable(call.depth) && is_depth_format(call.depth.format)) {
    dc.depth_test = true;
    dc.scissor = intersect(dc.scissor, {0, 0, call.depth.width, call.depth.height});
  }
  if (st.clip) {
    const Viewport& vp = st.viewport;
    dc.scissor = intersect(dc.scissor, {vp.x, vp.y, vp.x + vp.width, vp.y + vp.height});
  }
  if (dc.scissor.x0 >= dc.scissor.x1 || dc.scissor.y0 >= dc.scissor.y1) return;

  const uint32_t stream = call.indices ? call.index_count : call.vertex_count;
  const uint32_t count = triangle_count(call.primitive, stream);
  std::vector<SetupVertex> poly;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t pos[3];
    triangle_at(call.primitive, i, pos);
    const Vertex* v[3];
    bool valid = true;
    for (int k = 0; k < 3; ++k) {
      const uint32_t index = call.indices ? call.indices[pos[k]] : pos[k];
      if (index >= call.vertex_count) { valid = false; break; }
      v[k] = &call.vertices[index];
    }
    SetupVertex sv[3];
    if (!valid || !make_vertices(v, sv)) continue;
    const double area = signed_area(sv[0], sv[1], sv[2]);
    if (culled(st.cullmode, area)) continue;

    SetupTriangle flat{};
    flat.flat = st.shademode == SHADE_FLAT;
    for (int k = 0; k < 4; ++k) {
      flat.flat_diffuse[k] = sv[0].a[A_DR + k] / sv[0].q;
      flat.flat_specular[k] = sv[0].a[A_SR + k] / sv[0].q;
    }

    poly.assign(sv, sv + 3);
    if (st.clip) clip_depth(poly);
    clip_guard_band(poly);
    for (size_t k = 1; k + 1 < poly.size(); ++k) scan_triangle(dc, poly[0], poly[k], poly[k + 1], flat, area > 0);
  }
}

void RefRasteriser::clear(const ClearCall& call) {
  const bool colour = (call.flags & CLEAR_TARGET) && usable(call.target) &&
                      is_colour_format(call.target.format);
  const bool depth = (call.flags & CLEAR_ZBUFFER) && usable(call.depth) &&
                     is_depth_format(call.depth.format);
  if (call.rects == nullptr) return;
  const uint32_t raw = colour ? encode_rounded(call.target.format, call.color) : 0;
  for (uint32_t i = 0; i < call.rect_count; ++i) {
    const Rect& r = call.rects[i];
    if (colour) {
      const Bounds b = intersect({r.x1, r.y1, r.x2, r.y2}, {0, 0, call.target.width, call.target.height});
      for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) store_raw(pixel_address(call.target, x, y), call.target.format, raw);
    }
    if (depth) {
      const Bounds b = intersect({r.x1, r.y1, r.x2, r.y2}, {0, 0, call.depth.width, call.depth.height});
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
