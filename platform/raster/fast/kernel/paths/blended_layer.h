// The blended layer path: the same blended source alpha over the target, as a text window's
// panel. Its whole tiles take the rows compiled for the target's layout (layer_rows.h)
// where every group is windowed; else, and at its edges, it is the generic path.
#pragma once

#include "platform/raster/fast/kernel/layer_rows.h"
#include "platform/raster/fast/kernel/paths/generic.h"

namespace raster::fast {
namespace {

// Its edge entry is the generic path's, and so are whole tiles the rows do not take
// (whole: false).
template <int N>
struct BlendedLayerPath {
  TF_INLINE static bool whole(const TileDraw<N>& d, const TileBox<N>& b) {
    if (!(d.sep.blended_layer && (d.ds.plan.may & SWITCH_LAYER_ROWS) &&
          shade_layer_rows<N, true>(d.ds, d.h, d.sep, b.masks, b.full_live, b.gx0, b.y0, b.y1, d.bound, d.job)))
      return false;
    d.job.fragments += b.full_count * static_cast<uint64_t>(b.y1 - b.y0);
    return true;
  }
};

}  // namespace
}  // namespace raster::fast
