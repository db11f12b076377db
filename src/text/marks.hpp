// Reading out marks: the places of the bits set in words of marks, the way the walks' tallies
// say which sums they hold.
#pragma once

#include <cstddef>
#include <cstdint>

namespace subset_sums {

// Marks are read out up to this many words at a time, into kPlacesRoom bytes.
inline constexpr std::size_t kPlacesWords = 4;
inline constexpr std::size_t kPlacesRoom = kPlacesWords * 64 + 64;
// The places of the marks (bits set) in words[0, count), count at most kPlacesWords, in order, a
// byte each: 64 * word + bit. Returns how many.
std::size_t mark_places(const std::uint64_t* words, std::size_t count, std::uint8_t* places);
// mark_places as the vector path taken reads them out, for a caller that reads out many groups
// and asks for the path once.
using MarkPlaces = std::size_t (*)(const std::uint64_t* words, std::size_t count,
                                   std::uint8_t* places);
MarkPlaces mark_places_of_path();

}  // namespace subset_sums
