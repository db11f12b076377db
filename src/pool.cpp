// The workers' loop: a part of the open loop first, then the task, then the next job in order.
#include "pool.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace subset_sums {

Pool::Pool(int threads, const Layout& layout, int refuse_from) {
  // Taken before any thread starts, so that a thread that cannot start never costs the chunks
  // the run needs.
  for (std::size_t i = 0; i < std::max<std::size_t>(layout.slots, 1); ++i)
    slots_.push_back(std::make_unique<Slot>(layout.chunk_bytes, i));
  if (threads <= 1) return;
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    try {
      if (refuse_from >= 0 && i >= refuse_from)
        throw std::system_error(EAGAIN, std::generic_category(), "a refused thread");
      threads_.emplace_back([this, i] { work(i); });
    } catch (...) {
      // The system has no more threads for us (a process limit, memory): go on with these.
      break;
    }
  }
}

Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A task nobody has taken is not worth starting now.
    if (task_state_ == TaskState::waiting) task_state_ = TaskState::done;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Pool::work(int worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (loop_ != nullptr && loop_->next < loop_->count) {
      help(*loop_, lock);
    } else if (task_state_ == TaskState::waiting) {
      run_task(lock);
    } else if (jobs_ > 0 && next_job_ < jobs_ && !failure_) {
      format_one(worker, lock);
    } else if (stopping_) {
      return;
    } else {
      changed_.wait(lock);
    }
  }
}

void Pool::start_task(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  task_ = std::move(task);
  task_state_ = TaskState::waiting;
  task_error_ = nullptr;
  if (threads_.empty()) {
    run_task(lock);
    return;
  }
  lock.unlock();
  changed_.notify_one();
}

void Pool::wait_task() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (task_state_ == TaskState::waiting) {
      run_task(lock);
    } else if (task_state_ != TaskState::running) {
      break;
    } else if (loop_ != nullptr && loop_->next < loop_->count) {
      help(*loop_, lock);
    } else {
      changed_.wait(lock);
    }
  }
  if (task_error_) std::rethrow_exception(task_error_);
}

void Pool::run_task(std::unique_lock<std::mutex>& lock) {
  task_state_ = TaskState::running;
  const std::function<void()> task = std::move(task_);
  lock.unlock();
  std::exception_ptr error;
  try {
    task();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  task_error_ = error;
  task_state_ = TaskState::done;
  changed_.notify_all();
}

void Pool::parallel_for(std::size_t count, const std::function<void(std::size_t)>& work) {
  Loop loop{&work, count, 0, 0, nullptr};
  std::unique_lock lock(mutex_);
  const bool shared = loop_ == nullptr && !threads_.empty();
  if (shared) {
    loop_ = &loop;
    changed_.notify_all();
  }
  help(loop, lock);
  // The parts others took may still be running.
  while (loop.done < loop.count) changed_.wait(lock);
  if (shared) loop_ = nullptr;
  if (loop.error) std::rethrow_exception(loop.error);
}

void Pool::help(Loop& loop, std::unique_lock<std::mutex>& lock) {
  while (loop.next < loop.count) {
    const std::size_t part = loop.next++;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*loop.work)(part);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !loop.error) loop.error = error;
    if (++loop.done == loop.count) changed_.notify_all();
  }
}

void Pool::format_one(int worker, std::unique_lock<std::mutex>& lock) {
  const std::size_t job = next_job_++;
  Slot& slot = *slots_[job % slots_.size()];
  ++formatting_;
  // Until the writer has written job - slots, the chunk is its.
  slot.freed.wait(lock, [&] { return failure_ || slot.job == job; });
  if (!failure_) {
    lock.unlock();
    std::exception_ptr error;
    try {
      slot.chunk.clear();
      (*format_)(job, worker, slot.chunk);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) {
      fail_jobs(error);
    } else {
      slot.formatted = true;
      // The writer is woken only for the job it waits for; the others it finds done.
      if (next_to_write_ == job) formatted_.notify_one();
    }
  }
  if (--formatting_ == 0) idle_.notify_all();
}

void Pool::fail_jobs(std::exception_ptr error) {
  if (!failure_) failure_ = error;
  for (const auto& slot : slots_) slot->freed.notify_all();
  formatted_.notify_all();
}

void Pool::format_in_order(std::size_t jobs, const FormatJob& format, const WriteJob& write) {
  if (threads_.empty()) {
    Chunk& chunk = slots_[0]->chunk;
    for (std::size_t job = 0; job < jobs; ++job) {
      chunk.clear();
      format(job, 0, chunk);
      write(job, chunk);
    }
    return;
  }
  std::unique_lock lock(mutex_);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    slots_[i]->job = i;
    slots_[i]->formatted = false;
  }
  format_ = &format;
  next_job_ = next_to_write_ = 0;
  failure_ = nullptr;
  jobs_ = jobs;
  changed_.notify_all();

  for (std::size_t job = 0; job < jobs && !failure_; ++job) {
    Slot& slot = *slots_[job % slots_.size()];
    next_to_write_ = job;
    formatted_.wait(lock, [&] { return failure_ || (slot.job == job && slot.formatted); });
    if (failure_) break;
    lock.unlock();
    std::exception_ptr error;
    try {
      write(job, slot.chunk);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) {
      fail_jobs(error);
      break;
    }
    slot.formatted = false;
    slot.job = job + slots_.size();
    // Only the worker that took the slot's next job waits for it.
    slot.freed.notify_all();
  }
  // No worker may take a job any more, and none may still be formatting into a chunk.
  jobs_ = 0;
  idle_.wait(lock, [&] { return formatting_ == 0; });
  const std::exception_ptr failure = failure_;
  format_ = nullptr;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace subset_sums
