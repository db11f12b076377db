// Where the report goes: a sink that takes bytes, and the buffer the writers fill in front of it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace subset_sums {

// A write that the system refused; `error` is the errno value.
class WriteError : public std::runtime_error {
 public:
  explicit WriteError(int error);
  int error() const { return error_; }

 private:
  int error_;
};

// Takes the output in whatever pieces the buffer hands over.
class Sink {
 public:
  virtual ~Sink() = default;
  // Takes all `size` bytes or throws WriteError.
  virtual void write(const char* data, std::size_t size) = 0;
};

// Writes to a file descriptor, retrying short and interrupted writes.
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

// When the buffer hands its bytes to the sink at a line end that the layout flushes.
enum class Flush {
  at_every_line,    // an interactive reader sees each line as soon as it is complete
  at_section_ends,  // files and pipes get large blocks: only the sum line and the histogram
                    // block end with a flush
};

// The output buffer. Writers ask for room, write through the pointer they get, and commit the end.
// Full blocks go to the sink on a thread of their own, so that formatting the next block overlaps
// the system call that moves the last one; flush() waits until every byte has reached the sink.
// A failed write is thrown as WriteError from the next room(), put() or flush(), and later
// output is dropped.
class OutputBuffer {
 public:
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;
  // The writers ask for a few kilobytes of room at a time.
  static constexpr std::size_t kMinBlockSize = 4096;

  OutputBuffer(Sink& sink, Flush policy, std::size_t block_size = kDefaultBlockSize);
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // A pointer with room for at least `bytes` (at most kMinBlockSize) characters.
  char* room(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - next_) < bytes) hand_over();
    return next_;
  }
  // Marks everything before `end`, a pointer into the last room, as written.
  void commit(char* end) { next_ = end; }

  void put(char c) {
    *room(1) = c;
    ++next_;
  }
  Flush policy() const { return policy_; }

  // Hands every buffered byte to the sink and waits until it has taken them.
  void flush();

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };

  Block new_block() const;
  // Queues the current block for the writer, starting it on first use, and takes a free one.
  void hand_over();
  void start_block(Block block);
  void write_blocks();
  void throw_if_failed();

  Sink& sink_;
  Flush policy_;
  std::size_t block_size_;
  Block current_;
  char* next_;
  char* end_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> full_;   // waiting for the writer, oldest first
  std::vector<Block> free_;  // ready to be filled
  bool writing_ = false;     // the writer holds a block it took from full_
  bool stopping_ = false;
  std::exception_ptr failure_;  // the first write that failed; later blocks are dropped
  std::thread writer_;
};

}  // namespace subset_sums
