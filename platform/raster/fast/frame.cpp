// The frame: flush() splits the commands into runs, one a thread, sets them up and bins them
// on the pool, renders the tiles on the pool, and paces a cheap frame at the blank onto the
// calling thread; and the rasteriser's making.
#include <algorithm>
#include <chrono>
#include <thread>

#include <sched.h>

#include "platform/raster/fast/rasteriser.h"
#include "platform/raster/pixel.h"

namespace raster::fast {
namespace {

using setup::usable;

// At the blank, a frame whose last flush cost less than this, in milliseconds times threads,
// goes to one thread: a quarter of the 60 Hz period leaves it most of the period even if
// it grows. Below it waking the pool and sharing the caches with it cost more processor
// time than the wait makes any use of.
constexpr double PACED_ALONE_MS = 1000.0 / 60 / 4;

// The lines of img under tile j, fetched for writing. A tile's rows lie a pitch apart, too
// few of them for the processor to see the stride before the tile is done, so on a surface
// larger than the caches each row's first store would wait for its lines from memory.
void prefetch_tile(const Image& img, const TileJob& j) {
  if (!usable(img)) return;
  const intptr_t bpp = bytes_per_pixel(img.format);
  const int x1 = std::min(j.x1, img.width), y1 = std::min(j.y1, img.height);
  if (j.x0 >= x1) return;
  const char* first = reinterpret_cast<const char*>(img.pixels) + j.x0 * bpp;
  // From the first pixel's line to the last's, whatever the alignment.
  const intptr_t lead = reinterpret_cast<uintptr_t>(first) & 63, bytes = (x1 - j.x0) * bpp + lead;
  for (int y = j.y0; y < y1; ++y) {
    const char* row = first - lead + static_cast<intptr_t>(y) * img.pitch;
    for (intptr_t off = 0; off < bytes; off += 64) prefetch_to_write(row + off);
  }
}

// The cores this process may run on: under taskset or a container's cpuset that is fewer
// than the machine has, and more threads than cores only take turns.
int usable_cores() {
#ifdef __EMSCRIPTEN__
#ifndef __EMSCRIPTEN_PTHREADS__
  return 1;  // a page that is not cross-origin isolated has no shared memory
#endif
  // The page's worker pool is made this size before the program starts.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
#endif
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

void FastRasteriser::flush() {
  if (commands_.empty()) {
    stats_ = FlushStats{};
    return;
  }

  const bool alone = paced_ && (switches_ & SWITCH_PACED_ALONE) && last_work_ < PACED_ALONE_MS;
  paced_ = false;
  const int threads = alone ? 1 : pool_.threads();
  alone_ = alone;

  // Split the commands into runs of about equal triangle counts, one a thread.
  uint64_t total = 0;
  for (const Command& c : commands_) total += c.kind == CMD_DRAW ? draws_[c.index].triangles : 1;
  run_count_ = std::min<int>({threads, MAX_RUNS, static_cast<int>(commands_.size())});
  if (total < 64) run_count_ = 1;
  {
    uint64_t acc = 0;
    int r = 0;
    runs_[0].first = 0;
    for (uint32_t i = 0; i < commands_.size(); ++i) {
      const Command& c = commands_[i];
      acc += c.kind == CMD_DRAW ? draws_[c.index].triangles : 1;
      if (r + 1 < run_count_ && acc * run_count_ >= total * (r + 1)) {
        runs_[r].end = i + 1;
        runs_[++r].first = i + 1;
      }
    }
    runs_[r].end = static_cast<uint32_t>(commands_.size());
    run_count_ = r + 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  pool_.run([](void* self, uint32_t i) {
    auto* me = static_cast<FastRasteriser*>(self);
    me->setup_run(me->runs_[i]);
  }, this, static_cast<uint32_t>(run_count_), alone);
  const auto t1 = std::chrono::steady_clock::now();

  jobs_.clear();
  for (int ty = 0; ty < tiles_y_; ++ty) {
    for (int tx = 0; tx < tiles_x_; ++tx) {
      TileJob job;
      job.x0 = tx * TILE;
      job.y0 = ty * TILE;
      job.x1 = std::min(job.x0 + TILE, grid_w_);
      job.y1 = std::min(job.y0 + TILE, grid_h_);
      job.run_count = 0;
      job.switches = switches_;
      job.fragments = 0;
      for (int r = 0; r < run_count_; ++r) {
        const Run& run = runs_[r];
        const size_t t = static_cast<size_t>(ty) * tiles_x_ + tx;
        const uint32_t begin = run.offsets[t], end = run.offsets[t + 1];
        if (begin == end) continue;
        job.runs[job.run_count++] = {run.triangles.data(), run.sorted.data() + begin, end - begin};
      }
      if (job.run_count) jobs_.push_back(job);
    }
  }
  frame_.states = states_.data();
  frame_.clears = clears_.data();
  frame_.rects = rects_.data();
  pool_.run([](void* self, uint32_t i) { static_cast<FastRasteriser*>(self)->render(i); }, this,
            static_cast<uint32_t>(jobs_.size()), alone);
  const auto t2 = std::chrono::steady_clock::now();
  stats_ = FlushStats{};
  stats_.setup_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  stats_.raster_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
  for (int r = 0; r < run_count_; ++r) stats_.triangles += runs_[r].triangles.size();
  for (const TileJob& j : jobs_) stats_.fragments += j.fragments;
  stats_.threads = threads;
  last_work_ = (stats_.setup_ms + stats_.raster_ms) * threads;
  reset();
}

void FastRasteriser::render(uint32_t job) {
  // The next job is most often this thread's next tile: its lines arrive while this one draws.
  if ((switches_ & SWITCH_PREFETCH_TILES) && job + 1 < jobs_.size()) {
    prefetch_tile(target_, jobs_[job + 1]);
    prefetch_tile(depth_, jobs_[job + 1]);
  }
  kernel_(frame_, jobs_[job]);
}

void FastRasteriser::reset() {
  keep_headroom(commands_);
  keep_headroom(draws_);
  keep_headroom(vertices_);
  keep_headroom(indices_);
  keep_headroom(states_);
  keep_headroom(clears_);
  keep_headroom(rects_);
  keep_headroom(jobs_);
  commands_.clear();
  draws_.clear();
  vertices_.clear();
  indices_.clear();
  states_.clear();
  clears_.clear();
  rects_.clear();
  fogs_.next_batch();
  textures_.next_batch();
  target_ = Image{};
  depth_ = Image{};
}

FlushStats last_flush_stats(const Rasteriser& r) {
  const auto* f = dynamic_cast<const FastRasteriser*>(&r);
  return f ? f->stats() : FlushStats{};
}

std::unique_ptr<Rasteriser> make_fast_with(int threads, TileKernel kernel, uint32_t switches) {
  if (threads <= 0) threads = usable_cores();
  threads = std::min(threads, MAX_RUNS);
  return std::make_unique<FastRasteriser>(threads, kernel ? kernel : pick_kernel(), switches);
}

}  // namespace raster::fast

namespace raster {

std::unique_ptr<Rasteriser> make_fast(int threads) { return fast::make_fast_with(threads, nullptr); }

}  // namespace raster
