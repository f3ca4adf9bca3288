// The scan engine's construction: its shared tables, then its own state.
//
// Every signature's pattern is registered with the engine's own matcher
// under a value made of the signature's catalogue index and the form
// (SignatureHitValue), so that a hit names the hit byte to set and the form
// found; a signature flagged UTF-16 is registered a second time in its
// UTF-16 form (little-endian units). The
// index is built once, here, and so is the rule graph (rule_graph.h): the
// rules' references resolved, which static rules each signature and rule can
// change, the rules to evaluate in every pass. Last, every static reportable
// rule is evaluated with nothing found, and those that fire then (the
// baseline) are kept with their values. All of that is the tables', made
// once per library; an engine adds what a pass writes (a byte or a value per
// signature and rule, and lists of a fixed room), so that a pass allocates
// nothing (scan_pass.cc has the pass).
//
// Running out of memory never leaves a scanner that quietly finds less: a
// pattern or UTF-16 form that cannot be stored, a matcher without its index
// or an index that cannot be built fails the construction, and a search that
// cannot run fails the pass. Only a pattern refused for what it is (empty, or
// without a UTF-16 form) is left out.
#include "rules/scan_engine.h"

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

#include "base/allocation.h"
#include "library/format.h"
#include "platform/huge_pages.h"
#include "platform/platform.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

// Room for the UTF-16 form of a pattern beyond one unit per byte.
constexpr uint32_t kUtf16Spare = 16;

// Registers the UTF-16 form of pattern[0 .. length-1]; false when memory
// runs out. A conversion that yields nothing leaves the form out: the byte
// form still finds the signature.
bool AddUtf16Form(PatternMatcher* matcher, const uint8_t* pattern, int32_t length,
                  uint8_t caseSensitive, int32_t value) noexcept {
  const int32_t capacity = length + static_cast<int32_t>(kUtf16Spare);
  const std::unique_ptr<char16_t[]> units = TryMakeArray<char16_t>(static_cast<size_t>(capacity));
  if (units == nullptr) return false;
  const int32_t count =
      platform::AnsiToUtf16(reinterpret_cast<const char*>(pattern), length, units.get(), capacity);
  if (count <= 0 || count > INT32_MAX / 2) return true;
  // Lay the units out as little-endian bytes in place: unit i occupies
  // exactly bytes 2i and 2i + 1, so each unit is read before it is
  // overwritten.
  uint8_t* const bytes = reinterpret_cast<uint8_t*>(units.get());
  for (int32_t i = 0; i < count; ++i) {
    const char16_t unit = units[static_cast<size_t>(i)];
    bytes[2 * i] = static_cast<uint8_t>(unit);
    bytes[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
  }
  return PatternMatcherAdd(matcher, bytes, 2 * count, caseSensitive, value) !=
         MatcherResult::kOutOfMemory;
}

}  // namespace

bool ScanEngineRegisterSignatures(PatternMatcher* matcher,
                                  const SignatureLibrary& library) noexcept {
  const std::vector<SignatureRecord>& signatures = library.signatures;
  if (signatures.size() > kMaxSignatureCount) return false;
  for (size_t i = 0; i < signatures.size(); ++i) {
    const SignatureRecord& signature = signatures[i];
    // Lengths beyond INT32_MAX - 16 cannot be handed to the matcher (nor come
    // out of a library file of sane size); such a pattern is never found.
    if (signature.patternLength == 0 || signature.patternLength > INT32_MAX - kUtf16Spare) {
      continue;
    }
    const auto length = static_cast<int32_t>(signature.patternLength);
    const uint8_t* const pattern = library.Pattern(signature);
    const auto index = static_cast<int32_t>(i);
    const uint8_t caseSensitive = (signature.flags & SIG_FLAG_MATCH_CASE) != 0 ? 1 : 0;
    if (PatternMatcherAdd(matcher, pattern, length, caseSensitive,
                          SignatureHitValue(index, PatternForm::kBytes)) ==
        MatcherResult::kOutOfMemory) {
      return false;
    }
    if ((signature.flags & SIG_FLAG_UTF16) != 0 &&
        !AddUtf16Form(matcher, pattern, length, caseSensitive,
                      SignatureHitValue(index, PatternForm::kUtf16))) {
      return false;
    }
  }
  return true;
}

namespace {

bool IsStaticReportable(uint8_t flags) {
  constexpr uint8_t kBoth = kRuleFlagReportable | kRuleFlagStatic;
  return (flags & kBoth) == kBoth;
}

// Evaluates every static reportable rule with nothing found, in an
// evaluation state of its own, and keeps those that fire.
bool TakeBaseline(ScanTables& tables) noexcept {
  const std::vector<uint8_t>& flags = tables.graph.ruleFlags;
  const size_t ruleCount = flags.size();
  if (ruleCount == 0) return true;
  const auto hits = TryMakeZeroedArray<uint8_t>(tables.library->signatures.size() + 1);
  const auto evaluated = TryMakeZeroedArray<uint8_t>(ruleCount);
  const auto values = TryMakeZeroedArray<double>(ruleCount);
  if (hits == nullptr || evaluated == nullptr || values == nullptr) return false;
  EvaluationState state{tables.library, hits.get(),         evaluated.get(),
                        values.get(),   &tables.references, nullptr};
  size_t firing = 0;
  for (size_t i = 0; i < ruleCount; ++i) {
    // NaN is not above the threshold.
    if (IsStaticReportable(flags[i]) &&
        EvaluateRule(&state, static_cast<int32_t>(i)) > kTruthThreshold) {
      ++firing;
    }
  }
  try {
    tables.baseline.reserve(firing);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t i = 0; i < ruleCount; ++i) {
    if (IsStaticReportable(flags[i]) && values[i] > kTruthThreshold) {
      tables.baseline.push_back({static_cast<int32_t>(i), values[i]});
    }
  }
  return true;
}

// Fills the tables of tables.library; false when memory runs out.
// The rules' tables come first: the memory that their construction uses for
// a while is then there for the matcher's.
bool BuildTables(ScanTables& tables) noexcept {
  try {
    RuleGraphBuild(*tables.library, &tables.graph);
  } catch (const std::bad_alloc&) {
    return false;
  }
  tables.references = RuleGraphReferences(tables.graph);
  if (!TakeBaseline(tables)) return false;
  PatternMatcherPtr matcher(PatternMatcherCreate());
  if (matcher == nullptr || matcher->index == nullptr) return false;
  PatternMatcherAdviseLargeBlocks(matcher.get(), &platform::AdviseHugePages);
  if (!ScanEngineRegisterSignatures(matcher.get(), *tables.library)) return false;
  tables.matcher = PatternMatcherBuild(std::move(matcher));
  return tables.matcher != nullptr;
}

ScanTablesPtr MakeTables(std::unique_ptr<ScanTables> tables) noexcept {
  if (!BuildTables(*tables)) return nullptr;
  try {
    return ScanTablesPtr(std::move(tables));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Room for the engine's per-pass state; false when memory runs out.
bool AllocatePassState(ScanEngine& engine, uint32_t listRoom) noexcept {
  const size_t signatureCount = engine.library->signatures.size();
  const size_t ruleCount = engine.library->rules.size();
  engine.searchScratch.reset(PatternSearchScratchCreate());
  if (engine.searchScratch == nullptr) return false;
  if (signatureCount > 0) {
    engine.signatureHits = TryMakeZeroedArray<uint8_t>(signatureCount);
    if (engine.signatureHits == nullptr) return false;
  }
  if (ruleCount > 0) {
    engine.ruleValues = TryMakeZeroedArray<double>(ruleCount);
    engine.ruleEvaluated = TryMakeZeroedArray<uint8_t>(ruleCount);
    engine.ruleAffected = TryMakeZeroedArray<uint8_t>(ruleCount);
    if (engine.ruleValues == nullptr || engine.ruleEvaluated == nullptr ||
        engine.ruleAffected == nullptr) {
      return false;
    }
  }
  const auto foundRoom = static_cast<uint32_t>(std::min<size_t>(listRoom, signatureCount));
  const auto ruleRoom = static_cast<uint32_t>(std::min<size_t>(listRoom, ruleCount));
  const size_t entries = size_t{foundRoom} + 2 * size_t{ruleRoom};
  if (entries > 0) {
    engine.listStorage = TryMakeArray<int32_t>(entries);
    if (engine.listStorage == nullptr) return false;
  }
  int32_t* const storage = engine.listStorage.get();
  engine.foundSignatures = {storage, foundRoom};
  engine.log = {storage + foundRoom, ruleRoom};
  engine.affectedRules = {storage + foundRoom + ruleRoom, ruleRoom};
  return true;
}

}  // namespace

ScanTablesPtr ScanTablesCreate(const SignatureLibrary* library) noexcept {
  if (library == nullptr) return nullptr;
  std::unique_ptr<ScanTables> tables = TryMake<ScanTables>();
  if (tables == nullptr) return nullptr;
  tables->library = library;
  return MakeTables(std::move(tables));
}

ScanTablesPtr ScanTablesCreate(SignatureLibraryPtr library) noexcept {
  if (library == nullptr) return nullptr;
  std::unique_ptr<ScanTables> tables = TryMake<ScanTables>();
  if (tables == nullptr) return nullptr;
  tables->library = library.get();
  tables->ownedLibrary = std::move(library);
  return MakeTables(std::move(tables));
}

void ScanEngineDeleter::operator()(ScanEngine* engine) const noexcept { delete engine; }

ScanEnginePtr ScanEngineCreate(ScanTablesPtr tables, uint32_t listRoom) noexcept {
  if (tables == nullptr) return nullptr;
  ScanEnginePtr engine(new (std::nothrow) ScanEngine);
  if (engine == nullptr) return nullptr;
  engine->library = tables->library;
  engine->tables = std::move(tables);
  if (!AllocatePassState(*engine, listRoom)) return nullptr;
  return engine;
}

ScanEnginePtr ScanEngineCreate(const SignatureLibrary* library, uint32_t listRoom) noexcept {
  return ScanEngineCreate(ScanTablesCreate(library), listRoom);
}

void ScanEngineFree(ScanEngine* engine) noexcept { ScanEngineDeleter{}(engine); }

EvaluationState ScanEngineEvaluationState(ScanEngine* engine) noexcept {
  if (engine == nullptr) return {};
  return {engine->library,          engine->signatureHits.get(), engine->ruleEvaluated.get(),
          engine->ruleValues.get(), &engine->tables->references, &engine->log};
}

}  // namespace vorbask
