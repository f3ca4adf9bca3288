// Building the long-pattern tables (see long_tables.h for their layout).
//
// SHIFT for a window of m bytes holds, per block key, the least of m; m - 1
// when the key's last byte begins a pattern; m - 2 when its last two bytes
// do; and m - 1 - q for every pattern whose block ending at offset q
// (2 <= q < m) has the key. The first two are set for whole families of keys
// at once (every key with a given low byte, or low two bytes), before the
// smaller values of the third, which only ever lower an entry.
#include "matcher/long_tables.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/allocation.h"
#include "base/assertion.h"
#include "matcher/byte_words.h"
#include "matcher/fold_table.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

// The search looks up keys of unfolded bytes: a key whose second or third
// byte is a lower-case letter takes the entry of its folded key.
static_assert(FoldChangesOnlyLowerLetters(), "only 'a'..'z' have an entry to mirror");
void MirrorLowerCase(uint8_t* shift) {
  constexpr size_t kLowerA = 'a';
  constexpr size_t kUpperA = 'A';
  constexpr size_t kLetters = 'z' - 'a' + 1;
  for (uint32_t nibble = 0; nibble < 16; ++nibble) {
    for (uint32_t second = 0; second < 256; ++second) {
      uint8_t* const row = shift + (nibble << 16 | second << 8);
      if (IsLowerLetter(second)) {
        std::memcpy(row, row - (kCaseDistance << 8), 256);
      }
      std::memcpy(row + kLowerA, row + kUpperA, kLetters);
    }
  }
}

bool FillShift(LongTables& tables, const PatternEntry* const* patterns, int32_t count) {
  const int32_t m = tables.window;
  tables.shift = TryMakeArray<uint8_t>(kBlockKeyCount);
  if (!tables.shift) return false;
  uint8_t* const shift = tables.shift.get();

  const ZeroedArray<uint8_t> firstByteMarks = TryMakeZeroedArray<uint8_t>(256);
  if (!firstByteMarks) return false;
  const ZeroedArray<uint8_t> firstPairMarks = TryMakeZeroedArray<uint8_t>(kBytePairs);
  if (!firstPairMarks) return false;
  uint8_t* const firstBytes = firstByteMarks.get();
  uint8_t* const firstPairs = firstPairMarks.get();
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* f = patterns[i]->FoldedBytes();
    firstBytes[f[0]] = 1;
    firstPairs[f[0] << 8 | f[1]] = 1;
  }
  // Every key starts at m, or at m - 1 when its last byte could be a
  // pattern's first (the pattern would begin m - 1 bytes after the window's
  // start): one row of 256 last bytes, repeated for every first and second
  // byte.
  uint8_t row[256];
  for (int last = 0; last < 256; ++last) {
    row[last] = static_cast<uint8_t>(std::min(firstBytes[last] ? m - 1 : m, 255));
  }
  for (int32_t k = 0; k < kBlockKeyCount; k += 256) std::memcpy(shift + k, row, sizeof row);
  // m - 2 when its last two bytes could be a pattern's first two.
  for (int32_t low = 0; low < kBytePairs; ++low) {
    if (!firstPairs[low]) continue;
    for (int32_t k = low; k < kBlockKeyCount; k += kBytePairs) {
      shift[k] = static_cast<uint8_t>(m - 2);
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* f = patterns[i]->FoldedBytes();
    for (int32_t q = 2; q < m; ++q) {
      const uint32_t k = BlockKey(f[q - 2], f[q - 1], f[q]);
      shift[k] = static_cast<uint8_t>(std::min<int32_t>(shift[k], m - 1 - q));
    }
  }
  MirrorLowerCase(shift);
  return true;
}

bool SameFoldedBytes(const PatternEntry* a, const PatternEntry* b) {
  return a->length == b->length && std::memcmp(a->FoldedBytes(), b->FoldedBytes(), a->length) == 0;
}

bool IsProperPrefix(const LongNode& shorter, const LongNode& longer) {
  return shorter.length < longer.length &&
         std::memcmp(shorter.folded, longer.folded, shorter.length) == 0;
}

// Within every run the nodes stand highest first, so ascending order runs
// from a run's end to its start. In ascending order the proper prefixes of a
// node all come before it, and are found on the prefix chain of the node
// just before it (anything between a prefix and a node begins with that
// prefix).
void LinkPrefixes(LongNode* nodes, int32_t first, int32_t end) {
  for (int32_t x = end - 2; x >= first; --x) {
    int32_t candidate = x + 1;
    while (candidate != -1 && !IsProperPrefix(nodes[candidate], nodes[x])) {
      candidate = nodes[candidate].prefix;
    }
    VORBASK_ASSERT(candidate == -1 || (x < candidate && candidate < end));
    nodes[x].prefix = candidate;
  }
}

bool BuildRuns(LongTables& tables, const PatternEntry* const* patterns, int32_t count,
               LargeBlockAdvice advice) {
  int32_t nodeCount = 0;
  int32_t keyCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    PrefetchAhead(patterns, i, count);
    if (i == 0 || !SameFoldedBytes(patterns[i - 1], patterns[i])) ++nodeCount;
    if (i == 0 || FirstBlockKey(patterns[i - 1]) != FirstBlockKey(patterns[i])) ++keyCount;
  }
  constexpr int32_t kWords = kBlockKeyCount / 64;
  tables.keyWords = TryMakeZeroedArray<KeyWord>(kWords);
  tables.keyFirstNode = TryMakeArray<int32_t>(static_cast<size_t>(keyCount) + 1);
  tables.nodes = TryMakeArray<LongNode>(static_cast<size_t>(nodeCount));
  if (!tables.keyWords || !tables.keyFirstNode || !tables.nodes) return false;
  AdviseLargeBlock(advice, tables.nodes.get(), sizeof(LongNode) * static_cast<size_t>(nodeCount));
  tables.nodeCount = nodeCount;

  int32_t node = -1;
  int32_t keyIndex = -1;
  for (int32_t i = 0; i < count; ++i) {
    PrefetchAhead(patterns, i, count);
    const PatternEntry* entry = patterns[i];
    const uint32_t k = FirstBlockKey(entry);
    const bool newKey = i == 0 || k != FirstBlockKey(patterns[i - 1]);
    if (newKey || !SameFoldedBytes(patterns[i - 1], entry)) {
      LongNode& fresh = tables.nodes[++node];
      fresh = LongNode{};  // zero
      fresh.prefix = -1;
      fresh.head = LoadWord(entry->FoldedBytes()) & LowBytes(entry->length);
      fresh.folded = entry->FoldedBytes();
      fresh.length = entry->length;
      fresh.value = entry->value;
      fresh.caseSensitive = entry->caseSensitive;
    } else if (tables.nodes[node].entryCount == 1) {
      tables.nodes[node].firstEntry = i - 1;  // several entries: where they start
    }
    ++tables.nodes[node].entryCount;
    if (newKey) {
      tables.keyFirstNode[++keyIndex] = node;
      tables.keyWords[k >> 6].bits |= uint64_t{1} << (k & 63);
    }
  }
  tables.keyFirstNode[keyCount] = nodeCount;
  int32_t before = 0;
  for (int32_t w = 0; w < kWords; ++w) {
    KeyWord& word = tables.keyWords.get()[w];
    word.keysBelow = before;
    before += PopCount(word.bits);
  }
  for (int32_t r = 0; r < keyCount; ++r) {
    LinkPrefixes(tables.nodes.get(), tables.keyFirstNode[r], tables.keyFirstNode[r + 1]);
  }
  return true;
}

void FillRunLimits(LongTables& tables, const PatternEntry* const* patterns, int32_t count) {
  std::array<int32_t, 256> longestLead{};
  std::array<bool, 256> whole{};
  for (int32_t i = 0; i < count; ++i) {
    PrefetchAhead(patterns, i, count);
    const uint8_t* const f = patterns[i]->FoldedBytes();
    const int32_t length = patterns[i]->length;
    int32_t lead = 1;
    while (lead < length && f[lead] == f[0]) ++lead;
    if (lead == length) {
      whole[f[0]] = true;
    } else {
      longestLead[f[0]] = std::max(longestLead[f[0]], lead);
    }
  }
  for (int32_t x = 0; x < 256; ++x) {
    tables.runLimit[x] = whole[x] ? kNoRunLimit : longestLead[x] + 1;
  }
}

bool FillPrefixFilter(PrefixFilter& filter, int32_t length, const PatternEntry* const* patterns,
                      int32_t count, bool (*takes)(const PatternEntry*)) {
  int32_t taken = 0;
  for (int32_t i = 0; i < count; ++i) {
    PrefetchAhead(patterns, i, count);
    taken += takes(patterns[i]);
  }
  if (taken == 0) return true;
  // About 32 bits per pattern, from 2^12 to 2^22 bits.
  const int bits =
      std::clamp(static_cast<int>(std::bit_width(static_cast<uint32_t>(taken))) + 5, 12, 22);
  filter.mask = LowBytes(length);
  filter.shift = 64 - bits;
  filter.bits = TryMakeZeroedArray<uint64_t>(size_t{1} << (bits - 6));
  if (!filter.bits) return false;
  for (int32_t i = 0; i < count; ++i) {
    PrefetchAhead(patterns, i, count);
    if (!takes(patterns[i])) continue;
    const uint64_t bit = filter.View().BitOf(LoadWord(patterns[i]->FoldedBytes()));
    filter.bits[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  return true;
}

bool BuildPrefixFilters(LongTables& tables, const PatternEntry* const* patterns, int32_t count) {
  return FillPrefixFilter(tables.wordPrefixes, 8, patterns, count,
                          [](const PatternEntry* e) { return e->length >= 8; }) &&
         FillPrefixFilter(tables.shortPrefixes, std::min(tables.window, 8), patterns, count,
                          [](const PatternEntry* e) { return e->length < 8; });
}

// The estimated cost of the window search over the SHIFT table, every key
// taken as likely as any other: the share of zero entries is the share of
// window positions that are candidates.
double WindowCostOf(const uint8_t* shift) {
  int64_t zeros = 0;
  int64_t jumps = 0;
  for (int32_t k = 0; k < kBlockKeyCount; ++k) {
    zeros += shift[k] == 0;
    jumps += std::max<int32_t>(shift[k], 1);
  }
  return WindowCost(static_cast<double>(zeros) / kBlockKeyCount,
                    static_cast<double>(jumps) / kBlockKeyCount);
}

// Builds the table of the filter of least estimated cost on the path, or of
// `forced`. The baseline path weighs the window against the hash filter; the
// others the bucket filter against the hash filter, as the bucket filter was
// faster than the window on every set where it is not full (windows of 64
// bytes included).
bool BuildScanTable(LongTables& tables, const PatternEntry* const* patterns, int32_t count,
                    std::optional<LongScan> forced) {
  if (forced) {
    tables.scan = *forced;
  } else if (tables.path == SearchPath::kBaseline) {
    if (!FillShift(tables, patterns, count)) return false;
    if (WindowCostOf(tables.shift.get()) <= HashCost(HashFilterEstimate(count))) {
      tables.scan = LongScan::kWindow;
      return true;
    }
    tables.shift.reset();
    tables.scan = LongScan::kHash;
  } else {
    const bool buckets =
        BucketCost(BucketFilterEstimate(patterns, count)) <= HashCost(HashFilterEstimate(count));
    tables.scan = buckets ? LongScan::kBuckets : LongScan::kHash;
  }
  switch (tables.scan) {
    case LongScan::kWindow:
      return FillShift(tables, patterns, count);
    case LongScan::kBuckets:
      return BucketFilterBuild(tables.buckets, patterns, count);
    case LongScan::kHash:
      return HashFilterBuild(tables.hash, patterns, count, tables.window);
  }
  return false;
}

}  // namespace

std::unique_ptr<LongTables> LongTablesBuild(const PatternEntry* const* patterns, int32_t count,
                                            int32_t window, SearchPath path,
                                            std::optional<LongScan> forced,
                                            LargeBlockAdvice advice) noexcept {
  VORBASK_ASSERT(count > 0 && window >= 3 && window <= kMaxWindowLength);
  std::unique_ptr<LongTables> tables = TryMake<LongTables>();
  if (!tables) return nullptr;
  tables->window = window;
  tables->path = path;
  if (!BuildScanTable(*tables, patterns, count, forced) ||
      !BuildRuns(*tables, patterns, count, advice) ||
      !BuildPrefixFilters(*tables, patterns, count)) {
    return nullptr;
  }
  FillRunLimits(*tables, patterns, count);
  return tables;
}

}  // namespace vorbask
