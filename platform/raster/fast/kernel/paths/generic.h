// The generic path: every step behind its flag, a lane group at a time (shading.h shade).
// The deferred draws' depth pass takes it too (Pass::DEPTH), as do the layer paths where a
// triangle or a tile lacks what theirs ask.
#pragma once

#include "platform/raster/fast/kernel/coverage.h"

namespace raster::fast {
namespace {

// What a path's entries draw with: a triangle over one tile.
template <int N>
struct TileDraw {
  const DrawState& ds;        // the drawing's own copy of the state (triangle.h draw_triangle)
  const DrawState& frame_ds;  // the frame's record of it, for work out of line
  const Triangle& t;
  const TriangleConstants<N>& h;
  BackgroundLayer<N>& sep;
  DepthBound& bound;
  TileJob& job;
  const Owner& owner;
};

template <int N, Pass P>
struct GenericPath {
  TF_INLINE static void group(const TileDraw<N>& d, const Group<N>& g) {
    shade<N, P>(d.ds, d.t, g, d.h, d.bound, d.job, d.sep, d.owner);
  }
  TF_INLINE static void whole(const TileDraw<N>& d, const TileBox<N>& b, const Group<N>& g) {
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
