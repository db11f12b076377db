// Reading a descriptor for the input stream.
#include "fd_input.hpp"

#include <cerrno>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

namespace subset_sums {

// Refills the buffer with one read per call, looping only to retry after a signal or once poll
// reports the descriptor ready; on Windows the stream is always empty.
FdStreamBuf::int_type FdStreamBuf::underflow() {
#ifndef _WIN32
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      setg(buffer_, buffer_, buffer_ + got);
      // Converts through unsigned char, so a 0xFF byte comes back as 255 and not as eof, which is
      // -1.
      return traits_type::to_int_type(buffer_[0]);
    }
    if (got == 0) return traits_type::eof();
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return traits_type::eof();
    pollfd ready{fd_, POLLIN, 0};
    // The timeout of -1 waits indefinitely; a wait cut short by a signal just leads to another
    // read.
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return traits_type::eof();
  }
#else
  return traits_type::eof();
#endif
}

}  // namespace subset_sums
