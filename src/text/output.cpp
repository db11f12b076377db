// Writing to descriptors.
#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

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
