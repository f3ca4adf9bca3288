// Registration, reset and release of a PatternIndex. The build is in
// pattern_build.cc, the search in pattern_search.cc.
#include "matcher/pattern_index.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "matcher/allocation.h"
#include "matcher/fold_table.h"

namespace vorbask {

namespace {

// A node with room for its entry's two copies and the padding right after
// it (*room): one allocation per registered pattern. Null when memory runs
// out.
PatternNodePtr AllocateNode(int32_t length, uint8_t** room) {
  const size_t size = sizeof(PatternNode) + 2 * static_cast<size_t>(length) + kFoldedPadding;
  void* memory = nullptr;
  try {
    memory = ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  PatternNodePtr node(new (memory) PatternNode{});
  *room = static_cast<uint8_t*>(memory) + sizeof(PatternNode);
  return node;
}

}  // namespace

void PatternNodeDeleter::operator()(PatternNode* node) const noexcept {
  node->~PatternNode();
  ::operator delete(node);
}

PatternIndex::~PatternIndex() {
  // Each node owns the rest of the list: release it from the head so that a
  // long list is not destroyed recursively.
  while (patterns) patterns = std::move(patterns->next);
}

PatternIndex* PatternIndexCreate() noexcept { return TryMake<PatternIndex>().release(); }

bool PatternIndexAdd(PatternIndex* index, const uint8_t* pattern, int32_t length,
                     bool caseSensitive, int32_t value) noexcept {
  if (index == nullptr || pattern == nullptr || length <= 0) return false;
  // The node, both copies and the padding must be addressable (a limit only
  // where size_t has 32 bits); a longer pattern is refused as if memory ran
  // out.
  if (static_cast<uint64_t>(length) > (SIZE_MAX - sizeof(PatternNode) - kFoldedPadding) / 2) {
    return false;
  }
  uint8_t* copy = nullptr;
  PatternNodePtr node = AllocateNode(length, &copy);
  if (!node) return false;
  PatternEntry& entry = node->entry;

  entry.value = value;
  entry.length = length;
  entry.caseSensitive = caseSensitive;
  uint8_t* const folded = copy + length;
  std::copy_n(pattern, length, copy);
  std::transform(copy, folded, folded, [](uint8_t b) { return kUpperFoldTable[b]; });
  std::fill_n(folded + length, kFoldedPadding, 0);
  entry.bytes = copy;
  entry.foldedBytes = folded;

  node->next = std::move(index->patterns);
  index->patterns = std::move(node);
  if (length <= kLongestShortPattern) {
    ++index->shortCount;
  } else {
    ++index->longCount;
    index->windowLength = std::min(index->windowLength, length);
  }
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

void PatternIndexFree(PatternIndex* index) noexcept { delete index; }

}  // namespace vorbask
