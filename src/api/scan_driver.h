// The scan drivers behind the scanning exports: a whole file read into
// memory, or a buffer where it lies, run through the handle's engine; every
// detection of the pass is then delivered through the call's report context.
#ifndef VORBASK_API_SCAN_DRIVER_H_
#define VORBASK_API_SCAN_DRIVER_H_

#include <cstdint>

#include "api/report.h"
#include "api/scan_handle.h"

namespace vorbask {

// Largest file that is scanned: it is read whole into memory.
inline constexpr uint32_t kMaxScanFileSize = 0x1000000;  // 16 MiB

// Reads the file at path (ANSI) whole and scans it. 0 when the file does not
// open, its size is outside 1 .. kMaxScanFileSize or cannot be measured, the
// buffer cannot be allocated, or fewer bytes arrive than were measured; the
// file is closed before the scan, so no callback runs while it is open.
int32_t ScanHandleScanFile(ScanHandle* handle, const char* path, ReportContext* context) noexcept;

// One pass of the handle's engine over data[0 .. length-1], then its
// detections delivered through context (not null). Yields the pass's result
// (reportable rules that fired), a negative pass result unchanged, or 0 when
// data is null, length is 0 or the handle has no engine or library.
int32_t ScanHandleScanBuffer(ScanHandle* handle, const uint8_t* data, uint32_t length,
                             ReportContext* context) noexcept;

}  // namespace vorbask

#endif  // VORBASK_API_SCAN_DRIVER_H_
