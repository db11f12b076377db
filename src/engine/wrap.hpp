// Two's complement arithmetic on subset sums.
#pragma once

#include <cstdint>

namespace subset_sums {

// Adds two sums modulo 2^32, as the machine's 32-bit registers do.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace subset_sums
