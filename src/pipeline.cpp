// The job list: a counter hands out job numbers, each job owns slot number % slots until the
// writer has written it, and the writer waits for the slots in order.
#include "pipeline.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace subset_sums {
namespace {

class Pool {
 public:
  Pool(std::size_t jobs, const PipelineShape& shape, const std::function<void()>& prologue,
       const FormatJob& format)
      : jobs_(jobs), prologue_(prologue), format_(format) {
    slots_.reserve(shape.slots);
    for (std::size_t i = 0; i < shape.slots; ++i)
      slots_.push_back(std::make_unique<Slot>(shape, i));
  }

  ~Pool() { stop(); }

  void start(int threads) {
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i == 0); });
  }

  // Writes every job in order; rethrows the first failure, after every thread has finished.
  void write_all(const WriteJob& write) {
    for (std::size_t job = 0; job < jobs_; ++job) {
      Slot& slot = *slots_[job % slots_.size()];
      {
        std::unique_lock lock(mutex_);
        next_to_write_ = job;
        formatted_.wait(lock, [&] { return failure_ || (slot.job == job && slot.formatted); });
        if (failure_) break;
      }
      try {
        write(job, slot.chunk);
      } catch (...) {
        fail(std::current_exception());
        break;
      }
      {
        std::lock_guard lock(mutex_);
        slot.formatted = false;
        slot.job = job + slots_.size();
      }
      // Only the thread that took the slot's next job waits for it: wake no other, since each
      // wake-up costs the writer a system call.
      slot.freed.notify_all();
    }
    stop();
    if (failure_) std::rethrow_exception(failure_);
  }

  void fail(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = error;
    }
    for (const auto& slot : slots_) slot->freed.notify_all();
    formatted_.notify_all();
  }

  // Waits for every thread to finish; after a failure they finish without taking another job.
  void stop() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  struct Slot {
    Slot(const PipelineShape& shape, std::size_t first_job)
        : chunk(shape.chunk_bytes, shape.work_words), job(first_job) {}
    Chunk chunk;      // the formatter's while `job` is taken and not formatted, then the writer's
    std::size_t job;  // the job the slot holds or waits for; guarded by mutex_
    bool formatted = false;         // guarded by mutex_
    std::condition_variable freed;  // the slot was handed to `job`, or a failure
  };

  void work(bool runs_prologue) {
    try {
      if (runs_prologue) prologue_();
      for (;;) {
        std::size_t job;
        Slot* slot;
        {
          std::unique_lock lock(mutex_);
          if (failure_ || next_job_ == jobs_) return;
          job = next_job_++;
          slot = slots_[job % slots_.size()].get();
          // Until the writer has written job - slots, the chunk is its.
          slot->freed.wait(lock, [&] { return failure_ || slot->job == job; });
          if (failure_) return;
        }
        slot->chunk.clear();
        format_(job, slot->chunk);
        bool awaited;
        {
          std::lock_guard lock(mutex_);
          slot->formatted = true;
          awaited = next_to_write_ == job;
        }
        // The writer is woken only for the job it waits for; the others it finds done.
        if (awaited) formatted_.notify_one();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  const std::size_t jobs_;
  const std::function<void()>& prologue_;
  const FormatJob& format_;
  std::vector<std::unique_ptr<Slot>> slots_;  // the vector is fixed before the threads start

  std::mutex mutex_;  // guards next_job_, next_to_write_, failure_ and each slot's job and flag
  std::condition_variable formatted_;  // the job the writer waits for was formatted, or a failure
  std::size_t next_job_ = 0;           // the next job no thread has taken
  std::size_t next_to_write_ = 0;      // the job the writer writes next
  std::exception_ptr failure_;         // the first failure; set once
  std::vector<std::thread> threads_;   // the calling thread's alone
};

}  // namespace

void format_in_order(std::size_t jobs, const PipelineShape& shape,
                     const std::function<void()>& prologue, const FormatJob& format,
                     const WriteJob& write) {
  if (shape.threads <= 1) {
    Chunk chunk(shape.chunk_bytes, shape.work_words);
    prologue();
    for (std::size_t job = 0; job < jobs; ++job) {
      chunk.clear();
      format(job, chunk);
      write(job, chunk);
    }
    return;
  }
  Pool pool(jobs, shape, prologue, format);
  try {
    pool.start(shape.threads);
  } catch (...) {
    pool.fail(std::current_exception());
  }
  pool.write_all(write);
}

}  // namespace subset_sums
