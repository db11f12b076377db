// Choosing the histogram's form, and taking its memory before the first byte.
#include "engine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace subset_sums {
namespace {

// The most values walked as the stored table's runs: every one of 2^n entries is walked, so 2^n
// must be a size (on 32-bit targets, 30 values).
constexpr std::int32_t kMostWalked =
    std::min(kMostWalkedValues, static_cast<std::int32_t>(8 * sizeof(std::size_t)) - 2);

// Bytes as a person reads them: "1.5 GiB", "640 MiB".
std::string in_units(double bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 6) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0 && bytes == 1) return "1 byte";
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

// What is said where the memory is the reason.
std::string needs_memory(std::int32_t n, double bytes, std::uint64_t budget) {
  return "the sums of " + std::to_string(n) + " values need about " + in_units(bytes) +
         " of memory to count, more than the budget of " +
         in_units(static_cast<double>(budget)) + "; give more with --memory=SIZE";
}
// Where no form can take the input at all.
std::string too_many(std::int32_t n) {
  return "the sums of " + std::to_string(n) +
         " values are too many to count: above " + std::to_string(kMostWalked) +
         " values the greatest sum less the least must be below 2^32";
}
// Values walked as runs whose counts could pass 32 bits.
std::string too_many_alike(std::int32_t n) {
  return "the sums of " + std::to_string(n) +
         " values are too many to count: their sums must coincide less (no sum reached 2^32 "
         "times) or lie closer together";
}

// The memory of the stored table's runs for `input` on `plan`, about: the table's two halves
// while it doubles, and for every run its place in the walks and its shift. True sums have a run
// for each window of 2^32 keys of the table a delta reaches, and walks of the runs of a window,
// two a delta.
double runs_bytes(const Input& input, const Plan& plan, std::size_t walks) {
  const double table = std::ldexp(16.0, plan.stored_levels);
  const double deltas = std::ldexp(1.0, input.n - plan.stored_levels);
  if (!input.exact) return table + deltas * (64 + 48 * static_cast<double>(walks));
  double stored = 0;
  for (std::int32_t i = 1; i <= std::min(input.n, plan.stored_levels); ++i)
    stored += magnitude_of(input.A[i]);
  const double windows = std::floor(std::ldexp(stored, -32)) + 2;
  return table + deltas * (2 * 48 * static_cast<double>(walks) + 2 * windows * 48 + 8);
}

}  // namespace

Engine::Engine(const Input& input, const Tuning& tuning, const JobOutput& output,
               std::function<void()> between) {
  const bool text = static_cast<bool>(output.range_bytes);
  const bool sum_line = output.line_job_bytes > 0;
  using Form = Tuning::Form;
  const std::uint64_t budget = tuning.memory > 0 ? tuning.memory : default_memory();
  const DenseSize dense = dense_size(input);
  const bool walkable = input.n <= kMostWalked;
  // The runs walk 2^n entries, the dense table adds `work` words: a word is a quarter of the
  // cost of an entry at least.
  const bool dense_cheaper = !walkable || dense.work * 4 <= std::ldexp(1.0, input.n);
  const double dense_most =
      static_cast<double>(sum_line ? std::min(budget, kMostDenseBytesWithSumLine) : budget);
  bool use_dense = tuning.form == Form::kDense ||
                   (tuning.form == Form::kAny && dense.fits && dense_cheaper &&
                    dense.bytes <= dense_most);
  if (use_dense && !dense.fits) throw TooManySums(too_many(input.n));
  if (use_dense && dense.bytes > static_cast<double>(budget))
    throw TooManySums(needs_memory(input.n, dense.bytes, budget));
  // What is said where neither the dense table nor the runs can take the input: the memory where
  // more of it would let the dense table, the span otherwise.
  const auto refuse = [&] {
    if (tuning.form == Form::kAny && dense.fits)
      throw TooManySums(needs_memory(input.n, dense.bytes, budget));
    throw TooManySums(too_many(input.n));
  };
  // The wide table's counts are of 64 bits: up to 63 values.
  const bool wide_may = input.n <= 63 && tuning.form != Form::kRuns && !use_dense;
  if (!use_dense && !walkable && !wide_may) refuse();

  std::int32_t planned = input.n;
  if (use_dense) {
    // Planned as the values whose 2^n entries cost what its words do, so that a long build is
    // worked on by every thread; beside the sum line, as the values it has.
    planned = sum_line ? input.n
                       : static_cast<std::int32_t>(std::clamp(std::ilogb(dense.work + 1), 0, 40));
  } else if ((input.n > kMaxCount || tuning.form == Form::kWide) && wide_may) {
    std::size_t most = tuning.most_wide_sums;
    if (most == 0) {
      // True sums' keys take 64 bits rather than 32.
      const double within =
          static_cast<double>(budget) / (kWideBytesPerSum + (input.exact ? 8 : 0));
      const double worth = std::max(static_cast<double>(kMostWideSums), std::ldexp(1.0, input.n - kWideShareBits));
      most = static_cast<std::size_t>(std::min({within, worth, 0.5 * static_cast<double>(SIZE_MAX)}));
    }
    wide_ = std::make_unique<WideTable>(input, most, between);
    if (wide_->fits()) {
      // Planned as the values whose subsets are as many as the wide table's sums.
      planned = static_cast<std::int32_t>(std::bit_width(wide_->size() - 1));
    } else {
      wide_.reset();
      if (tuning.form == Form::kWide) throw TooManySums(too_many_alike(input.n));
      if (!walkable) refuse();
    }
  }
  // How far apart the runs' keys lie on average: the span of the true sums, which the wrapped
  // ones fold into 2^32 keys, over the 2^n sums.
  const double span = static_cast<double>(dense.span);
  const double keys_apart =
      std::ldexp(input.exact ? span : std::min(span, std::ldexp(1.0, 32)), -input.n);
  Plan plan = subset_sums::plan(planned, tuning, sum_line, keys_apart);
  if (!text && !wide_ && !use_dense && tuning.range_entries == 0) {
    const std::size_t runs = std::size_t{1} << (input.n - plan.stored_levels);
    if (runs * kLeastRangeEntriesPerRun > plan.range_entries) {
      Tuning wider = tuning;
      wider.range_entries = runs * kLeastRangeEntriesPerRun;
      plan = subset_sums::plan(planned, wider, sum_line, keys_apart);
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
    layout.chunk_bytes = std::max(output.line_job_bytes,
                                  output.range_bytes(usual_range, wide_ != nullptr || use_dense));
  }
  layout.slots = slots_within(plan, layout.chunk_bytes);
  walks_ = layout.slots;
  layout.budget_bytes = plan.chunk_budget;
  if (!use_dense && !wide_) {
    const double bytes = runs_bytes(input, plan, walks_);
    if (bytes > static_cast<double>(budget) && tuning.form == Form::kAny)
      throw TooManySums(needs_memory(input.n, bytes, budget));
  }
  if (use_dense) {
    pool_ = std::make_unique<Pool>(threads_within(plan, layout.slots), layout,
                                   tuning.refuse_threads_from);
    dense_ = std::make_unique<DenseTable>(input, dense, *pool_, plan.smallest_cut, between);
    dense_->cut(plan.range_entries, layout.slots);
    words_ = dense_->words();
    return;
  }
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
