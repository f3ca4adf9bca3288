// Rule bytecode is outside input. The fuzzer's bytes become the code of
// several rules of one catalogue (split at the byte sequence "|R|"), with
// signatures 0..15 present or not by the first two bytes; every reportable
// rule is then evaluated the way the plain pass does it
// (tests/rules/reference_pass.h), and the scan engine's pass, which skips
// the rules that nothing found can change, must agree with it: the same
// count, the same fired rules with the same values, the same memo once
// completed. That is checked twice: with every rule reportable, and with the
// rules of odd ids not reportable, each time by an engine with pass lists
// of the usual room and by one whose lists hold a single entry (most passes
// then overflow them and take the exact way through every rule), for the
// input's signatures and then for the others on the same engine. Whatever the
// code (cycles, deep nesting, truncation, unlisted opcodes) the evaluation
// must end without reading outside a rule's code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input_parts.h"
#include "library/format.h"
#include "library/signature_library.h"
#include "rules/reference_pass.h"
#include "rules/scan_engine.h"

namespace {

constexpr std::string_view kSeparator = "|R|";
constexpr size_t kMaxRules = 64;

// One pass of engine over its library against the plain pass; aborts when
// they differ.
void CheckPass(vorbask::ScanEngine* engine, const std::vector<uint8_t>& hits) {
  const vorbask::SignatureLibrary& library = *engine->library;
  vorbask::ScanEngineBeginPass(engine);
  for (size_t i = 0; i < hits.size(); ++i) {
    if (hits[i] != 0) vorbask::ScanEngineMarkSignature(engine, static_cast<int32_t>(i));
  }
  const int32_t fired = vorbask::ScanEngineFinishPass(engine);
  const std::string difference =
      vorbask::testing::CompareOutcomes(vorbask::testing::ReferencePass(library, hits),
                                        vorbask::testing::EngineOutcome(engine, fired, true), true);
  if (!difference.empty()) {
    std::fprintf(stderr, "the pass differs from the plain pass: %s\n", difference.c_str());
    std::abort();
  }
}

// Two passes of each engine: the found signatures, then the others.
void CheckPasses(const vorbask::SignatureLibrary& library, const std::vector<uint8_t>& hits) {
  std::vector<uint8_t> others(hits.size());
  for (size_t i = 0; i < hits.size(); ++i) others[i] = hits[i] == 0 ? 1 : 0;
  for (const uint32_t listRoom : {vorbask::kPassListRoom, 1u}) {
    const vorbask::ScanEnginePtr engine = vorbask::ScanEngineCreate(&library, listRoom);
    if (engine == nullptr) std::abort();
    CheckPass(engine.get(), hits);
    CheckPass(engine.get(), others);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  const uint16_t present = static_cast<uint16_t>(data[0] | data[1] << 8);
  vorbask::SignatureLibrary library;
  library.signatures.resize(16);
  for (uint32_t id = 0; id < 16; ++id) library.signatures[id].id = id;
  std::vector<uint8_t> hits(16);
  for (uint32_t id = 0; id < 16; ++id) hits[id] = (present >> id) & 1;

  const auto codes = vorbask::fuzz::SplitInput(data + 2, size - 2, kSeparator, kMaxRules, true);
  uint32_t id = 0;
  for (const auto& code : codes) {
    // Under AddressSanitizer a block of exactly the code's size: a read past
    // it is caught.
    library.AddRule({.id = id++,
                     .flags = vorbask::RULE_FLAG_REPORTABLE,
                     .name = {},
                     .code = {code.data(), code.size()}});
  }
  library.header.signatureCount = 16;
  library.header.ruleCount = static_cast<uint32_t>(library.rules.size());

  CheckPasses(library, hits);
  for (vorbask::RuleRecord& rule : library.rules) {
    if (rule.id % 2 == 1) rule.flags = 0;
  }
  CheckPasses(library, hits);
  return 0;
}
