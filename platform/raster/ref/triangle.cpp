#include "platform/raster/ref/triangle.h"

#include <cmath>

namespace raster::ref {

static void colour_channels(uint32_t argb, double* out) {
  out[0] = ((argb >> 16) & 0xFF) / 255.0;
  out[1] = ((argb >> 8) & 0xFF) / 255.0;
  out[2] = (argb & 0xFF) / 255.0;
  out[3] = (argb >> 24) / 255.0;
}

bool make_vertices(const Vertex* const v[3], SetupVertex out[3]) {
  bool perspective = true;
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(v[i]->sx) || !std::isfinite(v[i]->sy) || !std::isfinite(v[i]->sz) ||
        !std::isfinite(v[i]->rhw) || !std::isfinite(v[i]->tu) || !std::isfinite(v[i]->tv))
      return false;
    if (!(v[i]->rhw > 0.0f)) perspective = false;
  }
  for (int i = 0; i < 3; ++i) {
    SetupVertex& s = out[i];
    s.x = v[i]->sx;
    s.y = v[i]->sy;
    s.z = v[i]->sz;
    s.rhw = v[i]->rhw;
    s.q = perspective ? static_cast<double>(v[i]->rhw) : 1.0;
    colour_channels(v[i]->diffuse, &s.a[A_DR]);
    colour_channels(v[i]->specular, &s.a[A_SR]);
    s.a[A_U] = v[i]->tu;
    s.a[A_V] = v[i]->tv;
    for (double& a : s.a) a *= s.q;
  }
  return true;
}

static SetupVertex lerp(const SetupVertex& a, const SetupVertex& b, double t) {
  SetupVertex r;
  r.x = a.x + t * (b.x - a.x);
  r.y = a.y + t * (b.y - a.y);
  r.z = a.z + t * (b.z - a.z);
  r.rhw = a.rhw + t * (b.rhw - a.rhw);
  r.q = a.q + t * (b.q - a.q);
  for (int k = 0; k < A_COUNT; ++k) r.a[k] = a.a[k] + t * (b.a[k] - a.a[k]);
  return r;
}

// Keeps the part of the polygon where sign * (v.*field - plane) >= 0 (Sutherland-Hodgman).
// Every field is linear in screen space, so one interpolation serves them all.
static void clip_plane(std::vector<SetupVertex>& poly, double SetupVertex::*field, double plane,
                       double sign) {
  std::vector<SetupVertex> out;
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const SetupVertex& a = poly[i];
    const SetupVertex& b = poly[(i + 1) % n];
    const double da = sign * (a.*field - plane), db = sign * (b.*field - plane);
    if (da >= 0) out.push_back(a);
    // Always step from the inside vertex: the crossing is then exact to its own scale, and
    // the same for both triangles that share the edge.
    if (da >= 0 && db < 0) out.push_back(lerp(a, b, da / (da - db)));
    if (da < 0 && db >= 0) out.push_back(lerp(b, a, db / (db - da)));
  }
  poly.swap(out);
}

void clip_depth(std::vector<SetupVertex>& poly) {
  clip_plane(poly, &SetupVertex::z, 0.0, 1.0);
  if (!poly.empty()) clip_plane(poly, &SetupVertex::z, 1.0, -1.0);
  if (poly.size() < 3) poly.clear();
}

void clip_guard_band(std::vector<SetupVertex>& poly) {
  for (double SetupVertex::*field : {&SetupVertex::x, &SetupVertex::y}) {
    if (!poly.empty()) clip_plane(poly, field, -GUARD_BAND, 1.0);
    if (!poly.empty()) clip_plane(poly, field, GUARD_BAND, -1.0);
  }
  if (poly.size() < 3) poly.clear();
}

double signed_area(const SetupVertex& a, const SetupVertex& b, const SetupVertex& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

Edge make_edge(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  // Clockwise on a y-down screen: a top edge runs rightwards along a row, a left edge
  // runs upwards.
  const bool top = ay == by && bx > ax;
  const bool left = by < ay;
  return {ax, ay, bx, by, top || left};
}

}  // namespace raster::ref
