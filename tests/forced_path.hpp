// Tests that run the sum line's writer on each of its paths in turn.
#pragma once

#include <gtest/gtest.h>

#include "sums_text.hpp"

// Makes write_sums take a path for as long as it lives, then the one it took before, however the
// test leaves.
class SumsPathForcedTo {
 public:
  explicit SumsPathForcedTo(subset_sums::SumsPath path) : before_(subset_sums::sums_path()) {
    EXPECT_TRUE(subset_sums::use_sums_path(path));
  }
  ~SumsPathForcedTo() { subset_sums::use_sums_path(before_); }
  SumsPathForcedTo(const SumsPathForcedTo&) = delete;
  SumsPathForcedTo& operator=(const SumsPathForcedTo&) = delete;

 private:
  subset_sums::SumsPath before_;
};
