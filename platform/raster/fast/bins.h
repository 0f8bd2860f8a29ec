// Binning: the tiles a triangle's entry goes to. Inline, as set-up bins each triangle as it
// makes it (planes.cpp); clears and the sort into tiles are in bins.cpp.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/raster/fast/rasteriser.h"

namespace raster::fast {

// Whether any pixel centre of [x0, x1) x [y0, y1) lies inside every edge: each edge, being
// linear, is greatest over the box at one of its corners.
inline bool touches(const Triangle& t, int x0, int y0, int x1, int y1) {
  for (int i = 0; i < 3; ++i) {
    const int64_t x = t.a[i] >= 0 ? x1 - 1 : x0, y = t.b[i] >= 0 ? y1 - 1 : y0;
    if (t.a[i] * x + t.b[i] * y + t.c[i] < 0) return false;
  }
  return true;
}

// Appends triangle `index`'s (tile, entry) pairs to run.pairs, in tile order.
inline void bin_triangle(const Triangle& t, uint32_t index, int tiles_x, Run& run) {
  const int tx0 = t.minx >> TILE_SHIFT, tx1 = (t.maxx - 1) >> TILE_SHIFT;
  const int ty0 = t.miny >> TILE_SHIFT, ty1 = (t.maxy - 1) >> TILE_SHIFT;
  // A triangle over several tiles may miss some of its box's (half of a screen-sized quad's
  // box is the other half's): those get no entry, where a scan would find nothing to draw.
  const bool one_tile = tx0 == tx1 && ty0 == ty1;
  for (int ty = ty0; ty <= ty1; ++ty) {
    for (int tx = tx0; tx <= tx1; ++tx) {
      if (!one_tile && !touches(t, std::max(tx << TILE_SHIFT, t.minx), std::max(ty << TILE_SHIFT, t.miny),
                                std::min((tx + 1) << TILE_SHIFT, t.maxx), std::min((ty + 1) << TILE_SHIFT, t.maxy)))
        continue;
      run.pairs.push_back(static_cast<uint64_t>(ty * tiles_x + tx) << 32 | index);
    }
  }
}

}  // namespace raster::fast
