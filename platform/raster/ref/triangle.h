// The reference rasteriser's vertices: their attributes in a form that is linear in screen
// space, for the shared set-up (../setup.h) to clip and snap.
#pragma once

#include <cstdint>

#include "platform/raster/raster.h"

namespace raster::ref {

// Attributes carried per vertex, in this order; q follows them.
enum Attribute { A_DR, A_DG, A_DB, A_DA, A_SR, A_SG, A_SB, A_SA, A_U, A_V, A_COUNT, A_Q = A_COUNT };

// A vertex whose every field interpolates linearly in screen space: position, sz and rhw as
// given, and each attribute multiplied by q = a[A_Q], where q = rhw for perspective-correct
// interpolation (attribute = interpolated (a*q) / interpolated q) or 1 where rhw cannot be
// used (see make_vertices). X and Y are the snapped position.
struct SetupVertex {
  double x, y, z, rhw;
  double a[A_COUNT + 1];
  int64_t X, Y;
  double q() const { return a[A_Q]; }
};

// Builds the three set-up vertices of a triangle, snapped; false when one is not finite
// (setup::finite).
bool make_vertices(const Vertex* const v[3], SetupVertex out[3]);

}  // namespace raster::ref
