// Memory for the large tables, taken straight from the system.
#pragma once

#include <cstddef>
#include <memory>

namespace subset_sums {

// Gives pages back to the system.
struct PageRelease {
  std::size_t bytes = 0;
  void operator()(void* pages) const;
};

template <class T>
using Pages = std::unique_ptr<T[], PageRelease>;

// Room for `bytes` bytes, uninitialised; throws std::bad_alloc when the system refuses. Where
// transparent huge pages are offered, large tables ask for them: a table first written page by
// page takes a fault for each 4 KiB otherwise, which costs as much as filling it.
void* take_pages(std::size_t bytes);

template <class T>
Pages<T> make_pages(std::size_t count) {
  const std::size_t bytes = count * sizeof(T);
  return Pages<T>(static_cast<T*>(take_pages(bytes)), PageRelease{bytes});
}

}  // namespace subset_sums
