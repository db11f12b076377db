// Tests that run the sum line's writer on each of its paths in turn.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "sums_text.hpp"

namespace subset_sums {
// How a failed check shows a path: its name and its value, which is a path's name only where it
// is one of the enum's.
inline void PrintTo(VectorPath path, std::ostream* out) {
  *out << vector_path_name(path) << " (" << static_cast<int>(path) << ")";
}
}  // namespace subset_sums

// Makes write_sums take a path for as long as it lives, then the one it took before, however the
// test leaves.
class VectorPathForcedTo {
 public:
  explicit VectorPathForcedTo(subset_sums::VectorPath path) : before_(subset_sums::vector_path()) {
    EXPECT_TRUE(subset_sums::use_vector_path(path));
  }
  ~VectorPathForcedTo() { subset_sums::use_vector_path(before_); }
  VectorPathForcedTo(const VectorPathForcedTo&) = delete;
  VectorPathForcedTo& operator=(const VectorPathForcedTo&) = delete;

 private:
  subset_sums::VectorPath before_;
};
