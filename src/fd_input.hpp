// Standard input as a stream that waits for what a non-blocking descriptor has not yet got.
#pragma once

#include <streambuf>

namespace subset_sums {

// Reads a file descriptor in blocks of whatever is available, never more than one read ahead of
// what the stream asks for. A read that would block waits until input comes, so a descriptor
// left non-blocking by the parent reads like any other; end of input and read errors end the
// stream.
class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override;

 private:
  int fd_;
  char buffer_[1 << 16];
};

}  // namespace subset_sums
