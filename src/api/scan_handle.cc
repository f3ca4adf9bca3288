#include "api/scan_handle.h"

namespace vorbask {

void ScanHandleClear(ScanHandle* handle) noexcept {
  // The engine refers to the library, so it goes first.
  ScanEngineFree(handle->engine.release());
  SignatureLibraryFree(std::move(handle->library));
  handle->reportContext = nullptr;
}

bool ScanHandleLoad(ScanHandle* handle, const char* path) noexcept {
  ScanHandleClear(handle);
  if (path == nullptr) return false;
  handle->library = SignatureLibraryLoad(path);
  if (handle->library == nullptr) return false;
  handle->engine = ScanEngineCreate(handle->library.get());
  if (handle->engine == nullptr) {
    ScanHandleClear(handle);
    return false;
  }
  return true;
}

void ScanHandleFree(ScanHandle* handle) noexcept {
  ScanHandleClear(handle);
  delete handle;
}

}  // namespace vorbask
