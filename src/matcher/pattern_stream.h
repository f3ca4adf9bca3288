// The search over a stream given in pieces: every occurrence found once, at
// its position in the stream, exactly as a search over the whole stream in
// one buffer would find it (pattern_stream.cc has the algorithm).
#ifndef VORBASK_MATCHER_PATTERN_STREAM_H_
#define VORBASK_MATCHER_PATTERN_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "matcher/pattern_matcher.h"

namespace vorbask {

// Called once per hit with the hit's start position in the stream, the
// matched pattern's value and the user pointer given to the feed.
using StreamHitCallback = void (*)(int64_t position, int32_t value, void* user);

// What a stream carries from one piece to the next: the last bytes of the
// stream, as many as a pattern can reach back. The room is allocated by the
// first feed and kept for the streams that follow. A stream serves one
// matcher.
struct PatternStream {
  std::unique_ptr<uint8_t[]> junction;  // the carried tail, then the next piece's head
  int32_t carry = 0;                    // bytes carried: the longest pattern's length - 1
  int32_t tailLength = 0;               // bytes of the tail held, at most carry
  int64_t consumed = 0;                 // bytes fed so far: the next piece's position
  bool prepared = false;                // junction and carry fit the matcher
};

// Starts a new stream: nothing carried, the next piece at position 0. Keeps
// the room; allocates nothing.
void PatternStreamRestart(PatternStream* stream) noexcept;

// Searches piece[0 .. length-1], the next bytes of the stream, for the
// matcher's patterns, calling callback (may be null) for every occurrence
// that ends in this piece: those within it and those that began in earlier
// pieces. A piece may have any length (0 does nothing). The matcher's
// patterns must not change while a stream runs. 0, or before any call of
// the callback: kMatcherNoIndex; kMatcherBadArgument for a null stream or a
// null piece of some length; kMatcherNotReady; kMatcherOutOfMemory when the
// first feed cannot allocate the stream's room (patterns longer than 2^30
// bytes cannot be streamed) or the search has no memory. A piece longer than
// 2^30 bytes is searched in parts, each of which may fail after the earlier
// ones reported their hits: a failed feed leaves the stream unfit to go on.
int32_t PatternStreamFeed(PatternStream* stream, const PatternMatcher* matcher,
                          const uint8_t* piece, size_t length, StreamHitCallback callback,
                          void* user, PatternSearchScratch* scratch) noexcept;

}  // namespace vorbask

#endif  // VORBASK_MATCHER_PATTERN_STREAM_H_
