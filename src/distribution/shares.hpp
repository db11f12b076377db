// The distribution's facts and bins from a share of the walk, put together in order: what the
// summary and the bins of one process add up, and what a program that spreads the walk over
// processes adds up on each and combines on one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "distribution.hpp"
#include "engine.hpp"
#include "moments.hpp"

namespace subset_sums {

// What a block of consecutive ranges of sums gives the summary. Plain words, so that it can be
// sent between processes as they are.
struct SummaryShare {
  std::uint64_t distinct = 0;
  std::uint64_t first = 0;  // the least and the greatest key, where distinct > 0
  std::uint64_t last = 0;
  std::uint64_t matching = 0;    // sums reached as often as the greatest sum
  std::uint64_t mode = 0;        // the least key of the greatest count
  std::uint64_t mode_count = 0;  // the greatest count
  Moments moments;
};

// The summary's share of ranges [first, last) of the engine's histogram, built first if it is
// not yet, walked on the engine's threads; `check` as summarize() calls it, over those ranges.
// Counts of one word: not for big_counts().
SummaryShare summarize_ranges(Engine& engine, std::size_t first, std::size_t last,
                              const Check& check = {});

// Adds `next`, the share of the ranges right after those of `into`, to `into`.
void combine(SummaryShare& into, const SummaryShare& next);

// The summary of `input` from the share of every range of the engine's histogram (built).
Summary summary_of(const Input& input, Engine& engine, const SummaryShare& whole);

// The mean and the deviation of the true sums (input.exact), from the values alone, into `s`.
void exact_moments(const Input& input, Summary& s);

// The bins of --bins=k over the engine's histogram, built here if it is not yet, with their
// counts all zero: the width, the edges, a count of one word a bin.
Bins empty_bins(Engine& engine, std::uint32_t k);

// Adds to bins.counts the subsets of runs [first, last) of the stored table's runs
// (engine.runs(), not null, built) that fall in each bin: a search per edge in every run, no
// walk. Every run holds as many entries as the next, so that shares of as many runs are of as
// much work. `check` as bins() calls it, over those runs.
void add_run_bins(Engine& engine, Bins& bins, std::size_t first, std::size_t last,
                  const Check& check = {});

}  // namespace subset_sums
