// A layer's rows over a tile by a loop compiled for the common target and depth layouts:
// the whole-tile entry of the background and blended layer paths (paths/). The steps are
// shading.h's, with the layout's constants.
#pragma once

#include "platform/raster/fast/kernel/shading.h"

namespace raster::fast {
namespace {

// What the background path writes to a group, or the generic one for a blended layer's, in
// their arithmetic, with the target's layout known when compiled and no mask to apply where
// every lane is covered. The depth reads nothing old (the plan's rows_depth).
template <int N, int BPP, int ZBPP, bool BLEND>
TF_INLINE void layer_group(const DrawState& ds, const TriangleConstants<N>& h, const BackgroundLayer<N>& sep, int col,
                           int x, int y, I<N> m, bool whole, DepthBound& bound, const TileJob& job) {
  F<N> c[4];
  layer_colour<N, BLEND>(ds, h, sep, col, c);
  Group<N> g;
  g.x = x;
  g.y = y;
  g.w = N;
  // The bound is raised once for the box (shade_layer_rows).
  if constexpr (ZBPP != 0) write_depth<N, ZBPP, false, false>(ds, g, U<N>{}, h.zq, m, bound, job, whole);
  uint8_t* p = ds.target.pixels + static_cast<intptr_t>(y) * ds.target.pitch + static_cast<intptr_t>(x) * BPP;
  if constexpr (BLEND) {
    const U<N> old = whole ? load_pixels<N>(p, BPP, N) : load_group<N>(ds.target, BPP, x, y, N);
    blend<N>(FixedLayout<BPP>{}, BLEND_SRCALPHA, BLEND_INVSRCALPHA, old, c);
  }
  const U<N> raw = pack<N>(FixedLayout<BPP>{}, c);
  if (whole) store_pixels<N>(p, BPP, N, raw);
  else store_group_masked<N>(ds.target, BPP, x, y, N, raw, m);
}

template <int N, int BPP, int ZBPP, bool BLEND>
void layer_rows(const DrawState& ds, const TriangleConstants<N>& h, BackgroundLayer<N>& sep, const I<N>* masks,
                uint32_t live, uint32_t whole, int gx0, int y0, int y1, DepthBound& bound, const TileJob& job) {
  for (int y = y0; y < y1; ++y) {
    sep.row(y);
    for (uint32_t l = live; l; l &= l - 1) {
      const int k = __builtin_ctz(l), x = gx0 + k * N;
      layer_group<N, BPP, ZBPP, BLEND>(ds, h, sep, (x - job.x0) >> shift_of(N), x, y, masks[k], (whole >> k) & 1,
                                       bound, job);
    }
  }
}

template <int N, int BPP, bool BLEND>
void layer_rows_of(int z, const DrawState& ds, const TriangleConstants<N>& h, BackgroundLayer<N>& sep,
                   const I<N>* masks, uint32_t live, uint32_t whole, int gx0, int y0, int y1, DepthBound& bound,
                   const TileJob& job) {
  if (z == 0) layer_rows<N, BPP, 0, BLEND>(ds, h, sep, masks, live, whole, gx0, y0, y1, bound, job);
  else if (z == 2) layer_rows<N, BPP, 2, BLEND>(ds, h, sep, masks, live, whole, gx0, y0, y1, bound, job);
  else layer_rows<N, BPP, 4, BLEND>(ds, h, sep, masks, live, whole, gx0, y0, y1, bound, job);
}

// A layer's row groups over [gx0, x1) x [y0, y1), every row with the same masks, drawn as
// its path would draw each group, when every group is windowed; the plan allows it only
// where no old depth is read and the target has one of the common layouts. false: nothing
// drawn, the caller draws them.
template <int N, bool BLEND>
TF_INLINE bool shade_layer_rows(const DrawState& ds, const TriangleConstants<N>& h, BackgroundLayer<N>& sep,
                                const I<N>* masks, uint32_t live, int gx0, int y0, int y1, DepthBound& bound,
                                const TileJob& job) {
  uint32_t whole = 0;
  for (uint32_t l = live; l; l &= l - 1) {
    const int k = __builtin_ctz(l), x = gx0 + k * N;
    if (!sep.ok[(x - job.x0) >> shift_of(N)]) return false;
    whole |= static_cast<uint32_t>(!any<N>(~masks[k])) << k;
  }
  const int z = ds.plan.rows_depth;
  if (ds.plan.layout == 4) layer_rows_of<N, 4, BLEND>(z, ds, h, sep, masks, live, whole, gx0, y0, y1, bound, job);
  else layer_rows_of<N, 2, BLEND>(z, ds, h, sep, masks, live, whole, gx0, y0, y1, bound, job);
  if (KEEPS_BOUND<N> && z != 0 && live) {
    // Each group wrote the one depth; its blocks are raised at once.
    const int first = __builtin_ctz(live), last = 31 - __builtin_clz(live);
    raise_written<N>(bound, job, gx0 + first * N, y0, gx0 + last * N + N, y1, h.zq[0]);
  }
  return true;
}

}  // namespace
}  // namespace raster::fast
