// Registration, reset and release of a PatternIndex. The build is in
// pattern_build.cc, the search in pattern_search.cc.
#include "matcher/pattern_index.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "base/allocation.h"
#include "base/assertion.h"
#include "matcher/fold_table.h"

namespace vorbask {

namespace {

// Blocks of the pattern pool: the first small (a matcher of a few
// patterns), each next one twice the last, up to the largest.
constexpr size_t kFirstPoolBlock = 4 * 1024;
// 8 MiB: large enough that most of a block lies in whole large pages.
constexpr size_t kLargestPoolBlock = 8 * 1024 * 1024;

#if defined(VORBASK_ADDRESS_SANITIZER)
constexpr bool kBlockPerNode = true;
#else
constexpr bool kBlockPerNode = false;
#endif

size_t AlignedForNode(size_t size) {
  constexpr size_t kAlign = alignof(PatternNode);
  return (size + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

void* PatternPool::Allocate(size_t size) noexcept {
  const size_t taken = AlignedForNode(size);
  if (taken > room_) {
    size_t block = kBlockPerNode ? taken : std::max(nextBlock_, kFirstPoolBlock);
    block = std::max(block, taken);
    try {
      // Room for the block's pointer first, so that the block is never lost;
      // grown by half at a time, as one slot more each time would copy the
      // list on every block (every node under AddressSanitizer).
      if (blocks_.size() == blocks_.capacity()) {
        blocks_.reserve(std::max<size_t>(16, blocks_.capacity() + blocks_.capacity() / 2));
      }
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    free_ = blocks_.back().get();
    room_ = block;
    AdviseLargeBlock(advice, free_, room_);
    nextBlock_ = std::min(2 * std::max(nextBlock_, kFirstPoolBlock), kLargestPoolBlock);
  }
  void* const place = free_;
  free_ += taken;
  room_ -= taken;
  return place;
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
  // The node, both copies and the padding must be addressable (a limit only
  // where size_t has 32 bits); a longer pattern is refused as if memory ran
  // out.
  if (static_cast<uint64_t>(length) > (SIZE_MAX - sizeof(PatternNode) - kFoldedPadding) / 2) {
    return false;
  }
  // The node, then the exact copy (exact-case entries only), the folded
  // copy and the padding.
  const size_t exactLength = caseSensitive ? static_cast<size_t>(length) : 0;
  void* const memory = index->pool.Allocate(sizeof(PatternNode) + exactLength +
                                            static_cast<size_t>(length) + kFoldedPadding);
  if (memory == nullptr) return false;
  PatternNode* const node = new (memory) PatternNode{};
  uint8_t* const copy = reinterpret_cast<uint8_t*>(node + 1);
  PatternEntry& entry = node->entry;

  entry.value = value;
  entry.length = length;
  entry.caseSensitive = caseSensitive;
  uint8_t* const folded = copy + exactLength;
  std::copy_n(pattern, exactLength, copy);
  std::transform(pattern, pattern + length, folded, [](uint8_t b) { return kUpperFoldTable[b]; });
  std::fill_n(folded + length, kFoldedPadding, 0);
  VORBASK_ASSERT(entry.Bytes() == copy && entry.FoldedBytes() == folded);

  node->next = index->patterns;
  index->patterns = node;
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
