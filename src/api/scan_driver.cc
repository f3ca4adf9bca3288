#include "api/scan_driver.h"

#include <cstdio>
#include <memory>
#include <new>

#include "api/report.h"
#include "library/format.h"
#include "rules/opcodes.h"

namespace vorbask {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The size of an open file, or -1 when it cannot be measured; the position is
// back at the start afterwards.
long MeasureFile(std::FILE* file) noexcept {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

// The whole file, or null; *size receives its length.
std::unique_ptr<uint8_t[]> ReadWholeFile(const char* path, uint32_t* size) noexcept {
  FilePtr file(std::fopen(path, "rb"));
  if (file == nullptr) return nullptr;
  const long measured = MeasureFile(file.get());
  if (measured < 1 || measured > kMaxScanFileSize) return nullptr;
  const auto length = static_cast<size_t>(measured);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length]);
  if (buffer == nullptr) return nullptr;
  // One request for the measured size. A file that yields fewer bytes (it
  // shrank after it was measured, or a read failed) is not scanned: its
  // contents are not what was measured.
  if (std::fread(buffer.get(), 1, length, file.get()) != length) return nullptr;
  *size = static_cast<uint32_t>(length);
  return buffer;
}

// Offers every evaluated reportable rule above the report loop's threshold
// to the reporting, in catalogue order.
void ReportRules(const ScanEngine& engine, ReportContext* context) noexcept {
  const std::vector<RuleRecord>& rules = engine.library->rules;
  for (size_t i = 0; i < rules.size(); ++i) {
    const RuleRecord& rule = rules[i];
    if (engine.ruleEvaluated[i] != kRuleEvaluated) continue;
    // Written so that a NaN fails the test.
    if (!(engine.ruleValues[i] > kReportLoopThreshold)) continue;
    if ((rule.flags & RULE_FLAG_REPORTABLE) == 0) continue;
    ReportDetection(reinterpret_cast<const char*>(rule.name.get()), engine.ruleValues[i], context);
  }
}

}  // namespace

int32_t ScanHandleScanFile(ScanHandle* handle, const char* path) noexcept {
  if (handle == nullptr || path == nullptr) return 0;
  uint32_t size = 0;
  // The file is closed by the time ReadWholeFile returns.
  const std::unique_ptr<uint8_t[]> contents = ReadWholeFile(path, &size);
  if (contents == nullptr) return 0;
  return ScanHandleScanBuffer(handle, contents.get(), size);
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
