// Reading a descriptor for the input stream.
#include "fd_input.hpp"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace subset_sums {

FdStreamBuf::FdStreamBuf(int fd) : fd_(fd), buffer_(new char[kReadBytes]) {}

FdStreamBuf::int_type FdStreamBuf::underflow() {
  for (;;) {
#ifdef _WIN32
    // The CRT's read translates line ends in text mode, as the console and files expect.
    const int got = ::_read(fd_, buffer_.get(), static_cast<unsigned>(kReadBytes));
#else
    const ssize_t got = ::read(fd_, buffer_.get(), kReadBytes);
#endif
    if (got > 0) {
      setg(buffer_.get(), buffer_.get(), buffer_.get() + got);
      return traits_type::to_int_type(buffer_[0]);
    }
    if (got == 0) return traits_type::eof();
    if (errno == EINTR) continue;
#ifndef _WIN32
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Non-blocking, and nothing has come yet: wait for it.
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) throw ReadError(errno);
      continue;
    }
#endif
    throw ReadError(errno);
  }
}

int FdStreamBuf::sync() {
#ifndef _WIN32
  // A pipe or a terminal cannot take it back (ESPIPE): the read-ahead then stays in the buffer,
  // still this stream's to read, and the next reader of the descriptor never sees it.
  const off_t unread = static_cast<off_t>(egptr() - gptr());
  if (unread > 0 && ::lseek(fd_, -unread, SEEK_CUR) >= 0) setg(gptr(), gptr(), gptr());
#endif
  return 0;
}

}  // namespace subset_sums
