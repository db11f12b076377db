// The histogram of a run and the pool that builds and walks it, set up before the first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "dense_table.hpp"
#include "input.hpp"
#include "pool.hpp"
#include "ranges.hpp"
#include "stored_table.hpp"
#include "tuning.hpp"
#include "wide_table.hpp"

namespace subset_sums {

// An input no form of the histogram can take within the memory budget, or at all: said before
// any work is done where the memory is the reason (the message names what it would need), after
// the build where the stored table's runs find counts that could pass 32 bits.
class TooManySums : public std::length_error {
 public:
  explicit TooManySums(const std::string& what) : std::length_error(what) {}
};

// The wide table is tried up to this many distinct sums, or 2^-16 of the 2^n entries the runs
// would walk, whichever is more, within the budget: two tables of 12 bytes a sum while it
// doubles. A table that outgrows it is given up for the runs, and its build is time and memory
// lost: 37 random values built 2^27 sums (3 GiB) with 2^-10.
inline constexpr std::size_t kMostWideSums = std::size_t{1} << 22;
inline constexpr int kWideShareBits = 16;
inline constexpr std::size_t kWideBytesPerSum = 24;
// The most values walked as the stored table's runs: every one of 2^n entries is walked, with
// counts of 32 bits, so the count of every sum below 2^32 and 2^n a size.
inline constexpr std::int32_t kMostWalkedValues = 63;
// Where the report follows the sum line, the dense form is taken only within this much, so that
// up to 29 values a run stays under 256 MiB whatever the budget.
inline constexpr std::uint64_t kMostDenseBytesWithSumLine = std::uint64_t{64} << 20;

// What the jobs write into their chunks, so that the chunks are taken before the first byte:
// `range_bytes(entries, wide_counts)` the most a job on a range of `entries` entries writes,
// its counts of 32 bits (the stored table's runs) or of 64 (the wide table), and
// `line_job_bytes` what a job of the sum line writes when the list holds the sum line. Without
// range_bytes the jobs write nothing.
struct JobOutput {
  std::function<std::size_t(std::size_t entries, bool wide_counts)> range_bytes;
  std::size_t line_job_bytes = 0;
};

// The histogram of `input`, in the form that costs least within the memory budget:
// - the dense table, where the span of the true sums is small enough (any number of values:
//   counts of many words where they need them, big_counts());
// - up to 62 values: the stored table of the first values and its shifted copies merged as they
//   are walked (Ranges); built on the pool as its task where the jobs of a list write, on the
//   calling thread by wait_built() otherwise;
// - more than 29 values whose sums coincide enough: the wide table, built here whole.
// Each is walked range by range on the pool's threads (take.hpp), each walk with a number no
// other walk uses meanwhile: a job list's the number of its job's slot. Counts of more than a
// word are not walked: big_counts() says so, and dense() hands them out.
class Engine {
 public:
  // Throws TooManySums when neither form can take the input. `between()` (where given) is
  // called on the calling thread before each doubling of a table built there, a few times a
  // second at least: what it throws stops the build and comes out of the call that built.
  Engine(const Input& input, const Tuning& tuning, const JobOutput& output = JobOutput(),
         std::function<void()> between = {});
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  Pool& pool() { return *pool_; }
  // How many ranges the histogram is cut into: known before it is built.
  std::size_t ranges() const {
    return dense_ ? dense_->count() : wide_ ? wide_->count() : ranges_->count();
  }
  // Whether counts take more than a word: the dense table alone then holds the histogram, and
  // with_source() may not be called.
  bool big_counts() const { return words_ > 1; }
  // The dense table, once built, where it is the form.
  const DenseTable* dense() const { return dense_.get(); }
  // The stored table's runs, once built, where they are the form.
  Ranges* runs() { return dense_ || wide_ ? nullptr : ranges_.get(); }
  // The walks the histogram holds: as many walks numbered 0 to walks() - 1 may run at once.
  std::size_t walks() const { return walks_; }
  // Returns once the histogram is built, building it here (without a job list) or helping with
  // its build meanwhile; rethrows what the build threw. Every walk waits for it first.
  void wait_built();

  // Calls f(source) with the histogram as its own type, Ranges& or WideTable&, so that the walks
  // of each are compiled for it.
  template <class F>
  decltype(auto) with_source(F&& f) {
    if (dense_) return f(*dense_);
    if (wide_) return f(*wide_);
    return f(*ranges_);
  }

 private:
  std::unique_ptr<DenseTable> dense_;
  std::size_t words_ = 1;
  std::unique_ptr<WideTable> wide_;
  std::unique_ptr<StoredTable> table_;
  std::unique_ptr<Ranges> ranges_;
  std::size_t walks_ = 1;
  // The stored table's build, where the calling thread runs it; empty once it has run.
  std::function<void()> build_here_;
  std::unique_ptr<Pool> pool_;  // last, so that it is joined before the tables it builds go
};

}  // namespace subset_sums
