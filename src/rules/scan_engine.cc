// The scan engine: construction and the per-buffer pass.
//
// Construction registers every signature's pattern with the engine's own
// matcher under the signature's catalogue index, so that a hit's value is the
// index of the hit byte to set; a signature flagged UTF-16 is registered a
// second time in its UTF-16 form (little-endian units) under the same index.
// The index is built once, here. A pass then clears the hit bytes and the
// rule memo, lets the matcher mark every signature it finds, and evaluates
// the reportable rules in catalogue order, counting those that fired. Rules
// that are not reportable are evaluated only when an evaluated rule refers to
// them; the memo makes every rule cost one evaluation per pass.
#include "rules/scan_engine.h"

#include <cassert>
#include <climits>
#include <cstring>
#include <new>

#include "library/format.h"
#include "platform/platform.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

// Room for the UTF-16 form of a pattern beyond one unit per byte.
constexpr uint32_t kUtf16Spare = 16;

template <typename T>
std::unique_ptr<T[]> AllocateZeroed(size_t count) noexcept {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Registers the UTF-16 form of pattern[0 .. length-1]. When the scratch
// buffer cannot be allocated or the conversion yields nothing, the form is
// skipped, like a pattern that the matcher refuses: the byte form still
// finds the signature.
void AddUtf16Form(PatternMatcher* matcher, const uint8_t* pattern, int32_t length,
                  uint8_t caseSensitive, int32_t value) noexcept {
  const int32_t capacity = length + static_cast<int32_t>(kUtf16Spare);
  const std::unique_ptr<char16_t[]> units(
      new (std::nothrow) char16_t[static_cast<size_t>(capacity)]);
  if (units == nullptr) return;
  const int32_t count =
      platform::AnsiToUtf16(reinterpret_cast<const char*>(pattern), length, units.get(), capacity);
  if (count <= 0 || count > INT32_MAX / 2) return;
  // Lay the units out as little-endian bytes in place: unit i occupies
  // exactly bytes 2i and 2i + 1, so each unit is read before it is
  // overwritten.
  uint8_t* const bytes = reinterpret_cast<uint8_t*>(units.get());
  for (int32_t i = 0; i < count; ++i) {
    const char16_t unit = units[static_cast<size_t>(i)];
    bytes[2 * i] = static_cast<uint8_t>(unit);
    bytes[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
  }
  PatternMatcherAdd(matcher, bytes, 2 * count, caseSensitive, value);
}

}  // namespace

void ScanEngineRegisterSignatures(PatternMatcher* matcher,
                                  const std::vector<SignatureRecord>& signatures) noexcept {
  for (size_t i = 0; i < signatures.size(); ++i) {
    const SignatureRecord& signature = signatures[i];
    // Lengths beyond INT32_MAX - 16 cannot be handed to the matcher (nor come
    // out of a library file of sane size); such a pattern is never found.
    if (signature.pattern == nullptr || signature.patternLength == 0 ||
        signature.patternLength > INT32_MAX - kUtf16Spare) {
      continue;
    }
    const auto length = static_cast<int32_t>(signature.patternLength);
    const auto value = static_cast<int32_t>(i);
    const uint8_t caseSensitive = (signature.flags & SIG_FLAG_MATCH_CASE) != 0 ? 1 : 0;
    // The matcher's answers are not needed: a pattern it refuses or cannot
    // store is simply never found.
    PatternMatcherAdd(matcher, signature.pattern.get(), length, caseSensitive, value);
    if ((signature.flags & SIG_FLAG_UTF16) != 0) {
      AddUtf16Form(matcher, signature.pattern.get(), length, caseSensitive, value);
    }
  }
}

void ScanEngineDeleter::operator()(ScanEngine* engine) const noexcept { delete engine; }

ScanEnginePtr ScanEngineCreate(const SignatureLibrary* library) noexcept {
  if (library == nullptr) return nullptr;
  ScanEnginePtr engine(new (std::nothrow) ScanEngine);
  if (engine == nullptr) return nullptr;
  engine->library = library;
  // A matcher without its index still makes an engine: it finds nothing.
  engine->matcher.reset(PatternMatcherCreate());
  if (engine->matcher == nullptr) return nullptr;
  // Kept for every pass, so that a pass allocates nothing.
  engine->searchScratch.reset(PatternSearchScratchCreate());
  if (engine->searchScratch == nullptr) return nullptr;
  const size_t signatureCount = library->signatures.size();
  const size_t ruleCount = library->rules.size();
  if (signatureCount > 0) {
    engine->signatureHits = AllocateZeroed<uint8_t>(signatureCount);
    if (engine->signatureHits == nullptr) return nullptr;
  }
  if (ruleCount > 0) {
    engine->ruleValues = AllocateZeroed<double>(ruleCount);
    engine->ruleEvaluated = AllocateZeroed<uint8_t>(ruleCount);
    if (engine->ruleValues == nullptr || engine->ruleEvaluated == nullptr) return nullptr;
  }
  ScanEngineRegisterSignatures(engine->matcher.get(), library->signatures);
  // A failed build leaves the matcher not ready; every search retries it.
  PatternMatcherPrepare(engine->matcher.get());
  return engine;
}

void ScanEngineFree(ScanEngine* engine) noexcept { ScanEngineDeleter{}(engine); }

EvaluationState ScanEngineEvaluationState(ScanEngine* engine) noexcept {
  if (engine == nullptr) return {};
  return {engine->library, engine->signatureHits.get(), engine->ruleEvaluated.get(),
          engine->ruleValues.get()};
}

void ScanEngineMarkHit(int32_t /*position*/, int32_t value, void* user) noexcept {
  auto* const engine = static_cast<ScanEngine*>(user);
  assert(value >= 0 && static_cast<size_t>(value) < engine->library->signatures.size());
  engine->signatureHits[value] = 1;
}

int32_t ScanEngineRunPass(ScanEngine* engine, const uint8_t* data, uint32_t length) noexcept {
  if (engine == nullptr || data == nullptr || length == 0) return -1;
  if (engine->library == nullptr) return -2;
  const std::vector<RuleRecord>& rules = engine->library->rules;
  if (engine->signatureHits != nullptr) {
    std::memset(engine->signatureHits.get(), 0, engine->library->signatures.size());
  }
  if (engine->ruleEvaluated != nullptr) std::memset(engine->ruleEvaluated.get(), 0, rules.size());
  // A buffer longer than INT32_MAX is refused by the matcher, like any other
  // search it cannot run: the rules are still evaluated, with no hits.
  const int32_t searchLength = length > INT32_MAX ? -1 : static_cast<int32_t>(length);
  PatternMatcherSearch(engine->matcher.get(), data, searchLength, ScanEngineMarkHit, engine,
                       engine->searchScratch.get());
  EvaluationState state = ScanEngineEvaluationState(engine);
  int32_t fired = 0;
  for (size_t i = 0; i < rules.size(); ++i) {
    if ((rules[i].flags & RULE_FLAG_REPORTABLE) == 0) continue;
    // NaN is not above the threshold.
    if (EvaluateRule(&state, static_cast<int32_t>(i)) > kTruthThreshold) ++fired;
  }
  return fired;
}

}  // namespace vorbask
