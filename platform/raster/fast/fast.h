// The fast rasteriser's entry points beyond raster.h: a chosen kernel and switches for tests
// and benchmarks, and what the last flush did. Its records are in records.h, its
// optimisations in plan.h.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/raster/fast/plan.h"
#include "platform/raster/raster.h"

namespace raster::fast {

// Set-up runs on at most this many threads, one run of the recorded commands each.
constexpr int MAX_RUNS = 16;

struct Frame;
struct TileJob;

// Renders one tile; one instantiation a lane width.
using TileKernel = void (*)(const Frame& frame, TileJob& job);
void render_tile_sse2(const Frame& frame, TileJob& job);
void render_tile_avx2(const Frame& frame, TileJob& job);
void render_tile_avx512(const Frame& frame, TileJob& job);

// The fastest kernel this processor runs; "sse2", "avx2" or "avx512" asks for one (falling
// back to a narrower one the processor has); nullptr: the default.
TileKernel pick_kernel(const char* name = nullptr);

// What the last flush() of a fast rasteriser did, for benchmarks; zeros when it had nothing to
// draw, and for any other rasteriser.
struct FlushStats {
  double setup_ms = 0;    // triangle set-up and binning, all threads
  double raster_ms = 0;   // tiles, all threads
  uint64_t triangles = 0; // set up and binned
  // Covered pixels that reached the depth test; those of 4 x 4 blocks or whole triangles
  // the kernel knows to lie behind the stored depth do not.
  uint64_t fragments = 0;
  int threads = 0;
};
FlushStats last_flush_stats(const Rasteriser& r);

// make_fast() with a chosen kernel and optimisations, for tests and benchmarks that compare
// the paths.
std::unique_ptr<Rasteriser> make_fast_with(int threads, TileKernel kernel, uint32_t switches = ALL_SWITCHES);

}  // namespace raster::fast
