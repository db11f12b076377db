#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace subset_sums {
namespace {

// Blocks in flight: one being filled, one being written, the rest queued, so that a brief stall
// of either side does not stop the other.
constexpr int kBlocks = 4;

// The writers' word stores may reach a little past the room they asked for.
constexpr std::size_t kSlack = 64;

}  // namespace

WriteError::WriteError(int error) : std::runtime_error(std::strerror(error)), error_(error) {}

void FdSink::write(const char* data, std::size_t size) {
  while (size > 0) {
#ifdef _WIN32
    // The CRT's write takes an unsigned count and translates line ends in text mode.
    unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    int written = ::_write(fd_, data, chunk);
#else
    ssize_t written = ::write(fd_, data, size);
#endif
    if (written < 0) {
      if (errno == EINTR) continue;
      throw WriteError(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

OutputBuffer::OutputBuffer(Sink& sink, Flush policy, std::size_t block_size)
    : sink_(sink), policy_(policy), block_size_(std::max(block_size, kMinBlockSize)) {
  start_block(new_block());
}

OutputBuffer::~OutputBuffer() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

OutputBuffer::Block OutputBuffer::new_block() const {
  return Block{std::make_unique_for_overwrite<char[]>(block_size_ + kSlack), 0};
}

void OutputBuffer::start_block(Block block) {
  current_ = std::move(block);
  next_ = current_.data.get();
  end_ = next_ + block_size_;
}

void OutputBuffer::hand_over() {
  current_.size = static_cast<std::size_t>(next_ - current_.data.get());
  if (current_.size == 0) return;
  // Output that fits in one block never needs the writer thread or more blocks.
  if (!writer_.joinable()) {
    for (int i = 1; i < kBlocks; ++i) free_.push_back(new_block());
    writer_ = std::thread([this] { write_blocks(); });
  }
  std::unique_lock lock(mutex_);
  full_.push_back(std::move(current_));
  changed_.notify_all();
  changed_.wait(lock, [this] { return !free_.empty(); });
  Block next = std::move(free_.back());
  free_.pop_back();
  lock.unlock();
  start_block(std::move(next));
  throw_if_failed();
}

void OutputBuffer::flush() {
  if (writer_.joinable()) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return full_.empty() && !writing_; });
  }
  throw_if_failed();
  // Nothing is queued: the last bytes go straight to the sink from this thread.
  const std::size_t size = static_cast<std::size_t>(next_ - current_.data.get());
  next_ = current_.data.get();
  if (size > 0) sink_.write(current_.data.get(), size);
}

void OutputBuffer::throw_if_failed() {
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

void OutputBuffer::write_blocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !full_.empty(); });
    if (full_.empty()) return;  // stopping, and nothing is left to write
    if (stopping_ && failure_) return;
    Block block = std::move(full_.front());
    full_.pop_front();
    writing_ = true;
    const bool failed = failure_ != nullptr;
    lock.unlock();
    std::exception_ptr error;
    if (!failed) {
      try {
        sink_.write(block.data.get(), block.size);
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    if (error) failure_ = error;
    writing_ = false;
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace subset_sums
