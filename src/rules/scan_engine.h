// A ScanEngine ties one loaded library to a pattern matcher and holds the
// state of one scan: which signatures the current buffer holds and which rules
// have been evaluated for it, with their values.
#ifndef VORBASK_RULES_SCAN_ENGINE_H_
#define VORBASK_RULES_SCAN_ENGINE_H_

#include <cstdint>
#include <memory>

#include "library/signature_library.h"
#include "matcher/pattern_matcher.h"
#include "rules/evaluator.h"

namespace vorbask {

struct ScanEngine {
  const SignatureLibrary* library = nullptr;  // not owned; outlives the engine
  PatternMatcherPtr matcher;
  PatternSearchScratchPtr searchScratch;     // the searches' working memory
  std::unique_ptr<uint8_t[]> signatureHits;  // S bytes; null when S is 0
  std::unique_ptr<uint8_t[]> ruleEvaluated;  // R bytes; null when R is 0
  std::unique_ptr<double[]> ruleValues;      // R values; null when R is 0
};

struct ScanEngineDeleter {
  void operator()(ScanEngine* engine) const noexcept;
};
using ScanEnginePtr = std::unique_ptr<ScanEngine, ScanEngineDeleter>;

// Builds an engine: every signature's pattern (and its UTF-16 form where
// flagged) registered under its catalogue index, the index built once. Null
// for a null library or when memory runs out.
ScanEnginePtr ScanEngineCreate(const SignatureLibrary* library) noexcept;
void ScanEngineFree(ScanEngine* engine) noexcept;

// What construction registers: every signature's pattern, and its UTF-16
// form where flagged, under the signature's index in signatures (a pattern
// that the matcher refuses is left out). Also for tools that count what a
// library makes the matcher search for.
void ScanEngineRegisterSignatures(PatternMatcher* matcher,
                                  const std::vector<SignatureRecord>& signatures) noexcept;

// One pass over data[0 .. length-1]: clear the state, search, evaluate every
// reportable rule. Yields the number of reportable rules above 0.0001; -1 for
// a null engine, null data or a length of 0; -2 for an engine without library.
int32_t ScanEngineRunPass(ScanEngine* engine, const uint8_t* data, uint32_t length) noexcept;

// The hit callback of the pass: marks signature `value` as found.
void ScanEngineMarkHit(int32_t position, int32_t value, void* user) noexcept;

// The evaluation state over the engine's members.
EvaluationState ScanEngineEvaluationState(ScanEngine* engine) noexcept;

}  // namespace vorbask

#endif  // VORBASK_RULES_SCAN_ENGINE_H_
