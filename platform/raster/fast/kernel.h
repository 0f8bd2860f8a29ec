// The tile kernel, written once for N lanes and compiled once a lane width (kernel_sse2.cpp,
// kernel_avx2.cpp, kernel_avx512.cpp) with that width's instruction set. Everything in
// kernel/ has internal linkage: the three copies are built with different instruction sets
// and must never be merged by the linker. Only the entry points named in fast.h leave.
//
// A lane group is N pixels of one row starting at a multiple of N from the tile's left edge,
// so it never crosses into a neighbour tile. Per group: coverage from the fixed-point edges,
// depth test (in double, exactly as stored), then the pixel pipeline in the order the device
// defines it (kernel/shading.h). One file a concern:
//   kernel/lanes.h               vector types, lane groups, planes
//   kernel/memory.h              pixels in and out of lanes
//   kernel/sampling.h            texture addressing, point and bilinear samples
//   kernel/stages.h              texture stage operations
//   kernel/fog.h                 the fog factor in lanes
//   kernel/depth.h               depth quantised as the reference stores it; edges without the bias
//   kernel/depth_bound.h         the per-block depth bound
//   kernel/triangle_constants.h  what is constant over a triangle, worked out once
//   kernel/background_layer.h    a separable texture's texels once a column and a row
//   kernel/shading.h             the pipeline's steps, each once, and the generic group
//   kernel/coverage.h            a triangle's box over a tile, its walks; clears
//   kernel/layer_rows.h          a layer's rows compiled for the common layouts
//   kernel/paths/*.h             the paths, each a whole-tile and an edge entry
//   kernel/triangle.h            a triangle over a tile, down its plan's path
//   kernel/redrawn.h             redrawn layers and clears left out
//   kernel/deferred.h            opaque draws depth first, colour last
//   kernel/rectangles.h          a rectangle's two triangles drawn as one box
// and here the tile driver, which walks a tile's bin in order, each draw down the path its
// state's plan (../plan.h) chose, deferred where the plan allows it and the triangle's q varies.
#pragma once

#include "platform/raster/fast/kernel/deferred.h"
#include "platform/raster/fast/kernel/rectangles.h"
#include "platform/raster/fast/kernel/redrawn.h"

namespace raster::fast {
namespace {

template <int N>
void render_tile(const Frame& f, TileJob& job) {
  DepthBound bound;
  DrawState passing;  // the draw that stands in for a clear, with its depth test always passing
  Deferred<N> deferred;
  Coverage coverage;
  for (int r = 0; r < job.run_count; ++r) {
    const RunBin& bin = job.runs[r];
    uint32_t passing_at = bin.count, passing_z = 0;
    for (uint32_t k = 0; k < bin.count;) {
      const uint32_t e = bin.entries[k];
      if (e & CLEAR_BIT) {
        deferred.finish(f, job, bound);
        uint32_t j, end;
        if (clear_redrawn(f, bin, k, job, j, end, passing_z, coverage)) {
          passing = f.states[bin.triangles[bin.entries[j]].state];
          passing.state.zfunc = CMP_ALWAYS;
          passing.plan = plan_for(passing, job.switches);
          passing_at = j;
        } else {
          clear_tile(f.clears[e & ~CLEAR_BIT], f.rects, job, KEEPS_BOUND<N> ? &bound : nullptr);
        }
        ++k;
        continue;
      }
      const uint32_t end = run_end(bin, k);
      if (!redrawn(f, bin, k, end, job, coverage)) {
        const DrawState& ds = k == passing_at ? passing : f.states[bin.triangles[e].state];
        if (k != passing_at && deferrable(ds, bin.triangles[e]) &&
            Deferred<N>::fits(bin)) {
          if (!deferred.accepts(ds)) deferred.finish(f, job, bound);
          deferred.add(f, job, bound, static_cast<uint32_t>(r), k, end, ds);
        } else {
          deferred.finish(f, job, bound);
          for (uint32_t i = k; i < end; ++i) {
            // Triangles of a frame outgrow the caches: fetch the next one while this one draws.
            if (i + 1 < end) prefetch(bin.triangles[bin.entries[i + 1]]);
            const bool box = (ds.plan.may & SWITCH_RECTANGLES) && i + 1 < end && one_rectangle(ds, bin, i, job);
            draw_triangle<N>(ds, bin.triangles[bin.entries[i]], job, bound, {}, box);
            if (box) ++i;
          }
          // It left its one depth on every pixel of the tile.
          if (KEEPS_BOUND<N> && k == passing_at) bound.set(ds.depth, ds.depth_max, passing_z);
        }
      }
      k = end;
    }
  }
  deferred.finish(f, job, bound);
}

}  // namespace
}  // namespace raster::fast
