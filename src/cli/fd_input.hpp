// Standard input as a stream: waits for what a non-blocking descriptor has not yet got, reports
// read errors, and gives back what it read ahead.
#pragma once

#include <memory>
#include <streambuf>

#include "input.hpp"
#include "tuning.hpp"

namespace subset_sums {

// Reads a file descriptor in blocks of whatever is available, never more than one read ahead of
// what the stream asks for. A read that would block waits until input comes, so a descriptor
// left non-blocking by the parent reads like any other. The end of input ends the stream; a read
// that fails throws ReadError, which a stream with badbit in its exceptions passes on.
//
// sync() gives back what was read ahead and not used: on a seekable descriptor the offset goes
// back to just after the last character taken, so the next reader of the file starts there.
class FdStreamBuf : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);

 protected:
  int_type underflow() override;
  int sync() override;

 private:
  int fd_;
  std::unique_ptr<char[]> buffer_;  // on the heap: the tool runs on a small stack
};

}  // namespace subset_sums
