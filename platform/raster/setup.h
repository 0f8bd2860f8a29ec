// Triangle set-up, shared by both rasterisers: which triangles a draw holds, which of them
// are drawn, and the pixels each one covers. Every coverage rule lives here once: the
// primitive walk, validation, culling, clipping to the depth range and the guard band,
// snapping, the sliver rule, one winding, the edges with the top-left rule and the scissored
// bounding box. What comes out is a SnappedTriangle; the reference scans it pixel by pixel,
// the fast rasteriser turns it into attribute planes and bins it into tiles.
//
// The two keep vertices of their own (the attributes they carry differ); a vertex type V
// used here has double x, y, z, rhw, an array `a` of doubles interpolated with them, and
// int64_t X, Y, the snapped position snap_vertex() sets.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "platform/raster/pixel.h"
#include "platform/raster/raster.h"

namespace raster::setup {

// Positions snap to 1/16 pixel. Within the guard band of 2^24 pixels a snapped coordinate
// needs 29 bits and an edge product of two differences 60, so edge values fit 64 bits with
// room to spare.
constexpr int SUBPIXEL_BITS = 4;
constexpr int SUBPIXEL = 1 << SUBPIXEL_BITS;
constexpr double GUARD_BAND = 16777216.0;  // 2^24

// A triangle clipped by six planes has at most nine corners.
constexpr int MAX_POLY = 12;

// An image a rasteriser may read or write: pixels, a size, a known format and a pitch that
// holds a row.
inline bool usable(const Image& img) {
  const int bpp = bytes_per_pixel(img.format);
  return img.pixels != nullptr && img.width > 0 && img.height > 0 && bpp > 0 &&
         std::abs(static_cast<int64_t>(img.pitch)) >= static_cast<int64_t>(img.width) * bpp;
}

// Pixels [x0, x1) x [y0, y1).
struct Box {
  int32_t x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

inline Box intersect(Box a, Box b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Whether a draw has a target at all; one that has not draws nothing.
inline bool drawable(const DrawCall& call) {
  return usable(call.target) && is_colour_format(call.target.format) && call.vertices != nullptr;
}

// ZENABLE with a depth buffer that can be tested against.
inline bool depth_tested(const State& s, const Image& depth) {
  return s.zenable && usable(depth) && is_depth_format(depth.format);
}

// The pixels a draw may touch: the target, the depth buffer when it is tested, and the
// viewport unless the draw asked not to be clipped.
inline Box scissor(const State& s, const Image& target, const Image& depth) {
  Box b{0, 0, target.width, target.height};
  if (depth_tested(s, depth)) b = intersect(b, {0, 0, depth.width, depth.height});
  if (s.clip) {
    const Viewport& vp = s.viewport;
    b.x0 = std::max(b.x0, vp.x);
    b.y0 = std::max(b.y0, vp.y);
    b.x1 = static_cast<int32_t>(std::min<int64_t>(b.x1, static_cast<int64_t>(vp.x) + vp.width));
    b.y1 = static_cast<int32_t>(std::min<int64_t>(b.y1, static_cast<int64_t>(vp.y) + vp.height));
  }
  return b;
}

// What a clear may write: the target when asked and drawable, the depth buffer likewise.
inline bool clears_colour(const ClearCall& c) {
  return (c.flags & CLEAR_TARGET) && usable(c.target) && is_colour_format(c.target.format);
}
inline bool clears_depth(const ClearCall& c) {
  return (c.flags & CLEAR_ZBUFFER) && usable(c.depth) && is_depth_format(c.depth.format);
}

// The triangles a draw of `stream` vertices or indices holds; none for a primitive other
// than a list, a strip or a fan.
inline uint32_t triangles(Primitive p, uint32_t stream) {
  if (p != TRIANGLELIST && p != TRIANGLESTRIP && p != TRIANGLEFAN) return 0;
  return triangle_count(p, stream);
}

// The vertex slots of triangle i of a primitive. Indices, when given, name vertices
// n < bound, found at slot n - base among `count` slots; false when a corner names none, which
// drops the triangle alone.
inline bool corners(Primitive p, uint32_t i, const uint16_t* indices, uint32_t base, uint32_t bound,
                    uint32_t count, uint32_t out[3]) {
  triangle_at(p, i, out);
  for (int k = 0; k < 3; ++k) {
    uint32_t n = out[k];
    if (indices) {
      n = indices[n];
      if (n >= bound) return false;
      n -= base;
    }
    if (n >= count) return false;
    out[k] = n;
  }
  return true;
}

// A vertex whose position, depth, rhw or texture coordinates are not finite numbers drops
// every triangle it is a corner of.
inline bool finite(const Vertex& v) {
  return std::isfinite(v.sx) && std::isfinite(v.sy) && std::isfinite(v.sz) && std::isfinite(v.rhw) &&
         std::isfinite(v.tu) && std::isfinite(v.tv);
}

// Attributes interpolate perspective-correctly through rhw when all three corners have a
// positive one; otherwise 1/rhw means nothing and the whole triangle interpolates in screen
// space.
inline bool perspective(const Vertex& v) { return v.rhw > 0.0f; }

// Half away from zero, as llround, for snapped coordinates (well inside 2^52).
inline int64_t snap(double x) {
  const int64_t i = static_cast<int64_t>(x);
  const double f = x - static_cast<double>(i);  // exact: a double's fraction is a double
  // Without branches: which way a vertex rounds is as good as random.
  return i + (f >= 0.5) - (f <= -0.5);
}

template <typename V>
inline void snap_vertex(V& v) {
  v.X = snap(v.x * SUBPIXEL);
  v.Y = snap(v.y * SUBPIXEL);
}

// Twice the signed screen area before snapping: positive when the triangle runs clockwise
// on screen (y down). Culling is decided on it.
template <typename V>
inline double signed_area(const V& a, const V& b, const V& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// D3DCULL_CCW culls what runs counter-clockwise on screen; a triangle of no area is never
// drawn.
inline bool culled(uint32_t cullmode, double area) {
  if (area == 0) return true;
  if (cullmode == CULL_CCW) return area < 0;
  if (cullmode == CULL_CW) return area > 0;
  return false;
}

template <typename V>
inline V lerp(const V& a, const V& b, double t) {
  V r;
  r.x = a.x + t * (b.x - a.x);
  r.y = a.y + t * (b.y - a.y);
  r.z = a.z + t * (b.z - a.z);
  r.rhw = a.rhw + t * (b.rhw - a.rhw);
  for (size_t k = 0; k < std::size(a.a); ++k) r.a[k] = a.a[k] + t * (b.a[k] - a.a[k]);
  return r;
}

// Keeps the part of the polygon where sign * (v.*field - plane) >= 0 (Sutherland-Hodgman).
// Every field is linear in screen space, so one interpolation serves them all.
template <typename V>
inline int clip_plane(const V* in, int n, V* out, double V::*field, double plane, double sign) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const V& a = in[i];
    const V& b = in[(i + 1) % n];
    const double da = sign * (a.*field - plane), db = sign * (b.*field - plane);
    if (da >= 0) out[m++] = a;
    // Always step from the inside vertex: the crossing is then exact to its own scale, and
    // the same for both triangles that share the edge.
    if (da >= 0 && db < 0) out[m++] = lerp(a, b, da / (da - db));
    if (da < 0 && db >= 0) out[m++] = lerp(b, a, db / (db - da));
  }
  return m;
}

// What the top-left rule takes off an edge's constant: a centre exactly on an edge that is
// neither a top nor a left one then lies outside it.
constexpr int64_t fill_bias(bool top_left) { return top_left ? 0 : 1; }

// One edge a -> b of a clockwise triangle in fixed point, as a function of the pixel (x, y)
// whose centre is at (x, y) << SUBPIXEL_BITS: e(x, y) = a * x + b * y + c, with c biased by
// the top-left rule so that a pixel is covered when e >= 0 on all three edges. A centre
// exactly on an edge (unbiased value 0) belongs to the triangle only for a top or a left
// edge; two triangles sharing an edge then cover each of its pixels once.
struct Edge {
  int64_t a, b, c;
  bool top_left;
  int64_t at(int64_t x, int64_t y) const { return a * x + b * y + c; }
  bool covers(int64_t x, int64_t y) const { return at(x, y) >= 0; }
  // The edge function without the bias: twice the area of (a, b, pixel centre) in sub-pixels.
  int64_t value(int64_t x, int64_t y) const { return at(x, y) + fill_bias(top_left); }
};

inline Edge make_edge(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  // Clockwise on a y-down screen: a top edge runs rightwards along a row, a left edge runs
  // upwards.
  const bool top_left = (ay == by && bx > ax) || by < ay;
  // (bx - ax) * (py - ay) - (by - ay) * (px - ax) at p = (x, y) << SUBPIXEL_BITS.
  return {-(by - ay) * SUBPIXEL, (bx - ax) * SUBPIXEL, (by - ay) * ax - (bx - ax) * ay - fill_bias(top_left),
          top_left};
}

// A triangle after snapping, clockwise, with the pixels it may cover.
struct SnappedTriangle {
  int order[3];               // corner i is the given corner order[i]
  int64_t X[3], Y[3];         // snapped corners, in sub-pixels
  int64_t area;               // twice the snapped area, in sub-pixels squared; > 0
  int64_t minx, miny, maxx, maxy;  // the snapped corners' bounds, in sub-pixels
  Box box;                    // pixel centres inside those bounds, scissored; never empty
  Edge edge[3];               // edge[i] runs from corner i + 1 to i + 2, opposite corner i
};

// Snaps one triangle of corners at sub-pixels (X, Y); `clockwise` is the winding of the
// triangle it was clipped from, culling having been decided on it. False when it covers no
// pixel of the scissor.
inline bool snap_triangle(const int64_t X[3], const int64_t Y[3], bool clockwise, Box scissor,
                          SnappedTriangle& t) {
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  // A sliver that snapping turned over covers nothing of its own; drawing it reversed would
  // cover its neighbours' pixels a second time.
  if (area == 0 || (area > 0) != clockwise) return false;
  t.order[0] = 0;
  t.order[1] = 1;
  t.order[2] = 2;
  for (int i = 0; i < 3; ++i) {
    t.X[i] = X[i];
    t.Y[i] = Y[i];
  }
  if (area < 0) {
    // Every triangle is scanned clockwise.
    std::swap(t.order[1], t.order[2]);
    std::swap(t.X[1], t.X[2]);
    std::swap(t.Y[1], t.Y[2]);
    area = -area;
  }
  t.area = area;
  t.minx = std::min({X[0], X[1], X[2]});
  t.maxx = std::max({X[0], X[1], X[2]});
  t.miny = std::min({Y[0], Y[1], Y[2]});
  t.maxy = std::max({Y[0], Y[1], Y[2]});
  auto ceil_px = [](int64_t p) { return static_cast<int32_t>(-((-p) >> SUBPIXEL_BITS)); };
  auto floor_px = [](int64_t p) { return static_cast<int32_t>(p >> SUBPIXEL_BITS); };
  t.box = intersect({ceil_px(t.minx), ceil_px(t.miny), floor_px(t.maxx) + 1, floor_px(t.maxy) + 1}, scissor);
  if (t.box.empty()) return false;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    t.edge[i] = make_edge(t.X[j], t.Y[j], t.X[k], t.Y[k]);
  }
  return true;
}

// Sets up one triangle of three vertices (already made, finite and snapped): culls it,
// clips it to 0 <= z <= 1 when the draw clips and to the guard band always, snaps the new
// corners, and hands emit(a, b, c, snapped) each piece that covers a pixel of the scissor,
// a, b, c in the snapped (clockwise) order.
template <typename V, typename Emit>
inline void triangle(const V& v0, const V& v1, const V& v2, const State& st, Box scissor, Emit&& emit) {
  const double area = signed_area(v0, v1, v2);
  if (culled(st.cullmode, area)) return;
  const bool clockwise = area > 0;

  auto piece = [&](const V& a, const V& b, const V& c) {
    const int64_t X[3] = {a.X, b.X, c.X}, Y[3] = {a.Y, b.Y, c.Y};
    SnappedTriangle t;
    if (!snap_triangle(X, Y, clockwise, scissor, t)) return;
    const V* v[3] = {&a, &b, &c};
    emit(*v[t.order[0]], *v[t.order[1]], *v[t.order[2]], t);
  };
  auto in_range = [&](const V& p) {
    return (!st.clip || (p.z >= 0 && p.z <= 1)) && p.x >= -GUARD_BAND && p.x <= GUARD_BAND &&
           p.y >= -GUARD_BAND && p.y <= GUARD_BAND;
  };
  // Most triangles need no clipping, which would give back the same corners.
  if (in_range(v0) && in_range(v1) && in_range(v2)) {
    piece(v0, v1, v2);
    return;
  }
  V a[MAX_POLY], b[MAX_POLY];
  a[0] = v0;
  a[1] = v1;
  a[2] = v2;
  int n = 3;
  V* cur = a;
  V* next = b;
  auto clip = [&](double V::*field, double plane, double sign) {
    if (n == 0) return;
    n = clip_plane(cur, n, next, field, plane, sign);
    std::swap(cur, next);
  };
  if (st.clip) {
    clip(&V::z, 0.0, 1.0);
    clip(&V::z, 1.0, -1.0);
    if (n < 3) n = 0;
  }
  // Far outside any surface: a vertex far off screen still draws its on-screen part, and
  // fixed point cannot overflow.
  clip(&V::x, -GUARD_BAND, 1.0);
  clip(&V::x, GUARD_BAND, -1.0);
  clip(&V::y, -GUARD_BAND, 1.0);
  clip(&V::y, GUARD_BAND, -1.0);
  for (int k = 0; k < n; ++k) snap_vertex(cur[k]);
  for (int k = 1; k + 1 < n; ++k) piece(cur[0], cur[k], cur[k + 1]);
}

}  // namespace raster::setup
