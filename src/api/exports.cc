// The module's exported functions. Each is a thin wrapper that checks its
// arguments, calls the internal operation and makes sure that no exception
// leaves the module: at this boundary failure is a null handle, a 0 count or
// a 0 boolean.
#include <cstring>
#include <new>
#include <string>

#include "api/module_directory.h"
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

// Scanning arrives with the scan engine; until then no handle can scan.
VORBASK_EXPORT int32_t VORBASK_CALL VorbaskFileA(VorbaskHandle*, const char*, VorbaskScanCallbackA,
                                                 uintptr_t) {
  return 0;
}
VORBASK_EXPORT int32_t VORBASK_CALL VorbaskFileW(VorbaskHandle*, const VorbaskWideChar*,
                                                 VorbaskScanCallbackW, uintptr_t) {
  return 0;
}
VORBASK_EXPORT int32_t VORBASK_CALL VorbaskMemoryA(VorbaskHandle*, const void*, int32_t,
                                                   VorbaskScanCallbackA, uintptr_t) {
  return 0;
}
VORBASK_EXPORT int32_t VORBASK_CALL VorbaskMemoryW(VorbaskHandle*, const void*, int32_t,
                                                   VorbaskScanCallbackW, uintptr_t) {
  return 0;
}

}  // extern "C"
