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

  // Runs fn(context, i) for every i in [0, count) and returns when all are done.
  void run(JobFn fn, void* context, uint32_t count);

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

 private:
  void work_loop();
  void take_jobs();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;  // guarded by mutex_
  int busy_ = 0;             // workers still in the current batch; guarded by mutex_
  bool quit_ = false;        // guarded by mutex_
  JobFn fn_ = nullptr;       // set under mutex_ before a batch, read by workers after waking
  void* context_ = nullptr;
  uint32_t count_ = 0;
  std::atomic<uint32_t> next_{0};
};

}  // namespace raster::fast
