// Numbered jobs formatted on a pool of threads, their output written strictly in order.
#pragma once

#include <cstddef>
#include <functional>

#include "output.hpp"

namespace subset_sums {

// How the work is spread.
struct PipelineShape {
  int threads = 1;              // formatting threads; 1 formats on the calling thread itself
  std::size_t slots = 1;        // chunks in flight at most, formatted or being formatted
  std::size_t chunk_bytes = 0;  // the capacity each chunk starts with
  std::size_t work_words = 0;   // the work area beside each chunk
};

// Formats job i into an empty chunk; called for different jobs at once, from any thread.
using FormatJob = std::function<void(std::size_t job, Chunk& chunk)>;
// Writes job i's chunk; called on the calling thread, for every job in order.
using WriteJob = std::function<void(std::size_t job, const Chunk& chunk)>;

// Runs `prologue` once, then formats jobs 0 to jobs - 1 and writes each as soon as it and every
// job before it are formatted. With one thread that is a plain loop on the calling thread; with
// more, `prologue` runs on the first formatting thread before it takes a job, the others start on
// the jobs at once, and this thread only writes. Memory is `slots` chunks whatever the number of
// jobs: job i waits for the chunk that job i - slots has handed to the writer.
//
// The first exception thrown by any of the three, or by starting a thread, stops the rest: no
// further job starts, nothing more is written, and it is rethrown here once every thread has
// finished.
void format_in_order(std::size_t jobs, const PipelineShape& shape,
                     const std::function<void()>& prologue, const FormatJob& format,
                     const WriteJob& write);

}  // namespace subset_sums
