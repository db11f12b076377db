// The workers' loop: a part of the open loop first, then the task, then the next job in order.
#include "pool.hpp"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

namespace subset_sums {

Pool::Pool(int threads, const Layout& layout, int refuse_from) {
  // Taken before any thread starts, so that a thread that cannot start never costs the chunks
  // the run needs.
  const std::size_t slots = std::max<std::size_t>(layout.slots, 1);
  for (std::size_t i = 0; i < slots; ++i)
    slots_.push_back(std::make_unique<Slot>(*this, layout.chunk_bytes, i));
  const std::size_t start = slots * layout.chunk_bytes;
  room_for_growth_ = layout.budget_bytes > start ? layout.budget_bytes - start : 0;
  if (threads <= 1) return;
  threads_.reserve(static_cast<std::size_t>(threads - 1));
  for (int i = 0; i < threads - 1; ++i) {
    try {
      if (refuse_from >= 0 && i >= refuse_from)
        throw std::system_error(EAGAIN, std::generic_category(), "a refused thread");
      threads_.emplace_back([this] { work(); });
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

void Pool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (loop_ != nullptr && loop_->next < loop_->count) {
      help(*loop_, lock);
    } else if (task_state_ == TaskState::waiting) {
      run_task(lock);
    } else if (job_ready()) {
      format_next(false, lock);
    } else if (stopping_) {
      return;
    } else {
      sleep(lock);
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
      sleep(lock);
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

void Pool::sleep(std::unique_lock<std::mutex>& lock) {
  ++sleeping_;
  changed_.wait(lock);
  --sleeping_;
}

void Pool::wake(std::size_t useful) {
  // Waking every sleeper for a few parts would only have them queue for the lock and sleep again.
  if (useful >= sleeping_) {
    changed_.notify_all();
  } else {
    for (std::size_t i = 0; i < useful; ++i) changed_.notify_one();
  }
}

void Pool::parallel_for(std::size_t count, const std::function<void(std::size_t)>& work) {
  Loop loop{&work, count, 0, 0, nullptr};
  std::unique_lock lock(mutex_);
  const bool shared = loop_ == nullptr && !threads_.empty();
  if (shared) {
    loop_ = &loop;
    // This thread takes parts too.
    wake(count > 0 ? count - 1 : 0);
  }
  help(loop, lock);
  // The parts others took may still be running.
  while (loop.done < loop.count) loop_done_.wait(lock);
  if (shared) loop_ = nullptr;
  if (loop.error) std::rethrow_exception(loop.error);
}

void Pool::alongside(const std::function<void()>& work, const std::function<void()>& aside) {
  const std::function<void(std::size_t)> part = [&aside](std::size_t) { aside(); };
  Loop loop{&part, 1, 0, 0, nullptr};
  std::unique_lock lock(mutex_);
  const bool shared = loop_ == nullptr && !threads_.empty();
  if (shared) {
    loop_ = &loop;
    wake(1);
  }
  lock.unlock();
  std::exception_ptr error;
  try {
    work();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  // Not taken by now, it is of no use any more.
  if (loop.next == 0) loop.next = loop.done = loop.count;
  while (loop.done < loop.count) loop_done_.wait(lock);
  if (shared) loop_ = nullptr;
  if (!error) error = loop.error;
  if (error) std::rethrow_exception(error);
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
    if (++loop.done == loop.count) loop_done_.notify_all();
  }
}

bool Pool::job_ready() const {
  // The next job's chunk is free once the writer has written the job before it in the slot.
  return next_job_ < jobs_ && !failure_ && slots_[next_job_ % slots_.size()]->job == next_job_;
}

void Pool::format_next(bool by_writer, std::unique_lock<std::mutex>& lock) {
  const std::size_t job = next_job_++;
  Slot& slot = *slots_[job % slots_.size()];
  // The job takes the memory of a slot written and still waiting for its job, likely in a cache
  // yet: the last that this thread formatted into, or else the last written (its own among
  // them). Slots whose jobs were taken before are in use again, and dropped.
  std::erase_if(written_, [&](std::size_t i) { return slots_[i]->job < job; });
  const std::thread::id self = std::this_thread::get_id();
  if (!written_.empty()) {
    auto pick = std::find_if(written_.rbegin(), written_.rend(),
                             [&](std::size_t i) { return slots_[i]->formatter == self; });
    if (pick == written_.rend()) pick = written_.rbegin();
    Slot& other = *slots_[*pick];
    written_.erase(std::next(pick).base());
    if (&other != &slot) {
      slot.chunk.swap_memory(other.chunk);
      std::swap(slot.number, other.number);
      std::swap(slot.formatter, other.formatter);
    }
  }
  slot.formatter = self;
  const std::size_t number = slot.number;
  ++formatting_;
  slot.by_writer = by_writer;
  lock.unlock();
  std::exception_ptr error;
  try {
    slot.chunk.clear();
    (*format_)(job, number, slot.chunk);
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error) {
    fail_jobs(error);
  } else {
    slot.formatted = true;
    // The writer is woken only for the job it waits for; the others it finds done.
    if (next_to_write_ == job && !by_writer) formatted_.notify_one();
  }
  if (--formatting_ == 0) idle_.notify_all();
}

void Pool::fail_jobs(std::exception_ptr error) {
  if (!failure_) failure_ = error;
  jobs_failed_.store(true, std::memory_order_relaxed);
  formatted_.notify_all();
  room_.notify_all();
}

namespace {

// Stops a job whose list has failed while it waited for room; the list's first failure is the
// one rethrown.
struct JobsFailed {};

}  // namespace

void Pool::take_room(Slot& slot, std::size_t bytes) {
  std::unique_lock lock(mutex_);
  // The job the writer waits for can always grow, and so can one the writer formats itself: both
  // would otherwise wait for the writer.
  room_.wait(lock, [&] {
    return failure_ || slot.by_writer || slot.job == next_to_write_ ||
           grown_ + bytes <= room_for_growth_;
  });
  if (failure_) throw JobsFailed{};
  grown_ += bytes;
}

void Pool::format_in_order(std::size_t jobs, const FormatJob& format, const WriteJob& write) {
  std::unique_lock lock(mutex_);
  open_list(jobs);
  if (threads_.empty()) {
    lock.unlock();
    return format_here(jobs, format, write);
  }
  format_ = &format;
  wake(std::min(jobs, slots_.size()));
  // Chunks freed whose next jobs no thread has been woken for yet: after an empty chunk the writer
  // goes straight on to the next job and wakes threads for them all once it has anything else to
  // do. Inputs whose sums combine into a few keys have thousands of empty ranges, and a wake-up
  // for each made the writer hand them over one by one.
  std::size_t unannounced = 0;
  for (std::size_t job = 0; job < jobs && !failure_; ++job) {
    Slot& slot = *slots_[job % slots_.size()];
    await_formatted(job, slot, unannounced, lock);
    if (failure_ || !write_job(job, slot, write, unannounced, lock)) break;
  }
  announce(unannounced);
  // No worker may take a job any more, and none may still be formatting into a chunk.
  jobs_ = 0;
  idle_.wait(lock, [&] { return formatting_ == 0; });
  const std::exception_ptr failure = failure_;
  format_ = nullptr;
  if (failure) std::rethrow_exception(failure);
}

void Pool::open_list(std::size_t jobs) {
  // What a list that failed left grown is given back.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    slots_[i]->chunk.shrink();
    slots_[i]->job = i;
    slots_[i]->formatted = false;
    slots_[i]->by_writer = threads_.empty();
  }
  written_.clear();
  grown_ = 0;
  next_job_ = next_to_write_ = 0;
  failure_ = nullptr;
  jobs_failed_.store(false, std::memory_order_relaxed);
  jobs_ = threads_.empty() ? 0 : jobs;
}

void Pool::format_here(std::size_t jobs, const FormatJob& format, const WriteJob& write) {
  Slot& slot = *slots_[0];
  try {
    for (std::size_t job = 0; job < jobs; ++job) {
      slot.chunk.clear();
      format(job, 0, slot.chunk);
      write(job, slot.chunk);
      slot.chunk.shrink();
    }
  } catch (...) {
    jobs_failed_.store(true, std::memory_order_relaxed);
    throw;
  }
}

void Pool::announce(std::size_t& unannounced) {
  if (unannounced > 0) wake(unannounced);
  unannounced = 0;
}

void Pool::await_formatted(std::size_t job, Slot& slot, std::size_t& unannounced,
                           std::unique_lock<std::mutex>& lock) {
  next_to_write_ = job;
  // A job that waits to grow may be this one.
  room_.notify_all();
  while (!failure_ && !(slot.job == job && slot.formatted)) {
    announce(unannounced);
    if (loop_ != nullptr && loop_->next < loop_->count) {
      help(*loop_, lock);
    } else if (job_ready() && (next_job_ == job || grown_ <= room_for_growth_)) {
      // Its chunk may grow beyond the budget, so no job but the awaited one is taken here
      // while the budget is spent.
      format_next(true, lock);
    } else {
      formatted_.wait(lock);
    }
  }
}

bool Pool::write_job(std::size_t job, Slot& slot, const WriteJob& write, std::size_t& unannounced,
                     std::unique_lock<std::mutex>& lock) {
  const bool empty = slot.chunk.size() == 0;
  // A write may block on a slow reader: the threads for the chunks freed so far work meanwhile.
  if (!empty) announce(unannounced);
  lock.unlock();
  std::exception_ptr error;
  std::size_t freed = 0;
  try {
    write(job, slot.chunk);
    freed = slot.chunk.shrink();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error) {
    fail_jobs(error);
    return false;
  }
  grown_ -= std::min(freed, grown_);
  slot.formatted = false;
  slot.by_writer = false;
  slot.job = job + slots_.size();
  written_.push_back(job % slots_.size());
  // The slot's next job can be taken now.
  ++unannounced;
  if (!empty) announce(unannounced);
  return true;
}

}  // namespace subset_sums
