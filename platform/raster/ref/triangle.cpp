/*
 * Converts a triangle's vertices into set-up vertices whose colours and texture coordinates are
 * multiplied by q, ready for linear interpolation.
 */
#include "platform/raster/ref/triangle.h"

#include "platform/raster/setup.h"

namespace raster::ref {

static void colour_channels(uint32_t argb, double* out) {
  out[0] = ((argb >> 16) & 0xFF) / 255.0;
  out[1] = ((argb >> 8) & 0xFF) / 255.0;
  out[2] = (argb & 0xFF) / 255.0;
  out[3] = (argb >> 24) / 255.0;
}

bool make_vertices(const Vertex* const v[3], SetupVertex out[3]) {
  // Decided over all three corners before any is built, because they must share one kind of q.
  bool perspective = true;
  for (int i = 0; i < 3; ++i) {
    if (!setup::finite(*v[i])) return false;
    if (!setup::perspective(*v[i])) perspective = false;
  }
  for (int i = 0; i < 3; ++i) {
    SetupVertex& s = out[i];
    s.x = v[i]->sx;
    s.y = v[i]->sy;
    s.z = v[i]->sz;
    s.rhw = v[i]->rhw;
    const double q = perspective ? static_cast<double>(v[i]->rhw) : 1.0;
    colour_channels(v[i]->diffuse, &s.a[A_DR]);
    colour_channels(v[i]->specular, &s.a[A_SR]);
    s.a[A_U] = v[i]->tu;
    s.a[A_V] = v[i]->tv;
    for (int k = 0; k < A_COUNT; ++k) s.a[k] *= q;
    // Stored after the loop, which stops before A_Q, so q itself is not squared.
    s.a[A_Q] = q;
    setup::snap_vertex(s);
  }
  return true;
}

}  // namespace raster::ref
