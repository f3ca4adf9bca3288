// Verifying candidate windows against the long patterns.
//
// A candidate s passes four steps, each done for the whole block of
// candidates before the next, so that the memory each step needs has been
// asked for (prefetched) while the step before was still busy with the
// others; done one candidate at a time, every step would wait for memory in
// turn.
//   1. The prefix filters on its first folded bytes. Before them, a
//      candidate that begins a run of one byte longer than any pattern's
//      leading run of it is dropped, and with it every candidate up to the
//      last few starts of the run (long_tables.h).
//   2. The key of its first block: does it begin a long pattern, and which
//      run of the sorted long patterns is it (its rank among such keys)?
//   3. The run's nodes (keyFirstNode).
//   4. The search in the run: the nodes stand by folded bytes, highest
//      first, so a binary search finds the highest node not above the text;
//      the nodes that occur at s are that node and its chain of prefixes,
//      which come in array order. Comparisons start with the node's own copy
//      of its first eight bytes. A short run is simply read in order, which
//      costs fewer mispredicted branches than halving it.
#include "matcher/long_verify.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/assertion.h"
#include "matcher/byte_words.h"
#include "matcher/fold_table.h"

namespace vorbask {
namespace {

inline void Prefetch(const void* address) { __builtin_prefetch(address); }

// Runs of at most this many nodes are read whole instead of searched.
constexpr int32_t kScannedRun = 16;

// Compares a node's folded bytes with the text, folded as it is read:
// negative, zero or positive as the node is below, equal to or above the text
// (a proper prefix is below). Sets common to the length of the prefix they
// share. textHead is the text's first eight bytes, folded (zero past its
// end).
int CompareNode(const LongNode& node, const uint8_t* text, int32_t textLength, uint64_t textHead,
                int32_t* common) {
  const int32_t shorter = std::min(node.length, textLength);
  uint64_t mine = node.head;
  uint64_t theirs = textHead;
  for (int32_t i = 0;;) {
    const uint64_t differ = (mine ^ theirs) & LowBytes(shorter - i);
    if (differ != 0) {
      const int byte = std::countr_zero(differ) / 8;
      *common = i + byte;
      return (mine >> 8 * byte & 0xFF) < (theirs >> 8 * byte & 0xFF) ? -1 : 1;
    }
    if (shorter - i <= 8) break;
    i += 8;
    // Folded pattern bytes are followed by padding, so whole words can be
    // read; the buffer is read only up to its end.
    mine = LoadWord(node.folded + i);
    theirs = FoldWord(LoadUpTo8(text + i, textLength - i));
  }
  *common = shorter;
  return node.length < textLength ? -1 : node.length > textLength ? 1 : 0;
}

class Verifier {
 public:
  Verifier(const PatternIndex& index, const uint8_t* buffer, int32_t n, PendingWindow* pending,
           HitReporter& reporter)
      : tables_(*index.longTables),
        patterns_(index.longPatterns.get()),
        buffer_(buffer),
        n_(n),
        pending_(pending),
        reporter_(reporter) {}

  void Run(const CandidateRuns& runs) {
    int32_t count = Filter(runs);
    count = FindRanks(count);
    FindRuns(count);
    for (int32_t i = 0; i < count; ++i) Search(pending_[i]);
  }

 private:
  // Step 1; leaves the survivors' keys.
  int32_t Filter(const CandidateRuns& runs) {
    VORBASK_ASSERT(runs.count >= 0 && runs.count <= kMaxCandidateRuns);
    const int32_t back = runs.back;
    const PrefixFilterView words = tables_.wordPrefixes.View();
    const PrefixFilterView shorts = tables_.shortPrefixes.View();
    const KeyWord* const keyWords = tables_.keyWords.get();
    int32_t kept = 0;
    int32_t skipBelow = 0;  // starts inside a run that no pattern can begin
    for (int32_t r = 0; r < runs.count; ++r) {
      for (int32_t c = 0; c < runs.length[r]; ++c) {
        const int32_t s = runs.start[r][c] - back;
        VORBASK_ASSERT(s >= 0 && n_ - s >= tables_.window);
        if (s < skipBelow) continue;
        const int32_t rest = n_ - s;
        const uint64_t head = FoldWord(LoadUpTo8(buffer_ + s, rest));
        if (BeginsLongRun(s, rest, head, &skipBelow)) continue;
        if (!(rest >= 8 && words.MayHold(head)) && !shorts.MayHold(head)) continue;
        const uint32_t key = BlockKey(static_cast<uint8_t>(head), static_cast<uint8_t>(head >> 8),
                                      static_cast<uint8_t>(head >> 16));
        Prefetch(&keyWords[key >> 6]);
        VORBASK_ASSERT(kept < kCandidateRoom);
        pending_[kept++] = PendingWindow{head, s, {key}, 0};
      }
    }
    return kept;
  }

  // Whether the folded bytes from s repeat their first byte x at least
  // runLimit[x] times; if so, *skipBelow becomes the first start of the run
  // that may still begin a pattern.
  bool BeginsLongRun(int32_t s, int32_t rest, uint64_t head, int32_t* skipBelow) const {
    const auto x = static_cast<uint8_t>(head);
    const int32_t limit = tables_.runLimit[x];
    if (limit > rest) return false;
    const int32_t inHead = std::min(limit, 8);
    if (((head ^ x * kEveryByte) & LowBytes(inHead)) != 0) return false;
    const int32_t runEnd = RunEnd(s + inHead, x);
    if (runEnd - s < limit) return false;
    *skipBelow = runEnd - limit + 1;
    return true;
  }

  // The first position from `from` on whose folded byte is not x (n at the
  // most).
  int32_t RunEnd(int32_t from, uint8_t x) const {
    for (; 8 <= n_ - from; from += 8) {
      const uint64_t differ = FoldWord(LoadWord(buffer_ + from)) ^ x * kEveryByte;
      if (differ != 0) return from + std::countr_zero(differ) / 8;
    }
    while (from < n_ && kUpperFoldTable[buffer_[from]] == x) ++from;
    return from;
  }

  // Step 2; leaves the ranks.
  int32_t FindRanks(int32_t count) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      PendingWindow window = pending_[i];
      const uint32_t key = window.key;
      if (!LongTablesKeyStartsPattern(tables_, key)) continue;
      window.rank = LongTablesKeysBelow(tables_, key);
      Prefetch(&tables_.keyFirstNode[window.rank]);
      pending_[kept++] = window;
    }
    return kept;
  }

  // Step 3; leaves the run of nodes [firstNode, endNode).
  void FindRuns(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      PendingWindow& window = pending_[i];
      const int32_t rank = window.rank;
      window.firstNode = tables_.keyFirstNode[rank];
      window.endNode = tables_.keyFirstNode[rank + 1];
      VORBASK_ASSERT(window.firstNode < window.endNode && window.endNode <= tables_.nodeCount);
      Prefetch(&tables_.nodes[window.firstNode + (window.endNode - window.firstNode) / 2]);
    }
  }

  // Step 4.
  void Search(const PendingWindow& window) {
    if (window.endNode - window.firstNode <= kScannedRun) {
      ScanRun(window);
    } else {
      SearchRun(window);
    }
  }

  // A short run is read in array order: each node's first eight bytes are
  // held against the text's, and only a node that agrees there is read
  // further. No branch depends on how the text sorts among the nodes.
  void ScanRun(const PendingWindow& window) {
    const int32_t s = window.start;
    const int32_t rest = n_ - s;
    for (int32_t x = window.firstNode; x < window.endNode; ++x) {
      const LongNode& node = tables_.nodes[x];
      if (((node.head ^ window.head) & LowBytes(node.length)) != 0 || node.length > rest) continue;
      if (node.length > 8 && !SameTail(node, buffer_ + s)) continue;
      Report(node, s);
    }
  }

  // Whether the node's folded bytes from the ninth on agree with the text's.
  static bool SameTail(const LongNode& node, const uint8_t* text) {
    for (int32_t i = 8; i < node.length; i += 8) {
      const int32_t left = node.length - i;
      const uint64_t differ = LoadWord(node.folded + i) ^ FoldWord(LoadUpTo8(text + i, left));
      if ((differ & LowBytes(left)) != 0) return false;
    }
    return true;
  }

  // A long run: a binary search for the highest node not above the text, then
  // its chain of prefixes.
  void SearchRun(const PendingWindow& window) {
    const int32_t s = window.start;
    const uint8_t* const text = buffer_ + s;
    const int32_t rest = n_ - s;
    int32_t low = window.firstNode;
    int32_t high = window.endNode;
    int32_t floorCommon = 0;
    while (low < high) {
      const int32_t middle = low + (high - low) / 2;
      int32_t common;
      if (CompareNode(tables_.nodes[middle], text, rest, window.head, &common) > 0) {
        low = middle + 1;
      } else {
        high = middle;
        floorCommon = common;
      }
    }
    if (low == window.endNode) return;  // every node is above the text
    for (int32_t x = low; x != -1; x = tables_.nodes[x].prefix) {
      VORBASK_ASSERT(x < window.endNode);
      const LongNode& node = tables_.nodes[x];
      if (node.length <= floorCommon) Report(node, s);
    }
  }

  void Report(const LongNode& node, int32_t s) {
    if (node.entryCount == 1) {
      // The entry's case mask lies after its folded copy and padding.
      if (node.caseSensitive == 0 ||
          SameCase(node.folded, node.folded + node.length + kFoldedPadding, node.length,
                   buffer_ + s)) {
        reporter_.Hit(s, node.length, node.value);
      }
      return;
    }
    const int32_t end = node.firstEntry + static_cast<int32_t>(node.entryCount);
    for (int32_t e = node.firstEntry; e < end; ++e) {
      const PatternEntry* entry = patterns_[e];
      if (!entry->MatchesCaseOf(buffer_ + s)) continue;
      reporter_.Hit(s, entry->length, entry->value);
    }
  }

  const LongTables& tables_;
  const PatternEntry* const* patterns_;
  const uint8_t* buffer_;
  int32_t n_;
  PendingWindow* pending_;
  HitReporter& reporter_;
};

}  // namespace

void VerifyCandidates(const PatternIndex& index, const uint8_t* buffer, int32_t n,
                      const CandidateRuns& runs, PendingWindow* pending, HitReporter& reporter) {
  Verifier(index, buffer, n, pending, reporter).Run(runs);
}

}  // namespace vorbask
