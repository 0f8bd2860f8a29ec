// Triangle set-up for the reference rasteriser: vertices with their attributes in a form that
// is linear in screen space, clipping to the depth range, and the fill rule.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/raster/raster.h"

namespace raster::ref {

// Attributes carried per vertex, in this order.
enum Attribute { A_DR, A_DG, A_DB, A_DA, A_SR, A_SG, A_SB, A_SA, A_U, A_V, A_COUNT };

// A vertex whose every field interpolates linearly in screen space: position, sz and rhw as
// given, and each attribute multiplied by q, where q = rhw for perspective-correct
// interpolation (attribute = interpolated (a*q) / interpolated q) or 1 where rhw cannot be
// used (see make_vertices).
struct SetupVertex {
  double x, y, z, rhw, q;
  double a[A_COUNT];
};

// Builds the three set-up vertices of a triangle; false when a position, depth or rhw is not
// a finite number. When any rhw is not positive, the whole triangle interpolates in screen
// space, since 1/rhw then means nothing.
bool make_vertices(const Vertex* const v[3], SetupVertex out[3]);

// Clips a convex polygon to 0 <= z <= 1 in place; the result may be empty.
void clip_depth(std::vector<SetupVertex>& poly);

// Clips a convex polygon to +-GUARD_BAND pixels in x and y, far outside any surface, so that
// a vertex far off screen still draws its on-screen part and fixed point cannot overflow.
void clip_guard_band(std::vector<SetupVertex>& poly);

// Twice the signed screen area: positive when the triangle runs clockwise on screen (y down).
double signed_area(const SetupVertex& a, const SetupVertex& b, const SetupVertex& c);

// Sub-pixel precision of coverage: positions snap to 1/16 pixel. Within the guard band of
// 2^24 pixels a snapped coordinate needs 29 bits and an edge product of two differences 60,
// so edge values fit 64 bits with room to spare.
constexpr int SUBPIXEL_BITS = 4;
constexpr double GUARD_BAND = 16777216.0;  // 2^24

// One edge a -> b of a clockwise triangle in fixed point. value(p) > 0 inside; on the edge
// (value 0) the pixel belongs to the triangle only for a top or a left edge.
struct Edge {
  int64_t ax, ay, bx, by;
  bool top_left;
  int64_t value(int64_t px, int64_t py) const { return (bx - ax) * (py - ay) - (by - ay) * (px - ax); }
  bool covers(int64_t px, int64_t py) const {
    const int64_t e = value(px, py);
    return e > 0 || (e == 0 && top_left);
  }
};

Edge make_edge(int64_t ax, int64_t ay, int64_t bx, int64_t by);

}  // namespace raster::ref
