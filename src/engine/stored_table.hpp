// The sorted histogram of the first values, built by doubling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "entry.hpp"
#include "input.hpp"

namespace subset_sums {

class Pool;

// Frees a table's memory, allocated aligned or not.
struct FreeTable {
  bool aligned = false;
  void operator()(Entry* table) const;
};

// The histogram of the subset sums of A[1..levels] as a table of entries sorted by sum.
//
// The sorted histogram of the first i + 1 values is the merge of that of the first i values with
// the same table shifted by the next value, equal sums combined: each doubling costs time linear
// in its size, and writes into the other of two tables.
class StoredTable {
 public:
  // Takes the memory for 2^levels entries twice, so that running out of it shows before anything
  // is written; build() fills one in and gives the other back.
  StoredTable(const Input& input, std::int32_t levels);

  // How the doublings are spread over the pool's free threads.
  struct Spread {
    std::size_t parts = 1;  // merges each doubling of `smallest_cut` entries or more is cut into
    std::size_t smallest_cut = 0;    // the smallest table worth cutting
    bool ask_for_pages = false;      // with uncut doublings: a free thread asks the system for
                                     // the pages they will write
    std::size_t smallest_merge = 1;  // entries a merge of a cut doubling takes, at least
  };

  // Computes the table, calling `between()` (where given) before each doubling, on this thread:
  // what it throws stops the build.
  void build(Pool& pool, const Spread& spread, const std::function<void()>& between = {});

  std::int32_t levels() const { return levels_; }
  // Where each window of 2^32 keys starts, the table's size last: the entries hold a key's low 32
  // bits, its window the rest. One window for wrapped sums; for true sums (keys counted from the
  // least sum), as many as the stored values' magnitudes reach.
  const std::vector<std::size_t>& windows() const { return windows_; }
  const Entry* data() const { return table_.get(); }
  std::size_t size() const { return size_; }

 private:
  // Merges the table with itself shifted by `delta` into the other table, in `parts` merges;
  // `last` for the last doubling.
  void double_table(std::uint32_t delta, Pool& pool, std::size_t parts, bool last);

  using Table = std::unique_ptr<Entry[], FreeTable>;
  // A table's memory; a large one is aligned to the system's large pages.
  static Table allocate(std::size_t entries);

  const Input& input_;
  std::int32_t levels_;
  Table table_;
  Table other_;  // where the next doubling writes; freed once built
  std::size_t size_ = 0;
  std::vector<std::size_t> windows_;
};

}  // namespace subset_sums
