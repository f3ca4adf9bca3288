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
// Any other way to name candidate starts does as well, as long as it names
// every start where a long pattern occurs: the verification alone decides
// the hits. On the paths beyond the baseline (search_path.h) the bucket
// filter (bucket_filter.h) names them instead of the window, looking at
// every start without jumps and letting far fewer through.
//
// How the work is arranged (long_tables.h has the tables):
// - The long pass takes the buffer in blocks of window starts. Within a block
//   several windows move at once (eight on 64-bit builds, four on 32-bit),
//   each over its own part, so that the lookups of one do not wait for those
//   of another; with a window of three bytes every window is looked at
//   instead (candidate_scan.cc). Or the bucket filter reads the block eight
//   or sixteen starts at a time (bucket_scan.cc). The candidates are written
//   down, in order, and verified after the block. The hits therefore still
//   come in ascending position.
// - A candidate that begins a run of one byte longer than any pattern's
//   leading run of it is dropped, with the rest of the run. The others pass
//   a filter on their first min(m, 8) folded bytes first.
//   The run of its key is sorted by folded bytes, highest first, with equal
//   patterns sharing a node; a binary search finds the highest node not above
//   the text, and the patterns that occur at s are that node and the chain of
//   its prefixes, in array order. A run of a thousand patterns that begin
//   alike costs a dozen comparisons, not a thousand.
//
// A search across a boundary (the junction of two pieces of a stream) runs
// the same passes and reports only the occurrences that span the boundary:
// each hit knows its pattern's length where it is found.
//
// Hits come out in a fixed order: all short hits by position (at one position
// in sorted order), then all long hits by position (at one position in sorted
// order, entries that compare equal in whatever order the sort left them).
#include <algorithm>
#include <cstddef>

#include "base/allocation.h"
#include "base/assertion.h"
#include "matcher/candidate_scan.h"
#include "matcher/hit_reporter.h"
#include "matcher/long_verify.h"
#include "matcher/pattern_index.h"
#include "matcher/short_scan.h"

namespace vorbask {

// Memory of a search: the candidates of one block of the long pass, and
// their states while they are verified, for the largest block. One
// allocation, made once; the pages that a short buffer never reaches are
// never touched.
struct PatternSearchScratch {
  bool Allocate() noexcept {
    // Plain bytes, in which the candidates and the pending windows live:
    // the windows first, for their alignment.
    const auto room = static_cast<size_t>(kCandidateRoom);
    const size_t windowBytes = room * sizeof(PendingWindow);
    storage_ = TryMakeArray<std::byte>(windowBytes + room * sizeof(int32_t));
    if (!storage_) return false;
    pending_ = reinterpret_cast<PendingWindow*>(storage_.get());
    candidates_ = reinterpret_cast<int32_t*>(storage_.get() + windowBytes);
    return true;
  }
  int32_t* candidates() const { return candidates_; }
  PendingWindow* pending() const { return pending_; }

 private:
  std::unique_ptr<std::byte[]> storage_;
  int32_t* candidates_ = nullptr;
  PendingWindow* pending_ = nullptr;
};

namespace {

// The candidate starts among [first, end) by the bucket filter, on the
// path's kernel, as one run.
int32_t BucketCandidates(const LongTables& tables, const uint8_t* buffer, int32_t n, int32_t first,
                         int32_t end, int32_t* out) {
  switch (tables.path) {
    case SearchPath::kAvx2:
      return BucketScanAvx2(tables.buckets, buffer, n, first, end, out);
    case SearchPath::kSse2:
      return BucketScanSse2(tables.buckets, buffer, n, first, end, out);
    case SearchPath::kBaseline:
      break;
  }
  return BucketScanPortable(tables.buckets, buffer, n, first, end, out);
}

// The candidate starts among [first, end) by a filter that looks at every
// start (bucket or hash), as one run.
void FindFilteredCandidates(const LongTables& tables, const uint8_t* buffer, int32_t n,
                            int32_t first, int32_t end, int32_t* out, CandidateRuns* runs) {
  VORBASK_ASSERT(0 <= first && first <= end && end - first <= kCandidateBlock);
  runs->start[0] = out;
  runs->length[0] = tables.scan == LongScan::kHash
                        ? HashScan(tables.hash, buffer, n, first, end, out)
                        : BucketCandidates(tables, buffer, n, first, end, out);
  runs->count = 1;
  runs->back = 0;
}

void LongPass(const PatternIndex& index, const uint8_t* buffer, int32_t n,
              const PatternSearchScratch& scratch, HitReporter& reporter) {
  const LongTables& tables = *index.longTables;
  const int32_t starts = n - tables.window + 1;
  CandidateRuns runs;
  // Blocks are counted from what is left, not summed past the end: a buffer
  // of nearly 2^31 bytes would take `first + kCandidateBlock` beyond the
  // largest 32-bit value.
  for (int32_t first = 0; first < starts;) {
    const int32_t end = first + std::min(kCandidateBlock, starts - first);
    if (tables.scan == LongScan::kWindow) {
      FindCandidates(tables.shift.get(), buffer, tables.window, first, end, scratch.candidates(),
                     &runs);
    } else {
      FindFilteredCandidates(tables, buffer, n, first, end, scratch.candidates(), &runs);
    }
    VerifyCandidates(index, buffer, n, runs, scratch.pending(), reporter);
    first = end;
  }
}

}  // namespace

PatternSearchScratch* PatternSearchScratchCreate() noexcept {
  std::unique_ptr<PatternSearchScratch> scratch = TryMake<PatternSearchScratch>();
  if (scratch == nullptr || !scratch->Allocate()) return nullptr;
  return scratch.release();
}

void PatternSearchScratchFree(PatternSearchScratch* scratch) noexcept { delete scratch; }

namespace {

int32_t Search(const PatternIndex* index, const uint8_t* buffer, int32_t length,
               HitReporter& reporter, PatternSearchScratch* scratch) noexcept {
  if (index == nullptr || buffer == nullptr || length <= 0) return 0;
  if (!index->built) return kMatcherNotReady;
  const bool longPass = index->longTables && length >= index->longTables->window;
  // Without a scratch of the caller's, the one allocation of the search,
  // made before any call: without memory the search does not run at all, as
  // a partial search would pass for a buffer with fewer hits.
  PatternSearchScratchPtr own;
  if (longPass && scratch == nullptr) {
    own.reset(PatternSearchScratchCreate());
    if (own == nullptr) return kMatcherOutOfMemory;
    scratch = own.get();
  }
  if (index->shortTables) ShortScan(*index->shortTables, buffer, length, reporter);
  if (longPass) LongPass(*index, buffer, length, *scratch, reporter);
  return reporter.hits;
}

}  // namespace

int32_t PatternIndexSearch(const PatternIndex* index, const uint8_t* buffer, int32_t length,
                           HitCallback callback, void* user,
                           PatternSearchScratch* scratch) noexcept {
  HitReporter reporter{callback, user};
  return Search(index, buffer, length, reporter, scratch);
}

int32_t PatternIndexSearchAcross(const PatternIndex* index, const uint8_t* buffer, int32_t length,
                                 int32_t boundary, HitCallback callback, void* user,
                                 PatternSearchScratch* scratch) noexcept {
  VORBASK_ASSERT(0 < boundary && boundary < length);
  HitReporter reporter{callback, user};
  reporter.boundary = boundary;
  return Search(index, buffer, length, reporter, scratch);
}

}  // namespace vorbask
