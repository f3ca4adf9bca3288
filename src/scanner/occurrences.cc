#include "scanner/occurrences.h"

#include <algorithm>
#include <utility>

#include "lang/byte_text.h"
#include "library/format.h"
#include "scanner/engine_handle.h"

namespace vorbask::tool {
namespace {

constexpr size_t kShownPatternBytes = 48;

// The pattern as the rule language quotes it, cut after kShownPatternBytes.
std::string QuotedBytes(const uint8_t* bytes, size_t length) {
  const size_t shown = std::min(length, kShownPatternBytes);
  std::string text = lang::FormatQuoted({bytes, shown});
  if (shown < length) text += "... (" + std::to_string(length) + " bytes)";
  return text;
}

}  // namespace

// Records each hit of the pass's search: its position and form come with
// the hit.
void RecordOccurrence(const SignatureHit& hit, void* user) {
  auto& found = *static_cast<std::vector<SignatureOccurrences>*>(user);
  SignatureOccurrences& o = found[static_cast<size_t>(hit.signature)];
  ++o.count;
  // Keep the smallest offsets, in order, the byte form before the UTF-16 one
  // at one offset: the matcher reports short patterns before long ones, so
  // its order is not the offsets' order.
  const SignatureOccurrences::Occurrence occurrence{hit.position, hit.form == PatternForm::kUtf16};
  const auto before = [](const auto& a, const auto& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.utf16 < b.utf16;
  };
  auto& first = o.first;
  if (first.size() == kListedOccurrences && !before(occurrence, first.back())) return;
  first.insert(std::upper_bound(first.begin(), first.end(), occurrence, before), occurrence);
  if (first.size() > kListedOccurrences) first.pop_back();
}

std::vector<SignatureOccurrences> RunPassRecordingOccurrences(ScanEngine* engine,
                                                              std::span<const uint8_t> data) {
  std::vector<SignatureOccurrences> found(engine->library->signatures.size());
  ScanEngineBeginPass(engine);
  for (size_t at = 0; at < data.size(); at += kFeedPiece) {
    const size_t length = std::min(kFeedPiece, data.size() - at);
    if (ScanEngineFeed(engine, data.data() + at, length, RecordOccurrence, &found) < 0) break;
  }
  ScanEngineFinishPass(engine);
  return found;
}

std::string DescribeSignature(const SignatureLibrary& library, const SignatureRecord& signature,
                              const std::string& name) {
  std::string text = "sig " + std::to_string(signature.id) + " ";
  if (!name.empty()) text += name + " ";
  const uint8_t* const pattern = library.Pattern(signature);
  text += pattern != nullptr ? QuotedBytes(pattern, signature.patternLength) : "(no pattern)";
  if ((signature.flags & SIG_FLAG_MATCH_CASE) != 0) text += " exact-case";
  if ((signature.flags & SIG_FLAG_UTF16) != 0) text += " +utf16";
  return text;
}

}  // namespace vorbask::tool
