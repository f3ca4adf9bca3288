#include "scanner/engine_handle.h"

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
  VORBASK_ASSERT(!data.empty() && data.size() <= kMaxScanLength);
  detections->clear();
  if (ScanEngineRunPass(engine_.get(), data.data(), static_cast<uint32_t>(data.size())) < 0) {
    return false;
  }
  try {
    ScanEngineForEachDetection(*engine_, [&](const RuleDetection& detection) {
      const RuleRecord& rule = engine_->library->rules[static_cast<size_t>(detection.index)];
      detections->push_back({ReportedName(rule), detection.level, {}});
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace vorbask::tool
