// Searching a buffer for every registered pattern.
//
// Two passes run over the buffer, short patterns first; the ASCII letters are
// folded to upper case on the fly, the way the fold table maps them.
//
// Short pass (patterns of 1 or 2 bytes): at every position i the sorted short
// entries whose first folded byte is that of buffer[i] form one run (see
// firstByteTable); each of them is compared at i. As the comparison depends
// on buffer[i] and buffer[i + 1] only, its outcome is kept per pair of bytes
// (short_tables.h), and positions whose pair gives no hit are passed over
// eight at a time.
//
// Long pass (3 bytes or more), Wu-Manber over three-byte blocks: a window of
// m bytes (m = the shortest long pattern, at most 256) ends at position p.
// The block key of the window's last three bytes selects a SHIFT value d: no
// long pattern can begin fewer than d bytes after the window's start, so the
// window jumps by d. SHIFT holds, per key, the least of:
//   m          the key occurs in no pattern's first m bytes;
//   m - 1 - q  a pattern's block ending at offset q (2 <= q < m) has the key:
//              aligning that block with the window's last block puts the
//              pattern's start m - 1 - q bytes after the window's start;
//   m - 1      the block's last byte could be a pattern's first byte;
//   m - 2      the block's last two bytes could be a pattern's first two.
// The last two cover patterns that would begin inside the last block itself,
// whose blocks at offsets below 2 are not in the table. Without them no jump
// could exceed m - 2; with them, a window that ends in nothing resembling a
// pattern moves by a whole m.
// A zero jump means that a pattern's first m bytes may lie exactly in the
// window (its block at offset m - 1 matched the last block). Nothing more can
// be learnt from the last block, so the window's start s is a candidate: the
// long entries whose first block has the key of the three bytes at s form one
// run of the sorted array (HASH), and each is compared at s. Then the window
// moves on by one.
//
// Keys keep only the low four bits of a block's first byte, so blocks that
// differ only in the high four bits share a key: that costs verifications,
// never a match, since every comparison is on whole bytes.
//
// How the work is arranged (long_tables.h has the tables):
// - The long pass takes the buffer in blocks of window starts. Within a block
//   four windows move at once, each over its quarter, so that the lookups of
//   one do not wait for those of another; the zero jumps are written down,
//   in order, and verified after the block. The hits therefore still come in
//   ascending position.
// - A candidate passes a filter on its first min(m, 8) folded bytes first.
//   The run of its key is sorted by folded bytes, highest first, with equal
//   patterns sharing a node; a binary search finds the highest node not above
//   the text, and the patterns that occur at s are that node and the chain of
//   its prefixes, in array order. A run of a thousand patterns that begin
//   alike costs a dozen comparisons, not a thousand.
//
// Hits come out in a fixed order: all short hits by position (at one position
// in sorted order), then all long hits by position (at one position in sorted
// order, entries that compare equal in whatever order the sort left them).
#include <algorithm>
#include <cstring>

#include "matcher/allocation.h"
#include "matcher/byte_words.h"
#include "matcher/fold_table.h"
#include "matcher/pattern_index.h"

namespace vorbask {
namespace {

// Window starts per block of the long pass, and windows moving at once.
constexpr int32_t kBlockStarts = 8192;
constexpr int32_t kLanes = 4;

struct Reporter {
  HitCallback callback;
  void* user;
  int32_t hits = 0;

  void Hit(int32_t position, int32_t value) {
    ++hits;
    if (callback != nullptr) callback(position, value, user);
  }
};

bool SameBytes(const PatternEntry* entry, const uint8_t* at) {
  return std::memcmp(entry->bytes.get(), at, entry->length) == 0;
}

class ShortScanner {
 public:
  ShortScanner(const ShortTables& tables, const uint8_t* buffer, int32_t n, Reporter& reporter)
      : tables_(tables), buffer_(buffer), n_(n), reporter_(reporter) {}

  void Run() {
    int32_t i = 0;
    const uint8_t* const hits = tables_.pairHits.get();
    for (; i + 8 < n_; i += 8) {
      uint32_t withHits = 0;
      for (int k = 0; k < 8; ++k) withHits |= uint32_t{hits[LoadPair(buffer_ + i + k)]} << k;
      while (withHits != 0) {
        ReportAt(i + std::countr_zero(withHits));
        withHits &= withHits - 1;
      }
    }
    for (; i < n_; ++i) ReportAt(i);
  }

 private:
  void ReportAt(int32_t i) {
    const uint8_t x = buffer_[i];
    for (int32_t j = tables_.oneStart[x]; j < tables_.oneStart[x + 1]; ++j) {
      reporter_.Hit(i, tables_.oneValues[j]);
    }
    const int32_t row = tables_.pairRow[x];
    if (row < 0 || i + 1 == n_) return;
    const int32_t pair = row * 256 + buffer_[i + 1];
    for (int32_t j = tables_.pairStart[pair]; j < tables_.pairStart[pair + 1]; ++j) {
      reporter_.Hit(i, tables_.pairValues[j]);
    }
  }

  const ShortTables& tables_;
  const uint8_t* buffer_;
  int32_t n_;
  Reporter& reporter_;
};

// One moving window: p is the position of its last byte; it stops once p
// reaches end. Zero jumps are written to out (as p), in order.
struct Lane {
  int32_t p;
  int32_t end;
  int32_t* out;
  int32_t found;
};

inline void Step(Lane& lane, const uint8_t* shift, const uint8_t* buffer) {
  const int32_t d = shift[BlockKeyEndingAt(buffer + lane.p)];
  const int32_t zero = d == 0;
  lane.out[lane.found] = lane.p;
  lane.found += zero;
  lane.p += d + zero;
}

// The zero jumps among the window starts [first, end), written by lane to
// consecutive stretches of out (lane k from out + k * stretch); each lane's
// count in lanes[k].found.
void FindCandidates(const uint8_t* shift, const uint8_t* buffer, int32_t m, int32_t first,
                    int32_t end, int32_t* out, Lane (&lanes)[kLanes]) {
  const int32_t stretch = (end - first + kLanes - 1) / kLanes;
  for (int32_t k = 0; k < kLanes; ++k) {
    const int32_t from = std::min(end, first + k * stretch);
    const int32_t to = std::min(end, from + stretch);
    lanes[k] = Lane{from + m - 1, to + m - 1, out + k * stretch, 0};
  }
  // The key load reads the byte before the block: the first window of a
  // 3-byte window has none, so it is checked on its own.
  if (lanes[0].p == 2 && lanes[0].p < lanes[0].end) {
    if (shift[BlockKey(buffer[0], buffer[1], buffer[2])] == 0) lanes[0].out[lanes[0].found++] = 2;
    ++lanes[0].p;
  }
  // Local copies, so that the stores to out cannot be taken for stores to
  // the lanes and the lanes stay in registers.
  Lane a = lanes[0];
  Lane b = lanes[1];
  Lane c = lanes[2];
  Lane d = lanes[3];
  while (a.p < a.end && b.p < b.end && c.p < c.end && d.p < d.end) {
    Step(a, shift, buffer);
    Step(b, shift, buffer);
    Step(c, shift, buffer);
    Step(d, shift, buffer);
  }
  for (Lane* lane : {&a, &b, &c, &d}) {
    Lane local = *lane;
    while (local.p < local.end) Step(local, shift, buffer);
    *lane = local;
  }
  lanes[0] = a;
  lanes[1] = b;
  lanes[2] = c;
  lanes[3] = d;
}

// Compares the folded bytes of a pattern with the text, folded as it is
// read: negative, zero or positive as the pattern is below, equal to or
// above the text (a proper prefix is below). Sets common to the length of
// the prefix they share.
int ComparePattern(const uint8_t* folded, int32_t length, const uint8_t* text, int32_t textLength,
                   int32_t* common) {
  const int32_t shorter = std::min(length, textLength);
  for (int32_t i = 0; i < shorter; i += 8) {
    // Folded pattern bytes are followed by padding, so whole words can be
    // read; the buffer is read only up to its end.
    const uint64_t mine = LoadWord(folded + i);
    const int32_t left = textLength - i;
    const uint64_t theirs =
        FoldWord(left >= 8 ? LoadWord(text + i) : LoadPartialWord(text + i, left));
    const int32_t take = shorter - i;
    const uint64_t differ =
        (mine ^ theirs) & (take >= 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * take) - 1);
    if (differ != 0) {
      const int byte = std::countr_zero(differ) / 8;
      *common = i + byte;
      return (mine >> 8 * byte & 0xFF) < (theirs >> 8 * byte & 0xFF) ? -1 : 1;
    }
  }
  *common = shorter;
  return length < textLength ? -1 : length > textLength ? 1 : 0;
}

class LongVerifier {
 public:
  LongVerifier(const PatternIndex& index, const uint8_t* buffer, int32_t n, Reporter& reporter)
      : tables_(*index.longTables),
        patterns_(index.longPatterns.get()),
        buffer_(buffer),
        n_(n),
        reporter_(reporter) {}

  // Verifies the candidates of one lane (window ends, ascending).
  void VerifyCandidates(const int32_t* windowEnds, int32_t count) {
    const int32_t back = tables_.window - 1;
    for (int32_t c = 0; c < count; ++c) {
      const int32_t s = windowEnds[c] - back;
      const int32_t rest = n_ - s;
      const uint64_t head =
          FoldWord(rest >= 8 ? LoadWord(buffer_ + s) : LoadPartialWord(buffer_ + s, rest));
      if (PassesPrefixFilter(head)) Verify(s, head);
    }
  }

 private:
  // Reports every long pattern that occurs at s (s + m <= n); head holds the
  // first bytes there, folded.
  void Verify(int32_t s, uint64_t head) {
    const uint8_t* const text = buffer_ + s;
    const int32_t rest = n_ - s;
    const uint32_t key = BlockKey(static_cast<uint8_t>(head), static_cast<uint8_t>(head >> 8),
                                  static_cast<uint8_t>(head >> 16));
    if (!LongTablesKeyStartsPattern(tables_, key)) return;
    const int32_t rank = KeyRank(key);
    const int32_t first = tables_.keyFirstNode[rank];
    const int32_t end = tables_.keyFirstNode[rank + 1];

    // The highest node not above the text, and the prefix it shares with it.
    int32_t low = first;
    int32_t high = end;
    int32_t floorCommon = 0;
    while (low < high) {
      const int32_t middle = low + (high - low) / 2;
      const LongNode& node = tables_.nodes[middle];
      int32_t common;
      if (ComparePattern(node.folded, node.length, text, rest, &common) > 0) {
        low = middle + 1;
      } else {
        high = middle;
        floorCommon = common;
      }
    }
    if (low == end) return;
    for (int32_t x = low; x != -1; x = tables_.nodes[x].prefix) {
      const LongNode& node = tables_.nodes[x];
      if (node.length <= floorCommon) ReportNode(node, s);
    }
  }

  bool PassesPrefixFilter(uint64_t head) const {
    const uint64_t bit = PrefixHash(head & tables_.prefixMask, tables_.prefixShift);
    return (tables_.prefixBits[bit >> 6] >> (bit & 63)) & 1;
  }

  int32_t KeyRank(uint32_t key) const {
    const uint32_t word = key >> 6;
    const uint64_t below = tables_.keyBits[word] & ((uint64_t{1} << (key & 63)) - 1);
    return tables_.keyRank[word] + PopCount(below);
  }

  void ReportNode(const LongNode& node, int32_t s) {
    for (int32_t e = node.firstEntry; e < node.firstEntry + node.entryCount; ++e) {
      const PatternEntry* entry = patterns_[e];
      if (entry->caseSensitive && !SameBytes(entry, buffer_ + s)) continue;
      reporter_.Hit(s, entry->value);
    }
  }

  const LongTables& tables_;
  const PatternEntry* const* patterns_;
  const uint8_t* buffer_;
  int32_t n_;
  Reporter& reporter_;
};

void LongPass(const PatternIndex& index, const uint8_t* buffer, int32_t n, int32_t* candidates,
              Reporter& reporter) {
  const LongTables& tables = *index.longTables;
  const int32_t m = tables.window;
  const int32_t starts = n - m + 1;
  LongVerifier verifier(index, buffer, n, reporter);
  Lane lanes[kLanes];
  for (int32_t first = 0; first < starts; first += kBlockStarts) {
    const int32_t end = std::min(starts, first + kBlockStarts);
    FindCandidates(tables.shift.get(), buffer, m, first, end, candidates, lanes);
    for (const Lane& lane : lanes) verifier.VerifyCandidates(lane.out, lane.found);
  }
}

}  // namespace

int32_t PatternIndexSearch(PatternIndex* index, const uint8_t* buffer, int32_t length,
                           HitCallback callback, void* user) noexcept {
  if (index == nullptr || buffer == nullptr || length <= 0) return 0;
  if (!PatternIndexBuild(index)) return 0;
  // The one allocation of a search, made before any call: room for the
  // candidates of one block of the long pass.
  const bool longPass = index->longTables && length >= index->longTables->window;
  std::unique_ptr<int32_t[]> candidates;
  if (longPass) {
    candidates = TryMakeArray<int32_t>(std::min(kBlockStarts, length) + kLanes);
    if (!candidates) return 0;
  }
  Reporter reporter{callback, user};
  if (index->shortCount > 0 && index->shortTables) {
    ShortScanner(*index->shortTables, buffer, length, reporter).Run();
  }
  if (longPass) LongPass(*index, buffer, length, candidates.get(), reporter);
  return reporter.hits;
}

}  // namespace vorbask
