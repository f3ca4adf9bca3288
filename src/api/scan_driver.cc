#include "api/scan_driver.h"

#include "api/report.h"
#include "platform/file_image.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

// Offers every reportable rule that fired above the report loop's threshold
// to the reporting, in catalogue order. Only the rules that fired are
// visited, not the whole library.
void ReportRules(const ScanEngine& engine, ReportContext* context) noexcept {
  const std::vector<RuleRecord>& rules = engine.library->rules;
  ScanEngineForEachFiredRule(engine, [&](int32_t index, double value) {
    // Written so that a NaN fails the test.
    if (!(value > kReportLoopThreshold)) return;
    const RuleRecord& rule = rules[static_cast<size_t>(index)];
    ReportDetection(reinterpret_cast<const char*>(rule.name.get()), value, context);
  });
}

}  // namespace

int32_t ScanHandleScanFile(ScanHandle* handle, const char* path) noexcept {
  if (handle == nullptr || path == nullptr) return 0;
  // The file is closed by the time ReadFileImage returns.
  const platform::FileImage file = platform::ReadFileImage(path, 1, kMaxScanFileSize);
  if (file.status != platform::FileImageStatus::kOk) return 0;
  return ScanHandleScanBuffer(handle, file.bytes.get(), static_cast<uint32_t>(file.measured));
}

int32_t ScanHandleScanBuffer(ScanHandle* handle, const uint8_t* data, uint32_t length) noexcept {
  if (handle == nullptr || data == nullptr || length == 0) return 0;
  if (handle->engine == nullptr || handle->library == nullptr) return 0;
  const int32_t fired = ScanEngineRunPass(handle->engine.get(), data, length);
  if (fired <= 0) return fired;
  ReportRules(*handle->engine, handle->reportContext);
  return fired;
}

}  // namespace vorbask
