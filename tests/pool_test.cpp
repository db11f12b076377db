// The pool through its own interface: jobs written in order under a slow writer and few chunks,
// every failure ending the list with its exception and nothing written after it, chunks that
// grow within their budget, and thread starts the system refuses.
#include "pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using subset_sums::Chunk;
using subset_sums::Layout;
using subset_sums::Pool;

void pause_a_little() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

// Ends the process with a message if the test it guards has not ended in time: a pool that hangs
// fails here, named, in seconds.
class Watchdog {
 public:
  Watchdog() : thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }

 private:
  void watch() {
    std::unique_lock guard(lock_);
    if (ended_.wait_for(guard, std::chrono::seconds(30), [this] { return done_; })) return;
    std::fprintf(stderr, "%s hangs\n",
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::_Exit(1);
  }

  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;  // guarded by lock_
  std::thread thread_;
};

// What a job formats: its number, `bytes` long, so that a chunk overwritten by another job shows.
std::string text_of(std::size_t job, std::size_t bytes = 8) {
  std::string text = std::to_string(job) + ":";
  text.resize(std::max(bytes, text.size()), static_cast<char>('a' + job % 26));
  return text;
}

void put(const std::string& text, Chunk& chunk) {
  char* p = chunk.room(text.size());
  std::memcpy(p, text.data(), text.size());
  chunk.commit(p + text.size());
}

// A writer that keeps the jobs it was handed, in the order it was handed them.
struct Written {
  std::mutex lock;
  std::vector<std::size_t> jobs;
  void add(std::size_t job) {
    std::lock_guard guard(lock);
    jobs.push_back(job);
  }
  // Whether the jobs written are 0, 1, 2, ... up to fewer than `limit`.
  bool prefix_below(std::size_t limit) {
    std::lock_guard guard(lock);
    for (std::size_t i = 0; i < jobs.size(); ++i)
      if (jobs[i] != i) return false;
    return jobs.size() <= limit;
  }
};

struct Shape {
  int threads;
  std::size_t slots;
};
const Shape kShapes[] = {{1, 1}, {2, 1}, {2, 3}, {3, 2}, {5, 4}, {8, 2}};

TEST(Pool, SlowWriterGetsEveryJobInOrderAndNoChunkIsReusedBeforeItIsWritten) {
  const Watchdog watchdog;
  constexpr std::size_t kJobs = 300;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.threads) + " threads, " + std::to_string(shape.slots) +
                 " slots");
    Pool pool(shape.threads, {shape.slots, 64, 0});
    std::mutex held_lock;
    // The chunks' memory the writer is writing, and the numbers of the jobs being formatted;
    // guarded by held_lock. Memory and numbers move between the slots as jobs start.
    std::set<const char*> held;
    std::set<std::size_t> numbers;
    std::atomic<int> reused{0};
    std::atomic<int> shared{0};
    std::atomic<int> unclean{0};
    std::string out;
    pool.format_in_order(
        kJobs,
        [&](std::size_t job, std::size_t slot, Chunk& chunk) {
          if (slot >= shape.slots || chunk.size() != 0) ++unclean;
          {
            std::lock_guard guard(held_lock);
            if (held.count(chunk.data()) > 0) ++reused;
            if (!numbers.insert(slot).second) ++shared;
          }
          if (job % 7 == 0) pause_a_little();
          put(text_of(job), chunk);
          std::lock_guard guard(held_lock);
          numbers.erase(slot);
        },
        [&](std::size_t job, const Chunk& chunk) {
          {
            std::lock_guard guard(held_lock);
            held.insert(chunk.data());
          }
          const std::string before(chunk.data(), chunk.size());
          if (job % 3 == 0) pause_a_little();  // the slow writer: the formatters run ahead
          // A job formatted into this chunk meanwhile would have changed it.
          EXPECT_EQ(std::string(chunk.data(), chunk.size()), before);
          EXPECT_EQ(before, text_of(job));
          out += before;
          std::lock_guard guard(held_lock);
          held.erase(chunk.data());
        });
    std::string expected;
    for (std::size_t job = 0; job < kJobs; ++job) expected += text_of(job);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(reused.load(), 0);
    EXPECT_EQ(shared.load(), 0);
    EXPECT_EQ(unclean.load(), 0);
  }
}

// Counts the formats under way.
struct Inside {
  explicit Inside(std::atomic<int>& count) : count_(count) { ++count_; }
  ~Inside() { --count_; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
  std::atomic<int>& count_;
};

// Where a job list breaks, for the table of failures below.
enum class Breaks { format, write, task, loop_part };

struct Failure {
  Breaks where;
  const char* name;
};
const Failure kFailures[] = {{Breaks::format, "a format"},
                             {Breaks::write, "a write"},
                             {Breaks::task, "the task"},
                             {Breaks::loop_part, "a part of the task's parallel loop"}};

TEST(Pool, FailureEndsTheListWithItsExceptionAndNothingWrittenAfterIt) {
  const Watchdog watchdog;
  constexpr std::size_t kJobs = 200;
  constexpr std::size_t kBreaksAt = 40;  // the job that fails, or the first that waits for the task
  for (const Failure& failure : kFailures) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::string(failure.name) + " throws, " + std::to_string(shape.threads) +
                   " threads, " + std::to_string(shape.slots) + " slots");
      Pool pool(shape.threads, {shape.slots, 64, 0});
      if (failure.where == Breaks::task)
        pool.start_task([] { throw std::runtime_error("the task"); });
      if (failure.where == Breaks::loop_part)
        pool.start_task([&pool] {
          pool.parallel_for(50, [](std::size_t part) {
            if (part == 17) throw std::runtime_error("the task");
          });
        });
      Written written;
      std::atomic<std::size_t> last_formatted{0};
      std::atomic<int> formatting{0};
      bool failed_after_write = false;
      try {
        pool.format_in_order(
            kJobs,
            [&](std::size_t job, std::size_t, Chunk& chunk) {
              const Inside inside(formatting);
              std::size_t seen = last_formatted.load();
              while (job > seen && !last_formatted.compare_exchange_weak(seen, job)) {
              }
              if (job >= kBreaksAt &&
                  (failure.where == Breaks::task || failure.where == Breaks::loop_part))
                pool.wait_task();
              if (job == kBreaksAt && failure.where == Breaks::format)
                throw std::runtime_error("a format");
              if (job > kBreaksAt) pause_a_little();
              put(text_of(job), chunk);
            },
            [&](std::size_t job, const Chunk&) {
              if (failed_after_write)
                ADD_FAILURE() << "job " << job << " written after the failure";
              written.add(job);
              if (job == kBreaksAt && failure.where == Breaks::write) {
                failed_after_write = true;
                throw std::runtime_error("a write");
              }
            });
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), failure.where == Breaks::write    ? "a write"
                               : failure.where == Breaks::format ? "a format"
                                                                 : "the task");
      }
      // Rethrown once no job is being formatted any more, and said to the work done for them.
      EXPECT_EQ(formatting.load(), 0);
      EXPECT_TRUE(pool.jobs_failed());
      // The job that failed is written only when its write is what failed.
      EXPECT_TRUE(written.prefix_below(failure.where == Breaks::write ? kBreaksAt + 1 : kBreaksAt));
      // No job starts once the list has failed: at most the chunks' worth beyond the writer.
      EXPECT_LT(last_formatted.load(), kBreaksAt + shape.slots + 1);
      if (failure.where == Breaks::task || failure.where == Breaks::loop_part) {
        // Each wait rethrows it.
        EXPECT_THROW(pool.wait_task(), std::runtime_error);
        EXPECT_THROW(pool.wait_task(), std::runtime_error);
      }

      // The pool is whole again for the next list.
      Written again;
      pool.format_in_order(
          20, [](std::size_t job, std::size_t, Chunk& chunk) { put(text_of(job), chunk); },
          [&](std::size_t job, const Chunk&) { again.add(job); });
      EXPECT_TRUE(again.prefix_below(20));
      EXPECT_EQ(again.jobs.size(), 20u);
      EXPECT_FALSE(pool.jobs_failed());
    }
  }
}

TEST(Pool, ParallelLoopRunsEveryPartAndRethrowsTheFailure) {
  const Watchdog watchdog;
  for (int threads : {1, 2, 4}) {
    Pool pool(threads, {});
    std::vector<std::atomic<int>> runs(100);
    try {
      pool.parallel_for(runs.size(), [&](std::size_t part) {
        ++runs[part];
        if (part == 37) throw std::invalid_argument("part 37");
      });
      ADD_FAILURE() << "no exception on " << threads << " threads";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "part 37");
    }
    for (std::size_t part = 0; part < runs.size(); ++part)
      EXPECT_EQ(runs[part].load(), 1) << "part " << part << " on " << threads << " threads";
  }
}

TEST(Pool, ChunksGrowPastTheirStartWithinTheBudget) {
  const Watchdog watchdog;
  // Every job outgrows its chunk many times over and holds it a while. With no room beyond the
  // chunks' starts, only the job the writer waits for and one the writer formats itself may
  // grow: at most two chunks are grown at once, and none waits for room forever.
  constexpr std::size_t kStart = 16;
  constexpr std::size_t kJobBytes = 3000;
  constexpr std::size_t kGrowth = 4096 - kStart;  // doubled from 16 until 3000 bytes fit
  for (const Shape& shape : kShapes) {
    for (std::size_t room : {std::size_t{0}, 3 * kGrowth}) {
      SCOPED_TRACE(std::to_string(shape.threads) + " threads, " + std::to_string(shape.slots) +
                   " slots, " + std::to_string(room) + " bytes of room to grow");
      Pool pool(shape.threads, {shape.slots, kStart, shape.slots * kStart + room});
      std::atomic<std::size_t> grown{0};  // beyond the start, of the chunks formatted or written
      std::atomic<std::size_t> most{0};
      std::atomic<int> not_shrunk{0};
      std::string out;
      pool.format_in_order(
          60,
          [&](std::size_t job, std::size_t, Chunk& chunk) {
            if (chunk.capacity() != kStart) ++not_shrunk;
            for (std::size_t i = 0; i < kJobBytes; i += 100) put(text_of(job, 100), chunk);
            const std::size_t now = grown += chunk.capacity() - kStart;
            std::size_t seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Held a while, the head longer: the others pile up behind it if they may.
            pause_a_little();
            if (job % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
          },
          [&](std::size_t, const Chunk& chunk) {
            out.append(chunk.data(), chunk.size());
            grown -= chunk.capacity() - kStart;
          });
      std::string expected;
      for (std::size_t job = 0; job < 60; ++job)
        for (std::size_t i = 0; i < kJobBytes; i += 100) expected += text_of(job, 100);
      EXPECT_EQ(out, expected);
      EXPECT_EQ(not_shrunk.load(), 0);
      EXPECT_LE(most.load(), room + 2 * kGrowth);
    }
  }
}

TEST(Pool, RefusedThreadStartsLeaveFewerThreadsAndTheSameWork) {
  const Watchdog watchdog;
  // Threads that cannot start are done without, down to the calling one alone.
  for (int started : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(started) + " workers started");
    Pool pool(6, {3, 64, 0}, started);
    std::mutex lock;
    std::set<std::thread::id> seen;  // guarded by lock
    const auto note = [&] {
      pause_a_little();
      std::lock_guard guard(lock);
      seen.insert(std::this_thread::get_id());
    };
    pool.start_task([&] { pool.parallel_for(40, [&](std::size_t) { note(); }); });
    std::string out;
    pool.format_in_order(
        80,
        [&](std::size_t job, std::size_t, Chunk& chunk) {
          if (job == 50) pool.wait_task();
          note();
          put(text_of(job), chunk);
        },
        [&](std::size_t, const Chunk& chunk) { out.append(chunk.data(), chunk.size()); });
    pool.wait_task();
    std::string expected;
    for (std::size_t job = 0; job < 80; ++job) expected += text_of(job);
    EXPECT_EQ(out, expected);
    EXPECT_LE(seen.size(), static_cast<std::size_t>(started) + 1);
    if (started == 0) {
      EXPECT_EQ(*seen.begin(), std::this_thread::get_id());
    }
  }
}

}  // namespace
