// A piece of output being formatted: the memory a job writes into, grown within a budget.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace subset_sums {

// A piece of output being formatted. Writers ask for room, write through the pointer they get,
// and commit the end. It starts with the capacity the usual job needs; a job that outgrows it
// grows it, with the leave of its budget.
class Chunk {
 public:
  // Asked before a chunk grows by `bytes`: returns once they may be taken (it may wait for them),
  // or throws to stop the job.
  class Budget {
   public:
    virtual void take(std::size_t bytes) = 0;

   protected:
    ~Budget() = default;
  };

  explicit Chunk(std::size_t capacity, Budget* budget = nullptr);

  // A pointer with room for at least `bytes` characters, and a few more for word stores.
  char* room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) grow(bytes);
    return data_.get() + size_;
  }
  // Marks everything before `end`, a pointer into the last room, as written.
  void commit(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void put(char c) {
    *room(1) = c;
    ++size_;
  }

  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // The room after what is written, all of it the last room's.
  std::size_t spare() const { return capacity_ - size_; }
  void clear() { size_ = 0; }
  // Empties the chunk and goes back to the capacity it started with; returns the bytes that
  // frees (0 when it had not grown, or when the smaller block cannot be had).
  std::size_t shrink();
  // Trades memory with `other`, both empty; each keeps its budget.
  void swap_memory(Chunk& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void grow(std::size_t bytes);

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_;
  std::size_t start_capacity_;
  Budget* budget_;
};

}  // namespace subset_sums
