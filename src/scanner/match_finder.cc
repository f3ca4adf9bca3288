/*
 * Rescans a file's bytes with a pass whose hit observer fills found_, one entry per catalogue
 * signature, then gives each detection the signatures its rule reaches that the bytes hold. Begin
 * makes the engine at most once and resets found_, Feed hands pieces to the engine, and Finish
 * checks that this pass reported the same rules in the same order before changing any detection.
 * Each rule's signatures are found by tracing its code once and kept in signaturesOf_.
 */
#include "scanner/match_finder.h"

#include <algorithm>

#include "lang/byte_text.h"
#include "rules/detections.h"
#include "rules/evaluator.h"
#include "rules/opcodes.h"
#include "rules/rule_trace.h"
#include "scanner/engine_handle.h"
#include "scanner/reported_name.h"

namespace vorbask::tool {
namespace {

// found.first is not empty here: the caller skips signatures with count 0, and RecordOccurrence
// keeps the first hit of every signature.
SignatureMatch MatchOf(const SignatureLibrary& library, const SignatureRecord& signature,
                       const std::string& name, const SignatureOccurrences& found) {
  SignatureMatch match;
  match.id = signature.id;
  match.name = name;
  match.label = DescribeSignature(library, signature, name);
  match.pattern = lang::FormatByteString({library.Pattern(signature), signature.patternLength});
  match.count = found.count;
  match.firstOffset = static_cast<uint64_t>(found.first.front().offset);
  match.firstUtf16 = found.first.front().utf16;
  return match;
}

}  // namespace

bool MatchFinder::Describe(std::span<const uint8_t> data, std::vector<Detection>* detections) {
  // Data is fed in kFeedPiece pieces: data of 2.5 pieces makes three feeds, the last one half a
  // piece.
  if (data.empty() || !Begin()) return false;
  for (size_t at = 0; at < data.size(); at += kFeedPiece) {
    Feed(data.subspan(at, std::min(kFeedPiece, data.size() - at)));
  }
  return Finish(detections);
}

bool MatchFinder::Begin() {
  if (engine_ == nullptr) engine_ = ScanEngineCreate(tables_);
  if (engine_ == nullptr) return false;
  // Zero counts for every signature, indexed by the hit's catalogue index in RecordOccurrence.
  found_.assign(library_->signatures.size(), {});
  ScanEngineBeginPass(engine_.get());
  return true;
}

void MatchFinder::Feed(std::span<const uint8_t> piece) {
  // A failed feed fails the pass: Finish then reports no rule, and the
  // detections are left as they were.
  ScanEngineFeed(engine_.get(), piece.data(), piece.size(), RecordOccurrence, &found_);
}

bool MatchFinder::Finish(std::vector<Detection>* detections) {
  if (ScanEngineFinishPass(engine_.get()) < 0) return false;
  // Moved out and cleared, so the next Begin starts from an empty list even when the checks below
  // fail.
  const std::vector<SignatureOccurrences> found = std::move(found_);
  found_.clear();
  std::vector<int32_t> reported;
  ScanEngineForEachDetection(
      *engine_, [&](const RuleDetection& detection) { reported.push_back(detection.index); });
  // A different count, or a different name at any position, returns here before any detection's
  // matches are cleared.
  if (reported.size() != detections->size()) return false;
  for (size_t d = 0; d < reported.size(); ++d) {
    const RuleRecord& rule = library_->rules[static_cast<size_t>(reported[d])];
    if (ReportedName(*library_, rule) != (*detections)[d].name) return false;
  }
  for (size_t d = 0; d < reported.size(); ++d) {
    std::vector<SignatureMatch>& matches = (*detections)[d].matches;
    matches.clear();
    for (const int32_t index : SignaturesOf(reported[d])) {
      const SignatureOccurrences& occurrences = found[static_cast<size_t>(index)];
      // Signatures the rule refers to that the bytes do not hold are left out.
      if (occurrences.count == 0) continue;
      const auto i = static_cast<size_t>(index);
      matches.push_back(
          MatchOf(*library_, library_->signatures[i], names_->Signature(i), occurrences));
    }
  }
  return true;
}

const std::vector<int32_t>& MatchFinder::SignaturesOf(int32_t index) {
  const auto known = signaturesOf_.find(index);
  if (known != signaturesOf_.end()) return known->second;
  // Fresh marks for each rule, so its list holds every signature it reaches; the list is cached,
  // and later calls skip the trace.
  std::vector<bool> rulesSeen(library_->rules.size());
  std::vector<bool> signatures(library_->signatures.size());
  CollectReferences(index, &rulesSeen, &signatures);
  std::vector<int32_t>& list = signaturesOf_[index];
  for (size_t i = 0; i < signatures.size(); ++i) {
    if (signatures[i]) list.push_back(static_cast<int32_t>(i));
  }
  return list;
}

// The references are those that the evaluator reads: the trace walks the
// rule's code as the evaluator does. A reference by id resolves as the
// evaluator resolves it, through the catalogue lookup. Rules are visited
// from a list, not by recursion: a library may chain any number of them.
void MatchFinder::CollectReferences(int32_t index, std::vector<bool>* rulesSeen,
                                    std::vector<bool>* signatures) {
  std::vector<int32_t> pending = {index};
  (*rulesSeen)[static_cast<size_t>(index)] = true;
  EvaluationState state = ScanEngineEvaluationState(engine_.get());
  while (!pending.empty()) {
    const int32_t rule = pending.back();
    pending.pop_back();
    TraceRule(&state, rule, kMaxEvaluationDepth, [&](const TraceNode& node) {
      if (node.shape != TraceShape::kReference) return;
      if (node.opcode == OP_SIG) {
        const int32_t found = SignatureLibraryFindSignature(library_, node.operand);
        if (found >= 0) (*signatures)[static_cast<size_t>(found)] = true;
        return;
      }
      const int32_t found = SignatureLibraryFindRule(library_, node.operand);
      // rulesSeen queues each rule at most once, so rules that refer back to each other still let
      // the loop end.
      if (found >= 0 && !(*rulesSeen)[static_cast<size_t>(found)]) {
        (*rulesSeen)[static_cast<size_t>(found)] = true;
        pending.push_back(found);
      }
    });
  }
}

}  // namespace vorbask::tool
