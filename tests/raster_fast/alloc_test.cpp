// After the first frame, drawing and flushing a frame allocates nothing on any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/raster/raster.h"
#include "bench/scene/scene.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Allocation, SteadyFramesAllocateNothing) {
  for (int threads : {1, 2}) {
    scene::Options o;
    scene::DemoFrame frame(o);
    auto fast = raster::make_fast(threads);
    for (int f = 0; f < 2; ++f) {
      frame.record(*fast, f);
      fast->flush();
    }
    g_allocations = 0;
    g_counting = true;
    for (int f = 2; f < 5; ++f) {
      frame.record(*fast, f);
      fast->flush();
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u) << threads << " threads";
  }
}

// The counter itself works: a frame through a new rasteriser does allocate.
TEST(Allocation, FirstFrameIsCounted) {
  scene::Options o;
  scene::DemoFrame frame(o);
  g_allocations = 0;
  g_counting = true;
  auto fast = raster::make_fast(2);
  frame.record(*fast, 0);
  fast->flush();
  g_counting = false;
  EXPECT_GT(g_allocations.load(), 0u);
}

}  // namespace
