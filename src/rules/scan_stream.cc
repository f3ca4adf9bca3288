// The engine's pass over a stream given in pieces.
//
// The pass's steps stay those of scan_pass.cc; only the search comes in
// pieces. Each piece goes to the matcher's stream search (pattern_stream.h),
// which carries the stream's last bytes from piece to piece so that an
// occurrence that straddles pieces is found once, at its position in the
// stream, as in a search over the whole stream. The rules depend only on
// which signatures were found, so they are evaluated once, by
// ScanEngineFinishPass, after the last piece. A feed that fails marks the
// pass failed: a partial search would pass for a stream with fewer hits.
#include <cstdint>

#include "base/assertion.h"
#include "rules/observed_pass.h"
#include "rules/scan_engine.h"

namespace vorbask {
namespace {

void MarkStreamHit(int64_t /*position*/, int32_t value, void* engine) noexcept {
  ScanEngineMarkSignature(static_cast<ScanEngine*>(engine), SignatureOfHitValue(value));
}

int32_t Feed(ScanEngine* engine, const uint8_t* piece, size_t length, StreamHitCallback onHit,
             void* user) noexcept {
  if (engine == nullptr || (piece == nullptr && length > 0)) return kPassBadArgument;
  if (engine->library == nullptr) return kPassNoLibrary;
  if (engine->streamFailed) return kPassOutOfMemory;
  const int32_t searched = PatternStreamFeed(&engine->stream, engine->tables->matcher.get(), piece,
                                             length, onHit, user, engine->searchScratch.get());
  if (searched < 0) {
    engine->streamFailed = true;
    return kPassOutOfMemory;
  }
  return 0;
}

}  // namespace

int32_t ScanEngineFeed(ScanEngine* engine, const uint8_t* piece, size_t length) noexcept {
  return Feed(engine, piece, length, MarkStreamHit, engine);
}

int32_t ScanEngineFeed(ScanEngine* engine, const uint8_t* piece, size_t length,
                       SignatureHitObserver observe, void* user) noexcept {
  VORBASK_ASSERT(observe != nullptr);
  ObservedPass pass{engine, observe, user};
  return Feed(engine, piece, length, ObservedPass::OnStreamHit, &pass);
}

}  // namespace vorbask
