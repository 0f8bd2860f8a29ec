// A rectangle drawn as two triangles (a text window's panel, split on its diagonal): where
// the two have the same planes, the tile's part of it is drawn once, as one box.
#pragma once

#include "platform/raster/fast/kernel/coverage.h"

namespace raster::fast {
namespace {

// Whether the two triangles' pixels of [x0, x1) x [y0, y1), a box of the tile, are that box,
// each pixel one triangle's only.
inline bool partition(const Triangle& a, const Triangle& b, int x0, int y0, int x1, int y1, const TileJob& job) {
  const uint64_t need = tile_columns(x0 - job.x0, x1 - job.x0);
  const Reciprocals ra(a, job.switches), rb(b, job.switches);
  for (int y = y0; y < y1; ++y) {
    uint64_t m[2] = {};
    const Triangle* t[2] = {&a, &b};
    const Reciprocals* r[2] = {&ra, &rb};
    for (int k = 0; k < 2; ++k) {
      int64_t lo = x0, hi = x1;
      if (row_span(*t[k], r[k]->inv_a, y, lo, hi))
        m[k] = tile_columns(static_cast<int>(lo) - job.x0, static_cast<int>(hi) - job.x0);
    }
    if ((m[0] & m[1]) != 0 || (m[0] | m[1]) != need) return false;
  }
  return true;
}

inline bool same_planes(const Triangle& a, const Triangle& b) {
  for (int k = 0; k < A_COUNT; ++k)
    if (!(a.plane[k].at == b.plane[k].at && a.plane[k].dx == b.plane[k].dx && a.plane[k].dy == b.plane[k].dy))
      return false;
  if (a.flat != b.flat || a.q_is_rhw != b.q_is_rhw) return false;
  if (a.flat)
    for (int k = 0; k < 4; ++k)
      if (!(a.flat_diffuse[k] == b.flat_diffuse[k] && a.flat_specular[k] == b.flat_specular[k])) return false;
  return true;
}

// Whether entries i and i + 1 of the bin, triangles of one draw, share out the tile's part of
// their common box between them, with the same planes and one depth: each pixel then takes
// the same values from either, and the box drawn with the first's planes is what the two
// draw. Planes compare as values: one with a zero of the other sign gives the same pixels,
// the sign being lost in the steps that follow.
inline bool one_rectangle(const DrawState& ds, const RunBin& bin, uint32_t i, const TileJob& job) {
  const Triangle& a = bin.triangles[bin.entries[i]];
  const Triangle& b = bin.triangles[bin.entries[i + 1]];
  if (a.minx != b.minx || a.miny != b.miny || a.maxx != b.maxx || a.maxy != b.maxy) return false;
  // One depth, from the plane: a sloped one is anchored again in each tile, and one on a
  // rounding tie taken at each pixel, from the triangle's own edges.
  if (a.exact_z || b.exact_z || a.z_dx != 0.0 || a.z_dy != 0.0 || b.z_dx != 0.0 || b.z_dy != 0.0 || a.z_at != b.z_at)
    return false;
  if (ds.depth_test && on_tie(a, ds.depth_max)) return false;
  if (!same_planes(a, b)) return false;
  const int x0 = std::max(a.minx, job.x0), y0 = std::max(a.miny, job.y0);
  const int x1 = std::min(a.maxx, job.x1), y1 = std::min(a.maxy, job.y1);
  return x0 < x1 && y0 < y1 && partition(a, b, x0, y0, x1, y1, job);
}

}  // namespace
}  // namespace raster::fast
