// Ways to cut a buffer into the pieces of a stream, for the tests that feed
// a stream and compare it with one search of the whole buffer: every piece
// one byte long, pieces around the longest pattern's length (so that
// occurrences straddle one junction, or several), pieces of random length,
// pieces longer than a block of the long-pattern search, and one piece.
#ifndef VORBASK_TESTS_SUPPORT_STREAM_PIECES_H_
#define VORBASK_TESTS_SUPPORT_STREAM_PIECES_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fixed_random.h"

namespace vorbask::testing {

enum class Pieces : uint8_t { kOneByte, kAroundLongest, kBelowLongest, kRandom, kLarge, kWhole };

inline constexpr Pieces kEveryPieces[] = {Pieces::kOneByte,      Pieces::kAroundLongest,
                                          Pieces::kBelowLongest, Pieces::kRandom,
                                          Pieces::kLarge,        Pieces::kWhole};

inline const char* PiecesName(Pieces pieces) {
  switch (pieces) {
    case Pieces::kOneByte:
      return "one byte";
    case Pieces::kAroundLongest:
      return "around the longest pattern";
    case Pieces::kBelowLongest:
      return "below the longest pattern";
    case Pieces::kRandom:
      return "random";
    case Pieces::kLarge:
      return "large";
    case Pieces::kWhole:
      return "whole";
  }
  return "?";
}

// The lengths of the pieces of a buffer of `size` bytes, cut `pieces`-wise
// for patterns of at most `longest` bytes; they add up to size.
inline std::vector<size_t> CutLengths(FixedRandom& random, Pieces pieces, size_t size,
                                      uint32_t longest) {
  const uint32_t l = std::max<uint32_t>(longest, 1);
  std::vector<size_t> lengths;
  for (size_t left = size; left > 0;) {
    uint32_t length = 1;
    switch (pieces) {
      case Pieces::kOneByte:
        break;
      case Pieces::kAroundLongest:
        length = random.Between(std::max<uint32_t>(l, 3) - 2, l + 1);
        break;
      case Pieces::kBelowLongest:
        length = random.Between(1, std::max<uint32_t>(l / 2, 1));
        break;
      case Pieces::kRandom:
        length = random.Between(1, 4096);
        break;
      case Pieces::kLarge:
        length = random.Between(8000, 40000);
        break;
      case Pieces::kWhole:
        length = UINT32_MAX;
        break;
    }
    const size_t taken = std::min<size_t>(left, length);
    lengths.push_back(taken);
    left -= taken;
  }
  return lengths;
}

// Copies a random one of `occurrences` over each junction of the pieces in
// buffer, so that it straddles the junction (where it fits).
inline void PlantAcrossJunctions(FixedRandom& random, const std::vector<size_t>& lengths,
                                 const std::vector<std::vector<uint8_t>>& occurrences,
                                 std::vector<uint8_t>* buffer) {
  if (occurrences.empty()) return;
  size_t junction = 0;
  for (size_t k = 0; k + 1 < lengths.size(); ++k) {
    junction += lengths[k];
    const std::vector<uint8_t>& occurrence = random.Pick(occurrences);
    if (occurrence.size() < 2 || occurrence.size() > buffer->size()) continue;
    const size_t before = random.Between(1, static_cast<uint32_t>(occurrence.size()) - 1);
    if (before > junction || junction - before + occurrence.size() > buffer->size()) continue;
    std::copy(occurrence.begin(), occurrence.end(), buffer->begin() + (junction - before));
  }
}

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_STREAM_PIECES_H_
