/*
 * Splits a batch into one share a thread, drained by the caller and the workers together. run()
 * publishes the batch under mutex_, wakes the workers, takes jobs itself, then waits for busy_ to
 * reach zero. Batches must not overlap, since the fields hold one at a time.
 */
#include "platform/raster/fast/pool.h"

namespace raster::fast {

Pool::Pool(int threads) : shares_(static_cast<size_t>(threads < 1 ? 1 : threads)) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { work_loop(i); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void Pool::take_jobs(int self) {
  const size_t n = shares_.size();
  for (size_t k = 0; k < n; ++k) {
    Share& share = shares_[(static_cast<size_t>(self) + k) % n];
    for (;;) {
      // Hands each index out once, even with helpers on the same share; relaxed order suffices
      // because mutex_ publishes the batch.
      const uint32_t i = share.next.fetch_add(1, std::memory_order_relaxed);
      if (i >= share.end) break;
      fn_(context_, i);
    }
  }
}

void Pool::work_loop(int self) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
    }
    take_jobs(self);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }
}

void Pool::run(JobFn fn, void* context, uint32_t count, bool alone) {
  if (count == 0) return;
  if (workers_.empty() || count == 1 || alone) {
    for (uint32_t i = 0; i < count; ++i) fn(context, i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn_ = fn;
    context_ = context;
    const uint64_t n = shares_.size();
    // Neighbouring shares meet without gaps: 10 jobs over 4 threads start at 0, 2, 5 and 7.
    for (uint64_t t = 0; t < n; ++t) {
      shares_[t].next.store(static_cast<uint32_t>(count * t / n), std::memory_order_relaxed);
      shares_[t].end = static_cast<uint32_t>(count * (t + 1) / n);
    }
    // Counts even workers that will find no job, so none still reads the shares when the next
    // batch rewrites them.
    busy_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  wake_.notify_all();
  take_jobs(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
}

}  // namespace raster::fast
