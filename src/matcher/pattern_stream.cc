// The search over a stream given in pieces.
//
// A pattern of at most L bytes (L = the longest registered) that ends in a
// piece began at most L - 1 bytes before the piece. So the stream keeps its
// last L - 1 bytes (the tail) and, for each new piece:
//   1. Copies the first min(L - 1, piece length) bytes of the piece (the
//      head) after the tail, and searches tail + head across the boundary
//      between them: only the occurrences that start in the tail and end in
//      the piece are reported. Every occurrence that straddles the start of
//      the piece lies within tail + head.
//   2. Searches the piece where it lies, as one buffer: the occurrences
//      within it.
//   3. Keeps the last L - 1 bytes of the stream as the new tail (of the
//      piece alone, or of tail + piece when the piece is shorter).
// Each occurrence is reported exactly once: by step 2 of the piece that
// holds it whole, else by step 1 of the piece that holds its last byte. Hits
// are whatever the matcher finds at a position, which depends on the bytes
// of the occurrence only, so the hits are those of a search over the whole
// stream (in another order: junction hits come before the piece's own).
// Memory: 2 (L - 1) bytes, whatever the stream's length; no piece is copied
// beyond its head. Positions are counted in 64 bits; a piece longer than a
// search can take is fed in parts, each part a piece of its own.
#include "matcher/pattern_stream.h"

#include <algorithm>
#include <cstring>

#include "base/allocation.h"
#include "base/assertion.h"

namespace vorbask {
namespace {

// The longest piece searched at once, and the longest carry streamed: the
// junction (two carries) must fit a search's 32-bit length too.
constexpr int32_t kLargestSearch = int32_t{1} << 30;

// Hands the matcher's hits on at their positions in the stream.
struct Relay {
  int64_t offset;  // the stream position of the searched buffer's first byte
  StreamHitCallback callback;
  void* user;

  static void OnHit(int32_t position, int32_t value, void* self) noexcept {
    const auto* const relay = static_cast<const Relay*>(self);
    relay->callback(relay->offset + position, value, relay->user);
  }
};

bool Prepare(PatternStream& stream, const PatternMatcher* matcher) noexcept {
  const int32_t longest = PatternMatcherLongestPattern(matcher);
  const int32_t carry = std::max(longest - 1, 0);
  if (carry > kLargestSearch / 2) return false;
  if (carry > stream.carry || stream.junction == nullptr) {
    stream.junction = TryMakeArray<uint8_t>(2 * static_cast<size_t>(carry) + 1);
    if (stream.junction == nullptr) return false;
  }
  stream.carry = carry;
  stream.prepared = true;
  return true;
}

int32_t Search(const PatternMatcher* matcher, const uint8_t* buffer, int32_t length,
               int32_t boundary, Relay relay, PatternSearchScratch* scratch) noexcept {
  const HitCallback onHit = relay.callback != nullptr ? Relay::OnHit : nullptr;
  void* const user = &relay;
  const int32_t found =
      boundary == 0
          ? PatternMatcherSearch(matcher, buffer, length, onHit, user, scratch)
          : PatternMatcherSearchAcross(matcher, buffer, length, boundary, onHit, user, scratch);
  return found < 0 ? found : 0;
}

// Steps 1 to 3 for a piece of 1 .. kLargestSearch bytes.
int32_t FeedPart(PatternStream& stream, const PatternMatcher* matcher, const uint8_t* piece,
                 int32_t length, StreamHitCallback callback, void* user,
                 PatternSearchScratch* scratch) noexcept {
  VORBASK_ASSERT(0 < length && length <= kLargestSearch);
  const int32_t carry = stream.carry;
  const int32_t tail = stream.tailLength;
  const int32_t head = std::min(length, carry);
  uint8_t* const junction = stream.junction.get();
  if (head > 0) std::memcpy(junction + tail, piece, static_cast<size_t>(head));
  if (tail > 0 && head > 0) {
    const Relay relay{stream.consumed - tail, callback, user};
    const int32_t result = Search(matcher, junction, tail + head, tail, relay, scratch);
    if (result < 0) return result;
  }
  const int32_t result =
      Search(matcher, piece, length, 0, Relay{stream.consumed, callback, user}, scratch);
  if (result < 0) return result;
  if (length >= carry) {
    if (carry > 0) std::memcpy(junction, piece + (length - carry), static_cast<size_t>(carry));
    stream.tailLength = carry;
  } else {
    const int32_t held = tail + length;  // tail + piece lie in the junction
    const int32_t kept = std::min(held, carry);
    std::memmove(junction, junction + (held - kept), static_cast<size_t>(kept));
    stream.tailLength = kept;
  }
  stream.consumed += length;
  return 0;
}

}  // namespace

void PatternStreamRestart(PatternStream* stream) noexcept {
  stream->tailLength = 0;
  stream->consumed = 0;
}

int32_t PatternStreamFeed(PatternStream* stream, const PatternMatcher* matcher,
                          const uint8_t* piece, size_t length, StreamHitCallback callback,
                          void* user, PatternSearchScratch* scratch) noexcept {
  if (matcher == nullptr || matcher->index == nullptr) return kMatcherNoIndex;
  if (stream == nullptr || (piece == nullptr && length > 0)) return kMatcherBadArgument;
  if (!stream->prepared && !Prepare(*stream, matcher)) return kMatcherOutOfMemory;
  while (length > 0) {
    const auto part = static_cast<int32_t>(std::min(length, static_cast<size_t>(kLargestSearch)));
    const int32_t result = FeedPart(*stream, matcher, piece, part, callback, user, scratch);
    if (result < 0) return result;
    piece += part;
    length -= static_cast<size_t>(part);
  }
  return 0;
}

}  // namespace vorbask
