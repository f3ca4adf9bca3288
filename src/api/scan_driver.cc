/*
 * Turns a file path or a buffer in memory into one engine pass, then walks the pass's detections
 * and hands each rule's stored name and level to ReportDetection. A file is read whole first and
 * then goes through the buffer path, so both share the same checks and the same reporting.
 */
#include "api/scan_driver.h"

#include "base/assertion.h"
#include "platform/file_image.h"
#include "rules/detections.h"

namespace vorbask {
namespace {

// Delivers the pass's detections, in catalogue order.
void ReportDetections(const ScanEngine& engine, ReportContext* context) noexcept {
  const std::vector<RuleRecord>& rules = engine.library->rules;
  ScanEngineForEachDetection(engine, [&](const RuleDetection& detection) {
    const RuleRecord& rule = rules[static_cast<size_t>(detection.index)];
    ReportDetection(reinterpret_cast<const char*>(engine.library->Name(rule)), detection.level,
                    context);
  });
}

}  // namespace

int32_t ScanHandleScanFile(ScanHandle* handle, const char* path, ReportContext* context) noexcept {
  if (handle == nullptr || path == nullptr) return 0;
  // The file is closed by the time ReadFileImage returns.
  const platform::FileImage file = platform::ReadFileImage(path, 1, kMaxScanFileSize);
  if (file.status != platform::FileImageStatus::kOk) return 0;
  // file.measured fits in uint32_t because the read was capped at kMaxScanFileSize (16 MiB).
  return ScanHandleScanBuffer(handle, file.bytes.get(), static_cast<uint32_t>(file.measured),
                              context);
}

int32_t ScanHandleScanBuffer(ScanHandle* handle, const uint8_t* data, uint32_t length,
                             ReportContext* context) noexcept {
  VORBASK_ASSERT(context != nullptr);
  if (handle == nullptr || data == nullptr || length == 0) return 0;
  if (handle->engine == nullptr || handle->library == nullptr) return 0;
  const int32_t fired = ScanEngineRunPass(handle->engine.get(), data, length);
  // A zero or negative pass result skips reporting, so callbacks run only when some rule fired.
  if (fired <= 0) return fired;
  ReportDetections(*handle->engine, context);
  return fired;
}

}  // namespace vorbask
