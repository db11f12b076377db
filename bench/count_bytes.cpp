// The benchmark's reader: reads standard input 1 MiB at a time and prints how many bytes came,
// doing nothing else, so that a pipe's measurement is of the writer and the kernel. With
// --pipe-size=BYTES it first raises the capacity of the pipe it reads, as a writer may.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--pipe-size=", 12) == 0) {
#ifdef F_SETPIPE_SZ
    if (::fcntl(0, F_SETPIPE_SZ, std::atoi(argv[1] + 12)) < 0) std::perror("F_SETPIPE_SZ");
#endif
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  unsigned long long total = 0;
  for (;;) {
    const ssize_t got = ::read(0, buffer.data(), buffer.size());
    if (got > 0) {
      total += static_cast<unsigned long long>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      std::perror("read");
      return 1;
    }
  }
  std::printf("%llu\n", total);
  return 0;
}
