// Anonymous mappings on POSIX systems, the heap elsewhere.
#include "pages.hpp"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace subset_sums {

#if defined(__linux__)
void* take_pages(std::size_t bytes) {
  // mmap refuses a length of zero, so an empty table still maps one page.
  if (bytes == 0) bytes = 1;
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // Only a hint: if refused, the mapping still works with ordinary pages.
  if (bytes >= kHugePage) ::madvise(pages, bytes, MADV_HUGEPAGE);
#endif
  return pages;
}

// Mirrors the 0 to 1 step in take_pages: munmap refuses a zero length, which would leave the page
// mapped.
void PageRelease::operator()(void* pages) const { ::munmap(pages, bytes == 0 ? 1 : bytes); }
#else
void* take_pages(std::size_t bytes) { return ::operator new(bytes == 0 ? 1 : bytes); }

// The heap knows the block's size, so `bytes` is not needed.
void PageRelease::operator()(void* pages) const { ::operator delete(pages); }
#endif

}  // namespace subset_sums
