/*
 * Runs one thread's engine passes: Create makes an engine over shared tables, Scan feeds a whole
 * block through Begin, Feed and Finish, and Finish turns rule indexes into named detections.
 */
#include "scanner/engine_handle.h"

#include <algorithm>
#include <new>

#include "base/assertion.h"
#include "rules/detections.h"
#include "scanner/reported_name.h"

namespace vorbask::tool {

std::optional<EngineHandle> EngineHandle::Create(ScanLibraryPtr library) {
  if (library == nullptr) return std::nullopt;
  ScanEnginePtr engine = ScanEngineCreate(library->tables);
  if (engine == nullptr) return std::nullopt;
  return EngineHandle(std::move(library), std::move(engine));
}

bool EngineHandle::Scan(std::span<const uint8_t> data, std::vector<Detection>* detections) {
  VORBASK_ASSERT(!data.empty());
  Begin();
  // A 600 MiB block is fed as 256, 256 and 88 MiB pieces. After a failed feed the loop stops, and
  // the outcome rests on Finish.
  for (size_t at = 0; at < data.size(); at += kFeedPiece) {
    if (!Feed(data.subspan(at, std::min(kFeedPiece, data.size() - at)))) break;
  }
  return Finish(detections);
}

void EngineHandle::Begin() { ScanEngineBeginPass(engine_.get()); }

bool EngineHandle::Feed(std::span<const uint8_t> piece) {
  return ScanEngineFeed(engine_.get(), piece.data(), piece.size()) >= 0;
}

bool EngineHandle::Finish(std::vector<Detection>* detections) {
  // Cleared first so detections from an earlier pass never carry over into this one.
  detections->clear();
  if (ScanEngineFinishPass(engine_.get()) < 0) return false;
  try {
    ScanEngineForEachDetection(*engine_, [&](const RuleDetection& detection) {
      const SignatureLibrary& library = *engine_->library;
      // The detection's rule index selects the catalogue record whose name is reported.
      const RuleRecord& rule = library.rules[static_cast<size_t>(detection.index)];
      detections->push_back({ReportedName(library, rule), detection.level, {}});
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace vorbask::tool
