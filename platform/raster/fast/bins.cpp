// Binning: a run of commands set up, clears binned, and the run's (tile, entry) pairs sorted
// into one array by tile, keeping draw order within a tile.
#include <algorithm>

#include "platform/raster/fast/bins.h"

namespace raster::fast {

void FastRasteriser::bin_clear(uint32_t index, Run& run) {
  const ClearRecord& c = clears_[index];
  const uint32_t entry = CLEAR_BIT | index;
  for (uint32_t i = 0; i < c.rect_count; ++i) {
    const Rect& r = rects_[c.first_rect + i];
    const int x0 = std::max(r.x1, 0), y0 = std::max(r.y1, 0);
    const int x1 = std::min(r.x2, grid_w_), y1 = std::min(r.y2, grid_h_);
    if (x0 >= x1 || y0 >= y1) continue;
    for (int ty = y0 >> TILE_SHIFT; ty <= (y1 - 1) >> TILE_SHIFT; ++ty) {
      for (int tx = x0 >> TILE_SHIFT; tx <= (x1 - 1) >> TILE_SHIFT; ++tx) {
        run.pairs.push_back(static_cast<uint64_t>(ty * tiles_x_ + tx) << 32 | entry);
      }
    }
  }
}

void FastRasteriser::setup_run(Run& run) {
  keep_headroom(run.triangles);
  keep_headroom(run.pairs);
  run.triangles.clear();
  run.pairs.clear();
  for (uint32_t i = run.first; i < run.end; ++i) {
    const Command& c = commands_[i];
    if (c.kind == CMD_DRAW)
      setup_draw(draws_[c.index], run);
    else
      bin_clear(c.index, run);
  }
  const size_t tiles = static_cast<size_t>(tiles_x_) * tiles_y_;
  run.offsets.assign(tiles + 1, 0);
  for (const uint64_t p : run.pairs) ++run.offsets[(p >> 32) + 1];
  for (size_t t = 0; t < tiles; ++t) run.offsets[t + 1] += run.offsets[t];
  keep_headroom(run.sorted);
  run.sorted.resize(run.pairs.size());
  // offsets[t] walks forward while filling and ends at tile t + 1's start; shift back after.
  for (const uint64_t p : run.pairs) run.sorted[run.offsets[p >> 32]++] = static_cast<uint32_t>(p);
  for (size_t t = tiles; t > 0; --t) run.offsets[t] = run.offsets[t - 1];
  run.offsets[0] = 0;
}

}  // namespace raster::fast
