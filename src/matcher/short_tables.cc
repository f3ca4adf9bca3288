// Building the short-pattern tables (see short_tables.h).
#include "matcher/short_tables.h"

#include <algorithm>

#include "base/allocation.h"
#include "matcher/byte_words.h"
#include "matcher/fold_table.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

// Whether the entry's byte at `at` accepts the buffer byte b.
bool Accepts(const PatternEntry* entry, int32_t at, uint8_t b) {
  // A pattern byte accepts b when b folds to the stored folded byte; a case-sensitive entry also
  // needs b to equal its exact byte, while any other entry takes both cases of a letter.
  return kUpperFoldTable[b] == entry->FoldedBytes()[at] &&
         (entry->caseSensitive == 0 || entry->ByteAt(at) == b);
}

// Answers, for any buffer byte, which sorted short patterns hit there, by walking only the run of
// patterns that share its folded first byte, so the output keeps the sorted order.
class Builder {
 public:
  Builder(const PatternEntry* const* patterns, int32_t count,
          const std::array<int32_t, 256>& firstByteTable)
      : patterns_(patterns) {
    // The sorted patterns whose first folded byte is f: [runStart_[f], runStart_[f + 1]).
    std::copy(firstByteTable.begin(), firstByteTable.end(), runStart_);
    // Closes the last run, so ForRun has an end bound for folded byte 255.
    runStart_[256] = count;
  }

  // Calls sink(value) for each one-byte hit of byte x, in order.
  template <typename Sink>
  void OneByteHits(uint8_t x, Sink sink) const {
    ForRun(x, [&](const PatternEntry* e) {
      if (e->length == 1 && Accepts(e, 0, x)) sink(e->value);
    });
  }

  // Decides whether byte x gets a row of 256 pair entries in FillPairHits.
  bool BeginsPairs(uint8_t x) const {
    bool any = false;
    ForRun(x, [&](const PatternEntry* e) { any = any || (e->length == 2 && Accepts(e, 0, x)); });
    return any;
  }

  template <typename Sink>
  void PairHits(uint8_t x, uint8_t y, Sink sink) const {
    ForRun(x, [&](const PatternEntry* e) {
      if (e->length == 2 && Accepts(e, 0, x) && Accepts(e, 1, y)) sink(e->value);
    });
  }

 private:
  template <typename Visit>
  void ForRun(uint8_t x, Visit visit) const {
    const uint8_t f = kUpperFoldTable[x];
    for (int32_t j = runStart_[f]; j < runStart_[f + 1]; ++j) visit(patterns_[j]);
  }

  const PatternEntry* const* patterns_;
  int32_t runStart_[257];
};

// Counts first, to set oneStart as running offsets, then allocates and fills in the same byte
// order. For example, two hits for byte 65 and one for byte 66 give oneStart[66] = oneStart[65] +
// 2.
bool FillOneByteHits(ShortTables& tables, const Builder& builder) {
  int32_t total = 0;
  for (int x = 0; x < 256; ++x) {
    tables.oneStart[x] = total;
    builder.OneByteHits(static_cast<uint8_t>(x), [&](int32_t) { ++total; });
  }
  tables.oneStart[256] = total;
  tables.oneValues = TryMakeArray<int32_t>(static_cast<size_t>(total) + 1);
  if (!tables.oneValues) return false;
  int32_t* out = tables.oneValues.get();
  for (int x = 0; x < 256; ++x) {
    builder.OneByteHits(static_cast<uint8_t>(x), [&](int32_t value) { *out++ = value; });
  }
  return true;
}

// Rows are numbered in byte order and only bytes that begin a pair get one, so the table holds
// rows * 256 entries rather than 65536; rows is at most 256, which fits int16_t.
bool FillPairHits(ShortTables& tables, const Builder& builder) {
  int16_t rows = 0;
  for (int x = 0; x < 256; ++x) {
    tables.pairRow[x] = builder.BeginsPairs(static_cast<uint8_t>(x)) ? rows++ : int16_t{-1};
  }
  const size_t pairs = static_cast<size_t>(rows) * 256;
  tables.pairStart = TryMakeArray<int32_t>(pairs + 1);
  if (!tables.pairStart) return false;
  int32_t total = 0;
  auto forEachPair = [&](auto visit) {
    for (int x = 0; x < 256; ++x) {
      if (tables.pairRow[x] < 0) continue;
      for (int y = 0; y < 256; ++y) visit(x, y, static_cast<size_t>(tables.pairRow[x]) * 256 + y);
    }
  };
  // Both passes go through forEachPair in the same order, so each pair's values land at the offset
  // counted for it here.
  forEachPair([&](int x, int y, size_t i) {
    tables.pairStart[i] = total;
    builder.PairHits(static_cast<uint8_t>(x), static_cast<uint8_t>(y), [&](int32_t) { ++total; });
  });
  tables.pairStart[pairs] = total;
  tables.pairValues = TryMakeArray<int32_t>(static_cast<size_t>(total) + 1);
  if (!tables.pairValues) return false;
  int32_t* out = tables.pairValues.get();
  forEachPair([&](int x, int y, size_t) {
    builder.PairHits(static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                     [&](int32_t value) { *out++ = value; });
  });
  return true;
}

// Reads oneStart and pairStart, so it must run after the other two fills.
bool FillPairHitFlags(ShortTables& tables) {
  tables.pairHits = TryMakeZeroedArray<uint8_t>(kBytePairs);
  if (!tables.pairHits) return false;
  uint8_t* const flags = tables.pairHits.get();
  const int32_t* const pairStart = tables.pairStart.get();
  for (uint32_t x = 0; x < 256; ++x) {
    const bool alone = tables.oneStart[x] != tables.oneStart[x + 1];
    const int32_t row = tables.pairRow[x];
    const int32_t* const starts = row >= 0 ? pairStart + static_cast<size_t>(row) * 256 : nullptr;
    for (uint32_t y = 0; y < 256; ++y) {
      // The index x | y << 8 matches the pair read as a little-endian 16-bit word. A byte with a
      // one-byte hit flags all 256 of its pairs, so the last position of a buffer is still
      // reported.
      flags[x | y << 8] = alone || (starts != nullptr && starts[y] != starts[y + 1]);
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<ShortTables> ShortTablesBuild(
    const PatternEntry* const* patterns, int32_t count,
    const std::array<int32_t, 256>& firstByteTable) noexcept {
  std::unique_ptr<ShortTables> tables = TryMake<ShortTables>();
  if (!tables) return nullptr;
  const Builder builder(patterns, count, firstByteTable);
  if (!FillOneByteHits(*tables, builder) || !FillPairHits(*tables, builder) ||
      !FillPairHitFlags(*tables)) {
    // The tables built so far are freed with the unique_ptr.
    return nullptr;
  }
  return tables;
}

}  // namespace vorbask
