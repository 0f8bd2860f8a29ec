// The background layer path: a magnified texture over one diffuse, fog and depth. Its
// windowed groups take the texture stage and fog with the triangle's constants
// (shade_layer), its whole tiles the rows compiled for the target's layout
// (layer_rows.h); a triangle the window does not fit (BackgroundLayer::layer) and the
// groups it does not reach are drawn as the generic path draws them.
#pragma once

#include "platform/raster/fast/kernel/layer_rows.h"
#include "platform/raster/fast/kernel/paths/generic.h"

namespace raster::fast {
namespace {

// A windowed group of a layer: what shade does for it, and only that, in the same
// arithmetic, so pictures do not change.
template <int N>
TF_INLINE void shade_layer(const DrawState& ds, const Group<N>& g, const TriangleConstants<N>& h, DepthBound& bound,
                           const TileJob& job, const BackgroundLayer<N>& sep) {
  I<N> m = g.mask;
  U<N> zraw{};
  // A test that always passes, writing a depth that keeps no old bits, needs no old depth.
  if (ds.depth_test && !(ds.state.zfunc == CMP_ALWAYS && ds.depth_whole)) {
    m = depth_test<N>(ds, g, h.zq, zraw, m, Owner{}, job);
    if (!any<N>(m)) return;
  }
  F<N> c[4];
  layer_colour<N, false>(ds, h, sep, (g.x - job.x0) >> shift_of(N), c);
  if (ds.depth_test && ds.state.zwriteenable) write_depth<N>(ds, g, zraw, h.zq, m, bound, job);
  store_group_masked<N>(ds.target, ds.target_bpp, g.x, g.y, g.w, pack<N>(StateLayout{ds}, c), m);
}

// A group the window does not reach (a column where the texture wraps), as the generic
// path draws it; out of line, so that the layer's loops stay small. It takes nothing of the
// caller's own (the frame's state, a copy of the constants): were the address of the
// caller's copy of the state to leave it, every pixel store would seem to write it.
template <int N>
__attribute__((noinline)) void shade_unwindowed(const DrawState& ds, const Triangle& t, const Group<N> g,
                                                const TriangleConstants<N> h, DepthBound& bound, const TileJob& job) {
  BackgroundLayer<N> off;  // the window off: the group samples as usual
  shade<N, Pass::WHOLE>(ds, t, g, h, bound, job, off, Owner{});
}

// Taken where the triangle's window fits (BackgroundLayer::layer); else the generic path.
template <int N>
struct BackgroundLayerPath {
  TF_INLINE static void group(const TileDraw<N>& d, const Group<N>& g) {
    if (d.sep.ok[(g.x - d.job.x0) >> shift_of(N)]) shade_layer<N>(d.ds, g, d.h, d.bound, d.job, d.sep);
    else shade_unwindowed<N>(d.frame_ds, d.t, g, d.h, d.bound, d.job);
  }
  TF_INLINE static void whole(const TileDraw<N>& d, const TileBox<N>& b, const Group<N>& g) {
    if ((d.ds.plan.may & SWITCH_LAYER_ROWS) &&
        shade_layer_rows<N, false>(d.ds, d.h, d.sep, b.masks, b.full_live, b.gx0, b.y0, b.y1, d.bound, d.job)) {
      d.job.fragments += b.full_count * static_cast<uint64_t>(b.y1 - b.y0);
      return;
    }
    d.job.fragments += full_rows<N>(b, d.t, g, d.sep, [&](const Group<N>& gr) __attribute__((always_inline)) {
      group(d, gr);
    });
  }
  TF_INLINE static void edge(const TileDraw<N>& d, const TileBox<N>& b, const Group<N>& g) {
    d.job.fragments += edge_groups<N>(d.ds, b, d.t, g, d.sep, d.bound, d.job,
                                      [&](const Group<N>& gr) __attribute__((always_inline)) { group(d, gr); });
  }
};

}  // namespace
}  // namespace raster::fast
