// Where the output goes: a sink that takes bytes in whatever pieces it is handed.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace subset_sums {

// A write that the system refused; `error` is the errno value.
class WriteError : public std::runtime_error {
 public:
  explicit WriteError(int error);
  int error() const { return error_; }

 private:
  int error_;
};

// Takes the output in whatever pieces it is handed.
class Sink {
 public:
  virtual ~Sink() = default;
  // Takes all `size` bytes or throws WriteError.
  virtual void write(const char* data, std::size_t size) = 0;
};

// Writes to a file descriptor, retrying short and interrupted writes. A descriptor left
// non-blocking by the parent is waited on until it takes more, so no byte is lost.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(const char* data, std::size_t size) override;

 private:
  int fd_;
};

// Keeps the output in memory, for tests and the fuzzer.
class StringSink : public Sink {
 public:
  void write(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

// Raises the capacity of the pipe on `fd`, if it is one, towards `bytes` (as far as the system
// allows): fewer, larger transfers cost the reader and the writer fewer wake-ups. A refusal
// changes nothing.
void enlarge_pipe(int fd, std::size_t bytes);

}  // namespace subset_sums
