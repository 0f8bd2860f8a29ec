// The worker pool: every job of a batch runs exactly once, whatever the split of the jobs
// into the threads' shares, and run() returns only when all are done.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/raster/fast/pool.h"

namespace {

struct Tally {
  std::vector<std::atomic<int>> runs;
  explicit Tally(uint32_t n) : runs(n) {}
};

TEST(Pool, EveryJobRunsOnceABatch) {
  for (int threads : {1, 2, 3, 5}) {
    raster::fast::Pool pool(threads);
    for (uint32_t count : {0u, 1u, 2u, 3u, 4u, 7u, 100u, 1001u}) {
      Tally tally(count);
      for (int batch = 0; batch < 3; ++batch) {
        pool.run([](void* t, uint32_t i) { static_cast<Tally*>(t)->runs[i].fetch_add(1); }, &tally, count);
        for (uint32_t i = 0; i < count; ++i)
          ASSERT_EQ(tally.runs[i].load(), batch + 1) << threads << " threads, " << count << " jobs, job " << i;
      }
    }
  }
}

}  // namespace
