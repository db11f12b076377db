// The growth of chunks within their budget.
#include "chunk.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace subset_sums {
namespace {

// The writers' word stores may reach a little past the room they asked for.
constexpr std::size_t kSlack = 64;

}  // namespace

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

}  // namespace subset_sums
