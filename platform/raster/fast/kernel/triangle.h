// A triangle over a tile, down the path its state's plan chose (plan.h Path), each path
// with a whole-tile entry (the box lies inside the triangle) and an edge entry (paths/):
// what the triangle and the tile add, full coverage and the depth bound, is a choice
// between the two, made here.
#pragma once

#include "platform/raster/fast/kernel/paths/background_layer.h"
#include "platform/raster/fast/kernel/paths/blended_layer.h"
#include "platform/raster/fast/kernel/paths/generic.h"

namespace raster::fast {
namespace {

template <class Path, int N>
TF_INLINE void enter(const TileDraw<N>& d, const TileBox<N>& b, const Group<N>& g) {
  if (b.full) Path::whole(d, b, g);
  else Path::edge(d, b, g);
}

template <int N, Pass P>
TF_INLINE void draw_box(const DrawState& ds, const DrawState& frame_ds, const Triangle& t, TileJob& job,
                        DepthBound& bound, const Owner& owner, int x0, int y0, int x1, int y1, const Group<N>& g,
                        uint32_t near, bool box) {
  const TriangleConstants<N> h = hoist<N>(ds, t, g, P == Pass::DEPTH);
  TileBox<N> b;
  tile_box<N, P>(t, job, x0, y0, x1, y1, near, box, b);
  BackgroundLayer<N> sep;
  if (P != Pass::DEPTH && b.w == N) sep.start(ds, t, h, g, job.x0, job.x0 + ((x0 - job.x0) & ~(N - 1)), x1, y1);
  const TileDraw<N> d{ds, frame_ds, t, h, sep, bound, job, owner};
  if constexpr (P == Pass::WHOLE) {
    switch (ds.plan.path) {
      case Path::BACKGROUND_LAYER:
        if (sep.layer) return enter<BackgroundLayerPath<N>>(d, b, g);
        break;
      case Path::BLENDED_LAYER:
        if (b.full && BlendedLayerPath<N>::whole(d, b)) return;
        break;
      // A deferred opaque draw's triangle of one q is drawn whole (deferred.h deferrable).
      case Path::GENERIC:
      case Path::DEFERRED_OPAQUE: break;
    }
  }
  enter<GenericPath<N, P>>(d, b, g);
}

// box: every pixel of the triangle's box in the tile is drawn, the triangle's edges
// unasked (rectangles.h).
template <int N, Pass P = Pass::WHOLE>
void draw_triangle(const DrawState& ds, const Triangle& t, TileJob& job, DepthBound& bound, const Owner& owner = {},
                   bool box = false) {
  const int x0 = t.minx > job.x0 ? t.minx : job.x0, x1 = t.maxx < job.x1 ? t.maxx : job.x1;
  const int y0 = t.miny > job.y0 ? t.miny : job.y0, y1 = t.maxy < job.y1 ? t.maxy : job.y1;
  if (x0 >= x1 || y0 >= y1) return;
  Group<N> g;
  g.x = x0;
  g.y = y0;
  g.w = N;
  g.ys = F<N>{} + static_cast<float>(y0 - t.y0);
  g.xs = iota_f<N>() + static_cast<float>(x0 - t.x0);
  if (KEEPS_BOUND<N> && ds.depth_test) bound.use(ds.depth, ds.depth_max);
  // A triangle behind every block it touches fails the test on each of its pixels: those
  // pixels never reach the depth test, and are not counted.
  const uint32_t near = KEEPS_BOUND<N> && (job.switches & SWITCH_DEPTH_BOUND) ? nearest_depth(ds, t) : 0;
  if constexpr (KEEPS_BOUND<N>) {
    if (near != 0) {
      const uint32_t most = bound.most<N>((x0 - job.x0) >> 2, (y0 - job.y0) >> 2, (x1 - job.x0 + 3) >> 2,
                                          (y1 - job.y0 + 3) >> 2);
      if (near > most || behind_plane(near_bound(t, x0, y0, x1 - x0, y1 - y0), ds.depth_max, most)) return;
    }
  }
  if constexpr (P == Pass::WHOLE) {
    // Pixels are stored through byte pointers, which may alias any state the compiler
    // cannot see is private; from a copy of its own it keeps the state in registers across
    // the stores. Whole draws are mostly layers: hundreds of groups a triangle.
    const DrawState own = ds;
    draw_box<N, P>(own, ds, t, job, bound, owner, x0, y0, x1, y1, g, near, box);
  } else {
    draw_box<N, P>(ds, ds, t, job, bound, owner, x0, y0, x1, y1, g, near, box);
  }
}

}  // namespace
}  // namespace raster::fast
