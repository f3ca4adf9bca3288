// The module's exported functions. Each is a thin wrapper that checks its
// arguments, calls the internal operation and makes sure that no exception
// leaves the module: at this boundary failure is a null handle, a 0 count or
// a 0 boolean.
#include <cstring>
#include <new>
#include <string>

#include "api/module_directory.h"
#include "api/report.h"
#include "api/scan_driver.h"
#include "api/scan_handle.h"
#include "api/text.h"
#include "platform/platform.h"
#include "vorbask.h"

using vorbask::ScanHandle;

namespace {

ScanHandle* Internal(VorbaskHandle* handle) { return reinterpret_cast<ScanHandle*>(handle); }
VorbaskHandle* External(ScanHandle* handle) { return reinterpret_cast<VorbaskHandle*>(handle); }

VorbaskHandle* CreateHandle(const std::string& path) {
  auto* handle = new (std::nothrow) ScanHandle;
  if (handle == nullptr) return nullptr;
  if (!vorbask::ScanHandleLoad(handle, path.c_str())) {
    vorbask::ScanHandleFree(handle);
    return nullptr;
  }
  return External(handle);
}

// Runs one scanning call with its report context, which lives in this frame
// and is handed to the driver. The driver's own result is not needed: the
// call answers the detections it reported.
template <typename Driver>
int32_t Scan(VorbaskHandle* handle, vorbask::ReportContext context, Driver driver) noexcept {
  ScanHandle* const scan = Internal(handle);
  context.wideNames = &scan->wideNames;
  driver(scan, &context);
  return context.reportCount;
}

}  // namespace

extern "C" {

VORBASK_EXPORT VorbaskHandle* VORBASK_CALL VorbaskNewA(const char* path) {
  try {
    return CreateHandle(path != nullptr ? std::string(path) : vorbask::DefaultLibraryPath());
  } catch (...) {
    return nullptr;
  }
}

VORBASK_EXPORT VorbaskHandle* VORBASK_CALL VorbaskNewW(const VorbaskWideChar* path) {
  if (path == nullptr) return VorbaskNewA(nullptr);
  try {
    return CreateHandle(vorbask::WideToAnsi(reinterpret_cast<const char16_t*>(path)));
  } catch (...) {
    return nullptr;
  }
}

VORBASK_EXPORT void VORBASK_CALL VorbaskDelete(VorbaskHandle* handle) {
  if (handle == nullptr) return;
  vorbask::ScanHandleFree(Internal(handle));
}

VORBASK_EXPORT uint8_t VORBASK_CALL VorbaskGetLibDate(VorbaskHandle* handle,
                                                      VorbaskSystemTime* time) {
  if (handle == nullptr || time == nullptr) return 0;
  const ScanHandle* scan = Internal(handle);
  if (scan->library == nullptr) return 0;
  vorbask::platform::CalendarTime local{};
  // A stored time that the platform cannot represent leaves an all-zero date
  // rather than whatever the caller's structure held.
  if (!vorbask::platform::FileTimeToLocalCalendar(scan->library->header.buildTime(), &local)) {
    local = {};
  }
  // VorbaskSystemTime has the layout of SYSTEMTIME: eight 16-bit fields.
  const uint16_t fields[8] = {local.year, local.month,  local.dayOfWeek, local.day,
                              local.hour, local.minute, local.second,    local.milliseconds};
  std::memcpy(time, fields, sizeof fields);
  return 1;
}

VORBASK_EXPORT int32_t VORBASK_CALL VorbaskFileA(VorbaskHandle* handle, const char* path,
                                                 VorbaskScanCallbackA callback, uintptr_t user) {
  if (handle == nullptr || path == nullptr) return 0;
  return Scan(handle, {callback, nullptr, user, 0},
              [&](ScanHandle* scan, vorbask::ReportContext* report) {
                vorbask::ScanHandleScanFile(scan, path, report);
              });
}

VORBASK_EXPORT int32_t VORBASK_CALL VorbaskFileW(VorbaskHandle* handle, const VorbaskWideChar* path,
                                                 VorbaskScanCallbackW callback, uintptr_t user) {
  if (handle == nullptr || path == nullptr) return 0;
  try {
    // The file is opened through the ANSI form of its path.
    const std::string ansiPath = vorbask::WideToAnsi(reinterpret_cast<const char16_t*>(path));
    return Scan(handle, {nullptr, callback, user, 0},
                [&](ScanHandle* scan, vorbask::ReportContext* report) {
                  vorbask::ScanHandleScanFile(scan, ansiPath.c_str(), report);
                });
  } catch (...) {
    return 0;
  }
}

VORBASK_EXPORT int32_t VORBASK_CALL VorbaskMemoryA(VorbaskHandle* handle, const void* data,
                                                   int32_t length, VorbaskScanCallbackA callback,
                                                   uintptr_t user) {
  if (handle == nullptr || data == nullptr || length <= 0) return 0;
  return Scan(handle, {callback, nullptr, user, 0},
              [&](ScanHandle* scan, vorbask::ReportContext* report) {
                vorbask::ScanHandleScanBuffer(scan, static_cast<const uint8_t*>(data),
                                              static_cast<uint32_t>(length), report);
              });
}

VORBASK_EXPORT int32_t VORBASK_CALL VorbaskMemoryW(VorbaskHandle* handle, const void* data,
                                                   int32_t length, VorbaskScanCallbackW callback,
                                                   uintptr_t user) {
  if (handle == nullptr || data == nullptr || length <= 0) return 0;
  return Scan(handle, {nullptr, callback, user, 0},
              [&](ScanHandle* scan, vorbask::ReportContext* report) {
                vorbask::ScanHandleScanBuffer(scan, static_cast<const uint8_t*>(data),
                                              static_cast<uint32_t>(length), report);
              });
}

}  // extern "C"
