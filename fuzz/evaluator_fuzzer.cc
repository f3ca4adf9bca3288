// Rule bytecode is outside input. The fuzzer's bytes become the code of
// several rules of one catalogue (split at the byte sequence "|R|"), with
// signatures 0..15 present or not by the first two bytes; every reportable
// rule is then evaluated the way a pass does it. Whatever the code (cycles,
// deep nesting, truncation, unlisted opcodes) the evaluation must end
// without reading outside a rule's code.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "library/signature_library.h"
#include "rules/evaluator.h"

namespace {

constexpr std::string_view kSeparator = "|R|";

std::vector<std::vector<uint8_t>> SplitRules(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> rules;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (rules.size() < 64) {
    const size_t next = text.find(kSeparator, start);
    const size_t end = next == std::string_view::npos ? size : next;
    rules.emplace_back(data + start, data + end);
    if (next == std::string_view::npos) break;
    start = next + kSeparator.size();
  }
  return rules;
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

  const auto codes = SplitRules(data + 2, size - 2);
  uint32_t id = 0;
  for (const auto& code : codes) {
    vorbask::RuleRecord rule;
    rule.id = id++;
    rule.flags = 1;
    rule.codeLength = static_cast<uint32_t>(code.size());
    if (!code.empty()) {
      // An allocation of exactly the code's size: a read past it is caught.
      rule.code = std::make_unique<uint8_t[]>(code.size());
      std::memcpy(rule.code.get(), code.data(), code.size());
    }
    library.rules.push_back(std::move(rule));
  }
  library.header.signatureCount = 16;
  library.header.ruleCount = static_cast<uint32_t>(library.rules.size());

  std::vector<uint8_t> evaluated(library.rules.size(), 0);
  std::vector<double> values(library.rules.size(), 0.0);
  vorbask::EvaluationState state{&library, hits.data(), evaluated.data(), values.data()};
  for (size_t i = 0; i < library.rules.size(); ++i) {
    vorbask::EvaluateRule(&state, static_cast<int32_t>(i));
  }
  return 0;
}
