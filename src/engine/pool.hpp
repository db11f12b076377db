// The threads of a run, started once: a background task, parallel loops, and numbered jobs whose
// output is written strictly in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chunk.hpp"
#include "tuning.hpp"

namespace subset_sums {

// The chunks of a job list: how many are in flight at most, the capacity each starts with, and
// the bytes all of them may hold together. A chunk grows beyond its start within that budget;
// beyond it grow only the job the writer waits for and one job the writer formats itself, which
// cannot wait for the writer: what is in flight is at most the budget and those two jobs' growth.
struct Layout {
  std::size_t slots = 1;
  std::size_t chunk_bytes = 0;
  std::size_t budget_bytes = 0;
};

// Formats job `job` into an empty chunk, handed with the number `slot` (below the layout's slots)
// that goes with the chunk's memory; called for different jobs at once, never for two jobs of
// one number at once, so that what a job keeps by the number (a walk) is its own while it runs.
using FormatJob = std::function<void(std::size_t job, std::size_t slot, Chunk& chunk)>;
// Writes job `job`'s chunk; called on the thread that runs the job list, for every job in order.
using WriteJob = std::function<void(std::size_t job, const Chunk& chunk)>;

// Every thread the run has beside the calling one comes from here, started in the constructor
// and joined in the destructor. With no worker (one thread asked for, or none could start) every
// call below runs its work on the calling thread, in a plain loop.
//
// A worker that is free takes, in this order: a part of the open parallel loop, the task, the
// next job once its chunk is free. Job i owns the chunk of slot i % slots until the caller has
// written it, so a slow writer holds the workers back and memory stays at the layout's budget;
// as it starts it may trade the chunk's memory for that of another slot written and waiting,
// one its thread used last, still in the thread's cache.
class Pool {
 public:
  // Takes the chunks of `layout`, then starts workers until there are `threads` threads in all,
  // the calling one included (none for 1). A thread the system refuses is done without: the pool
  // runs on those that started. `refuse_from`, for tests, makes every start of a worker from that
  // index on fail as if the system had refused it.
  Pool(int threads, const Layout& layout, int refuse_from = -1);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Hands `task` to the first free worker; with none, runs it here at once. One task at a time.
  void start_task(std::function<void()> task);
  // Waits for the task to end, running parts of its parallel loops meanwhile (or the task
  // itself, if no thread has taken it yet); rethrows what it threw, each time it is called.
  void wait_task();

  // Calls work(i) for every i in [0, count), on this thread and on every worker free to help;
  // returns when all are done, rethrowing the first exception. One loop at a time is shared;
  // another called meanwhile runs on its own thread alone.
  void parallel_for(std::size_t count, const std::function<void(std::size_t)>& work);

  // Runs `work` here while a free worker may run `aside` beside it: `aside` is work worth doing
  // only at the same time (asking the system for pages `work` will write), and is dropped if no
  // worker has taken it by the time `work` ends. Returns once both are done, rethrowing the
  // first exception. It is the open loop meanwhile, as parallel_for's would be.
  void alongside(const std::function<void()>& work, const std::function<void()>& aside);

  // Whether the last job list failed (from its failure until the next list starts): work done
  // only for its jobs, the histogram's build, may stop. Read without the lock, from any thread.
  bool jobs_failed() const { return jobs_failed_.load(std::memory_order_relaxed); }

  // Formats jobs 0 to jobs - 1 on the workers and writes each here as soon as it and every job
  // before it are formatted; while it waits, this thread helps with the open loop or formats a
  // job itself. The first exception of a format or a write stops the rest: no further job
  // starts, nothing more is written, and it is rethrown here once no job is being formatted any
  // more.
  void format_in_order(std::size_t jobs, const FormatJob& format, const WriteJob& write);

 private:
  // A parallel loop's state, guarded by mutex_; the thread that called parallel_for owns it.
  struct Loop {
    const std::function<void(std::size_t)>* work;
    std::size_t count;
    std::size_t next = 0;  // the next part no thread has taken
    std::size_t done = 0;  // parts finished
    std::exception_ptr error;
  };
  // A line of its own for each: the formatter writes the chunk's size at every number.
  struct alignas(kCacheLine) Slot final : Chunk::Budget {
    Slot(Pool& owner, std::size_t bytes, std::size_t first_job)
        : pool(owner), chunk(bytes, this), job(first_job), number(first_job) {}
    void take(std::size_t bytes) override { pool.take_room(*this, bytes); }

    Pool& pool;
    Chunk chunk;      // the formatter's while `job` is taken and not formatted, then the writer's
    std::size_t job;  // the job the slot holds or waits for; guarded by mutex_
    std::size_t number;  // handed to the formatter with the chunk; traded with its memory while
                         // the slot waits for its job, guarded by mutex_
    std::thread::id formatter;  // the thread that formatted into the memory last; likewise
    bool formatted = false;  // guarded by mutex_
    bool by_writer = false;  // the writer formats `job` itself; guarded by mutex_
  };
  enum class TaskState { none, waiting, running, done };

  void work();
  // Runs parts of `loop` until none is left to take; called and returns with the lock held.
  void help(Loop& loop, std::unique_lock<std::mutex>& lock);
  void run_task(std::unique_lock<std::mutex>& lock);
  // Whether the next job can be taken: the list has one left, has not failed, and the job's
  // chunk is free. A job is never taken to wait for its chunk, so a free thread helps elsewhere.
  bool job_ready() const;
  // Takes the next job, which is ready, and formats it into its slot; called and returns with
  // the lock held. `by_writer` when the writer takes it.
  void format_next(bool by_writer, std::unique_lock<std::mutex>& lock);
  void fail_jobs(std::exception_ptr error);
  // The parts of format_in_order(), each called and returning with the lock held but
  // format_here(), which runs the list on this thread alone, without it. open_list() readies the
  // slots for a new list; await_formatted() helps elsewhere until `job` is formatted or the list
  // has failed; write_job() writes it and frees its slot, false when the write failed.
  void open_list(std::size_t jobs);
  void format_here(std::size_t jobs, const FormatJob& format, const WriteJob& write);
  void await_formatted(std::size_t job, Slot& slot, std::size_t& unannounced,
                       std::unique_lock<std::mutex>& lock);
  bool write_job(std::size_t job, Slot& slot, const WriteJob& write, std::size_t& unannounced,
                 std::unique_lock<std::mutex>& lock);
  // Wakes threads for the `unannounced` chunks freed since the last call, and zeroes it.
  void announce(std::size_t& unannounced);
  // Waits on changed_, counted in sleeping_; called and returns with the lock held.
  void sleep(std::unique_lock<std::mutex>& lock);
  // Wakes as many threads waiting for work as `useful` pieces of it can keep busy.
  void wake(std::size_t useful);
  // Returns once slot's chunk may grow by `bytes`; throws when the jobs have failed meanwhile.
  void take_room(Slot& slot, std::size_t bytes);

  std::mutex mutex_;  // guards every member below but threads_, which the constructor fixes
  std::condition_variable changed_;    // work to take (a chunk freed), the task ended, or stopping
  std::size_t sleeping_ = 0;           // threads waiting on changed_
  std::condition_variable loop_done_;  // the shared loop's last part ended
  bool stopping_ = false;

  std::function<void()> task_;
  TaskState task_state_ = TaskState::none;
  std::exception_ptr task_error_;

  Loop* loop_ = nullptr;  // the open parallel loop, owned by the thread that called it

  std::vector<std::unique_ptr<Slot>> slots_;  // the chunks; each slot's job and flags too
  // Slots written, the last written last: their chunks' memory, and what their numbers keep, is
  // likely still in a cache (the one of the thread that formatted into it), where a slot's own was
  // written as many jobs ago as there are slots.
  std::vector<std::size_t> written_;
  std::size_t room_for_growth_ = 0;           // the budget beyond the chunks' starting sizes
  std::size_t grown_ = 0;                     // what the chunks have grown by, together
  std::condition_variable room_;              // a chunk shrank, or the awaited job changed
  std::size_t jobs_ = 0;                      // jobs in the open list; 0 when none is open
  const FormatJob* format_ = nullptr;
  std::size_t next_job_ = 0;              // the next job no thread has taken
  std::size_t next_to_write_ = 0;         // the job the writer waits for
  std::size_t formatting_ = 0;            // jobs being formatted right now
  std::exception_ptr failure_;            // the job list's first failure
  std::atomic<bool> jobs_failed_{false};  // whether failure_ is set, for jobs_failed()
  std::condition_variable formatted_;     // the awaited job was formatted, or a job failed
  std::condition_variable idle_;          // formatting_ fell to 0

  std::vector<std::thread> threads_;  // started in the constructor, joined in the destructor
};

}  // namespace subset_sums
