// Writing to descriptors and the growth of chunks.
#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#endif

namespace subset_sums {
namespace {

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
    if (written < 0) {
      if (errno == EINTR) continue;
      throw WriteError(errno);
    }
#else
    ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Non-blocking, and the reader is behind: wait until it has made room.
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) throw WriteError(errno);
        continue;
      }
      throw WriteError(errno);
    }
#endif
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

Chunk::Chunk(std::size_t capacity, Budget* budget)
    : data_(new char[capacity + kSlack]),
      capacity_(capacity),
      start_capacity_(capacity),
      budget_(budget) {}

void Chunk::grow(std::size_t bytes) {
  const std::size_t capacity = std::max(2 * capacity_, size_ + bytes);
  if (budget_ != nullptr) budget_->take(capacity - capacity_);
  std::unique_ptr<char[]> data(new char[capacity + kSlack]);
  std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

std::size_t Chunk::shrink() {
  size_ = 0;
  if (capacity_ <= start_capacity_) return 0;
  // The small block first: a chunk without one would be no chunk at all.
  std::unique_ptr<char[]> data(new (std::nothrow) char[start_capacity_ + kSlack]);
  if (!data) return 0;
  const std::size_t freed = capacity_ - start_capacity_;
  data_ = std::move(data);
  capacity_ = start_capacity_;
  return freed;
}

void enlarge_pipe(int fd, std::size_t bytes) {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  // An unprivileged process may go up to pipe-max-size; asking for more would be refused.
  std::size_t most = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
  if (most > 0) bytes = std::min(bytes, most);
  const int current = ::fcntl(fd, F_GETPIPE_SZ);
  if (current >= 0 && static_cast<std::size_t>(current) >= bytes) return;
  ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
#else
  (void)fd;
  (void)bytes;
#endif
}

}  // namespace subset_sums
