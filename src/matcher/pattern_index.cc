// Registration, reset and release of a PatternIndex. The build is in
// pattern_build.cc, the search in pattern_search.cc.
#include "matcher/pattern_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

#include "base/allocation.h"
#include "base/assertion.h"
#include "matcher/byte_words.h"
#include "matcher/fold_table.h"

namespace vorbask {

namespace {

// By a byte of a case mask, the case bits (0x20) of the eight bytes that
// the mask's bits stand for, as a little-endian word.
// The mask restores the registered bytes only as folding changes nothing
// but 'a'..'z', and those by the one bit kCaseDistance.
static_assert(FoldChangesOnlyLowerLetters() && kCaseDistance == 0x20,
              "a folded byte and its registered byte differ in the case bit alone");
constexpr std::array<uint64_t, 256> kCaseBitsOfMask = [] {
  std::array<uint64_t, 256> table{};
  for (uint32_t mask = 0; mask < 256; ++mask) {
    for (uint32_t j = 0; j < 8; ++j) {
      if ((mask >> j) & 1) table[mask] |= uint64_t{kCaseDistance} << (8 * j);
    }
  }
  return table;
}();

// Blocks of the pattern pool: the first small (a matcher of a few
// patterns), each next one twice the last, up to the largest.
constexpr size_t kFirstPoolBlock = 4 * 1024;
// 8 MiB: large enough that most of a block lies in whole large pages.
constexpr size_t kLargestPoolBlock = 8 * 1024 * 1024;

#if defined(VORBASK_ADDRESS_SANITIZER)
constexpr bool kBlockPerEntry = true;
#else
constexpr bool kBlockPerEntry = false;
#endif

}  // namespace

PatternEntry* PatternPool::Allocate(size_t footprint) noexcept {
  const size_t taken = Aligned(footprint);
  if (taken > room_) {
    size_t size = kBlockPerEntry ? taken : std::max(nextBlock_, kFirstPoolBlock);
    size = std::max(size, taken);
    try {
      // Room for the block first, so that the block is never lost; grown by
      // half at a time, as one slot more each time would copy the list on
      // every block (every entry under AddressSanitizer).
      if (blocks_.size() == blocks_.capacity()) {
        blocks_.reserve(std::max<size_t>(16, blocks_.capacity() + blocks_.capacity() / 2));
      }
      blocks_.push_back(Block{std::make_unique_for_overwrite<std::byte[]>(size), 0});
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    room_ = size;
    AdviseLargeBlock(advice, blocks_.back().bytes.get(), room_);
    nextBlock_ = std::min(2 * std::max(nextBlock_, kFirstPoolBlock), kLargestPoolBlock);
  }
  Block& last = blocks_.back();
  std::byte* const place = last.bytes.get() + last.used;
  last.used += taken;
  room_ -= taken;
  return new (place) PatternEntry{};
}

bool SameCase(const uint8_t* folded, const uint8_t* caseMask, int32_t length, const uint8_t* text) {
  for (int32_t i = 0; i < length; i += 8) {
    const int32_t left = length - i;
    const uint64_t differ = LoadUpTo8(text + i, left) ^ LoadWord(folded + i);
    if (((differ ^ kCaseBitsOfMask[caseMask[i / 8]]) & LowBytes(left)) != 0) return false;
  }
  return true;
}

PatternIndex* PatternIndexCreate() noexcept { return TryMake<PatternIndex>().release(); }

void PatternIndexAdviseLargeBlocks(PatternIndex* index, LargeBlockAdvice advice) noexcept {
  if (index == nullptr) return;
  index->pool.advice = advice;
  index->largeBlockAdvice = advice;
}

bool PatternIndexAdd(PatternIndex* index, const uint8_t* pattern, int32_t length,
                     bool caseSensitive, int32_t value) noexcept {
  if (index == nullptr || pattern == nullptr || length <= 0) return false;
  // The entry, its copy, the padding and the case mask must be addressable
  // (a limit only where size_t has 32 bits); a longer pattern is refused as
  // if memory ran out.
  if (static_cast<uint64_t>(length) >
      (SIZE_MAX - sizeof(PatternEntry) - kFoldedPadding - alignof(PatternEntry)) / 2) {
    return false;
  }
  PatternEntry* const entry =
      index->pool.Allocate(PatternEntry::FootprintOf(length, caseSensitive));
  if (entry == nullptr) return false;
  entry->value = value;
  entry->length = length;
  entry->caseSensitive = caseSensitive;
  auto* const folded = const_cast<uint8_t*>(entry->FoldedBytes());
  std::transform(pattern, pattern + length, folded, [](uint8_t b) { return kUpperFoldTable[b]; });
  std::fill_n(folded + length, kFoldedPadding, 0);
  if (caseSensitive) {
    auto* const mask = const_cast<uint8_t*>(entry->CaseMask());
    std::fill_n(mask, CaseMaskBytes(length), 0);
    for (int32_t j = 0; j < length; ++j) {
      if (IsLowerLetter(pattern[j])) mask[j / 8] |= static_cast<uint8_t>(1 << (j % 8));
    }
  }
  VORBASK_ASSERT(entry->ByteAt(0) == (caseSensitive ? pattern[0] : kUpperFoldTable[pattern[0]]));

  if (length <= kLongestShortPattern) {
    ++index->shortCount;
  } else {
    ++index->longCount;
    index->windowLength = std::min(index->windowLength, length);
  }
  index->longestLength = std::max(index->longestLength, length);
  index->built = false;
  return true;
}

void PatternIndexReset(PatternIndex* index) noexcept {
  if (index == nullptr) return;
  index->longPatterns.reset();
  index->shortPatterns.reset();
  index->longTables.reset();
  index->shortTables.reset();
  index->firstByteTable.fill(0);
}

bool PatternIndexSetSearchPath(PatternIndex* index, SearchPath path) noexcept {
  if (index == nullptr || !SearchPathSupported(path)) return false;
  index->searchPath = path;
  index->built = false;
  return true;
}

void PatternIndexForceLongScan(PatternIndex* index, std::optional<LongScan> scan) noexcept {
  if (index == nullptr) return;
  index->forcedScan = scan;
  index->built = false;
}

void PatternIndexFree(PatternIndex* index) noexcept { delete index; }

}  // namespace vorbask
