// Choosing the histogram's form, and taking its memory before the first byte.
#include "engine.hpp"

#include <algorithm>
#include <bit>
#include <string>

namespace subset_sums {
namespace {

// The most values walked as the stored table's runs: every one of 2^n entries is walked, so 2^n
// must be a size (on 32-bit targets, 30 values).
constexpr std::int32_t kMostWalked =
    std::min(kMostWalkedValues, static_cast<std::int32_t>(8 * sizeof(std::size_t)) - 2);

// The start of each refusal, and what more than 29 values must be to be counted.
std::string too_many(std::int32_t n) {
  return "the sums of " + std::to_string(n) + " values are too many to count: above " +
         std::to_string(kMaxCount) + " values they must coincide (at most " +
         std::to_string(kMostWideSums) + " distinct sums)";
}
// Too many values to walk as runs.
std::string too_many_to_walk(std::int32_t n) {
  return too_many(n) + ", or be at most " + std::to_string(kMostWalked) + " values";
}
// Values walked as runs whose counts could pass 32 bits.
std::string too_many_alike(std::int32_t n) {
  return too_many(n) + ", or be far enough apart that no sum is reached 2^32 times";
}

}  // namespace

Engine::Engine(const Input& input, const Tuning& tuning, const JobOutput& output,
               std::function<void()> between) {
  const bool text = static_cast<bool>(output.range_bytes);
  const bool sum_line = output.line_job_bytes > 0;
  std::int32_t planned = input.n;
  if (input.n > kMaxCount) {
    wide_ = std::make_unique<WideTable>(
        input, tuning.most_wide_sums > 0 ? tuning.most_wide_sums : kMostWideSums, between);
    if (wide_->fits()) {
      // Planned as the values whose subsets are as many as the wide table's sums.
      planned = static_cast<std::int32_t>(std::bit_width(wide_->size() - 1));
    } else {
      wide_.reset();
      if (input.n > kMostWalked) throw TooManySums(too_many_to_walk(input.n));
    }
  }
  Plan plan = subset_sums::plan(planned, tuning, sum_line);
  if (!text && !wide_ && tuning.range_entries == 0) {
    const std::size_t runs = std::size_t{1} << (input.n - plan.stored_levels);
    if (runs * kLeastRangeEntriesPerRun > plan.range_entries) {
      Tuning wider = tuning;
      wider.range_entries = runs * kLeastRangeEntriesPerRun;
      plan = subset_sums::plan(planned, wider, sum_line);
    }
  }
  Layout layout;
  // Taken here, before any thread starts or any byte is written: the table's two halves, the
  // chunks at the size of a usual job, and a walk per chunk. After the first byte a run takes
  // only what is small and bounded: the build's cuts (a few words per merge), the samples that
  // cut the ranges (a few words per range), the captures of the work handed to the pool (a
  // std::function may keep them on the heap), and the growth of a chunk whose job outgrows it,
  // within the budget of the chunks in flight. Running out of any of these ends the run with
  // "out of memory" after what was written.
  const std::size_t usual_range = kUsualRangeWidth * plan.range_entries;
  if (text) {
    layout.chunk_bytes =
        std::max(output.line_job_bytes, output.range_bytes(usual_range, wide_ != nullptr));
  }
  layout.slots = slots_within(plan, layout.chunk_bytes);
  walks_ = layout.slots;
  layout.budget_bytes = plan.chunk_budget;
  if (wide_) {
    wide_->cut(plan.range_entries, layout.slots);
    pool_ = std::make_unique<Pool>(threads_within(plan, layout.slots), layout,
                                   tuning.refuse_threads_from);
    return;
  }
  table_ = std::make_unique<StoredTable>(input, plan.stored_levels);
  ranges_ = std::make_unique<Ranges>(input, *table_, plan.range_entries, plan.piece_entries,
                                     layout.slots);
  pool_ = std::make_unique<Pool>(threads_within(plan, layout.slots), layout,
                                 tuning.refuse_threads_from);
  // The pool by reference, never through pool_: a task still running while the engine goes (a
  // write failed as the build ended) would find pool_ emptied by its destructor, which joins it.
  const auto build = [this, &pool = *pool_, plan, n = input.n](const std::function<void()>& check) {
    table_->build(pool,
                  {plan.build_parts, plan.smallest_cut, plan.ask_for_pages, plan.smallest_merge},
                  check);
    ranges_->cut(pool);
    if (!ranges_->counts_fit()) throw TooManySums(too_many_alike(n));
  };
  if (!text) {
    // Nothing is written meanwhile: the calling thread builds, the others helping with each
    // doubling, and between the doublings the caller hears how the work goes.
    build_here_ = [build, between = std::move(between)] { build(between); };
    return;
  }
  // The histogram is built on the first free thread while the others write the sum line; the
  // report's jobs wait for it, helping with its doublings meanwhile.
  pool_->start_task([build] { build({}); });
}

void Engine::wait_built() {
  if (!build_here_) return pool_->wait_task();
  // Taken before it runs: a build that throws is not run again.
  const std::function<void()> build = std::move(build_here_);
  build_here_ = nullptr;
  build();
}

Engine::~Engine() = default;

}  // namespace subset_sums
