#include "api/scan_handle.h"

namespace vorbask {

void ScanHandleClear(ScanHandle* handle) noexcept {
  SignatureLibraryFree(std::move(handle->library));
  handle->reportContext = nullptr;
}

bool ScanHandleLoad(ScanHandle* handle, const char* path) noexcept {
  ScanHandleClear(handle);
  if (path == nullptr) return false;
  handle->library = SignatureLibraryLoad(path);
  return handle->library != nullptr;
}

void ScanHandleFree(ScanHandle* handle) noexcept {
  ScanHandleClear(handle);
  delete handle;
}

}  // namespace vorbask
