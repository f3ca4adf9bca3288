// The hit callback of an observed pass, whole-buffer or streamed: it marks
// the signature as the pass's own callback does, then hands the hit on to the
// observer with its position, signature and form. The whole-buffer search
// gives 32-bit positions, the stream 64-bit ones; both end in OnStreamHit.
#ifndef VORBASK_RULES_OBSERVED_PASS_H_
#define VORBASK_RULES_OBSERVED_PASS_H_

#include <cstdint>

#include "rules/scan_engine.h"

namespace vorbask {

struct ObservedPass {
  ScanEngine* engine;
  SignatureHitObserver observe;
  void* user;

  static void OnStreamHit(int64_t position, int32_t value, void* self) noexcept {
    const auto* const pass = static_cast<const ObservedPass*>(self);
    const int32_t signature = SignatureOfHitValue(value);
    ScanEngineMarkSignature(pass->engine, signature);
    pass->observe({position, signature, FormOfHitValue(value)}, pass->user);
  }
  static void OnBufferHit(int32_t position, int32_t value, void* self) noexcept {
    OnStreamHit(position, value, self);
  }
};

}  // namespace vorbask

#endif  // VORBASK_RULES_OBSERVED_PASS_H_
