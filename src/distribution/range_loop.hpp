// The parallel loops of the distribution's consumers: over items in any order on the engine's
// threads, and over the ranges of the histogram, each range with a walk of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "distribution.hpp"
#include "engine.hpp"

namespace subset_sums::range_loop {

// The walk numbers of a parallel loop over the ranges: a part takes a free one for its range and
// gives it back, so that no two parts walk with the same number at once.
class WalkNumbers {
 public:
  explicit WalkNumbers(std::size_t walks) {
    for (std::size_t w = walks; w-- > 0;) free_.push_back(static_cast<int>(w));
  }
  int take() {
    std::unique_lock lock(mutex_);
    // More threads than walks can only be one more: the engine starts no more than that.
    given_back_.wait(lock, [this] { return !free_.empty(); });
    const int walk = free_.back();
    free_.pop_back();
    return walk;
  }
  void give(int walk) {
    {
      const std::lock_guard lock(mutex_);
      free_.push_back(walk);
    }
    given_back_.notify_one();
  }

 private:
  std::mutex mutex_;                    // guards free_
  std::condition_variable given_back_;  // a walk number was given back
  std::vector<int> free_;
};

// Runs item(i) for every i in [0, items), in any order, on the pool's threads and this one:
// items that write nothing need not wait for the one before them. check(done, in all) is called
// on this thread as it finishes items and once all are done, `done` counting the items finished
// by all threads, as the walk `pass` of `passes` over them; what it or an item throws stops the
// items not yet begun and is rethrown.
template <class Item>
void for_each_item(Pool& pool, std::size_t items, const Item& item, const Check& check,
                   std::size_t pass = 0, std::size_t passes = 1) {
  if (check) check(pass * items, passes * items);
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> stopped{false};
  const std::thread::id caller = std::this_thread::get_id();
  pool.parallel_for(items, [&](std::size_t i) {
    if (stopped.load(std::memory_order_relaxed)) return;
    try {
      item(i);
      const std::size_t done = finished.fetch_add(1) + 1;
      if (check && std::this_thread::get_id() == caller) check(pass * items + done, passes * items);
    } catch (...) {
      stopped = true;
      throw;
    }
  });
  if (check) check((pass + 1) * items, passes * items);
}

// What the engine calls while it builds the histogram: the check, before any item is known.
inline std::function<void()> while_built(const Check& check) {
  if (!check) return {};
  return [&check] { check(0, 0); };
}

// Runs job(M, range, walk) for every range of the histogram as for_each_item() runs its items,
// once the histogram is built, each range with a walk no other range uses meanwhile; or for the
// ranges [first, last) alone, the items the check counts.
template <class Job>
void for_each_range(Engine& engine, const Job& job, const Check& check, std::size_t pass = 0,
                    std::size_t passes = 1, std::size_t first = 0,
                    std::size_t last = static_cast<std::size_t>(-1)) {
  engine.wait_built();
  engine.with_source([&](auto& M) {
    WalkNumbers walks(engine.walks());
    const std::size_t end = std::min(last, M.count());
    for_each_item(
        engine.pool(), end - std::min(first, end),
        [&](std::size_t item) {
          const int walk = walks.take();
          try {
            job(M, first + item, walk);
          } catch (...) {
            walks.give(walk);
            throw;
          }
          walks.give(walk);
        },
        check, pass, passes);
  });
}

}  // namespace subset_sums::range_loop
