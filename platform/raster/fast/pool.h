// A persistent pool of worker threads for flush(): started once, woken for each batch of
// jobs, never created or destroyed per frame. The calling thread works too, so a pool of
// one thread has no workers at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace raster::fast {

class Pool {
 public:
  using JobFn = void (*)(void* context, uint32_t job);

  explicit Pool(int threads);  // threads counts the caller; <= 1 means no workers
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Runs fn(context, i) for every i in [0, count) and returns when all are done. Thread t
  // (the caller is 0) starts on the t-th of equal consecutive shares of the jobs, then helps
  // with the others', so from one batch to the next a job tends to stay on its thread, and
  // the pixels and records it writes in that thread's cache. `alone`: on the caller only,
  // the workers left asleep.
  void run(JobFn fn, void* context, uint32_t count, bool alone = false);

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

 private:
  // One thread's share of a batch.
  struct alignas(64) Share {
    std::atomic<uint32_t> next{0};
    uint32_t end = 0;
  };

  void work_loop(int self);
  void take_jobs(int self);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;  // guarded by mutex_
  int busy_ = 0;             // workers still in the current batch; guarded by mutex_
  bool quit_ = false;        // guarded by mutex_
  JobFn fn_ = nullptr;       // set under mutex_ before a batch, read by workers after waking
  void* context_ = nullptr;
  std::vector<Share> shares_;  // one a thread; set under mutex_ before a batch
};

}  // namespace raster::fast
