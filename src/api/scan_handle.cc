#include "api/scan_handle.h"

#include <utility>

namespace vorbask {

void ScanHandleClear(ScanHandle* handle) noexcept {
  // The engine refers to the library, so it goes first.
  ScanEngineFree(handle->engine.release());
  SignatureLibraryFree(std::move(handle->library));
  handle->reportContext = nullptr;
  handle->wideNames = {};
}

bool ScanHandleBuild(ScanHandle* handle, SignatureLibraryPtr library) noexcept {
  handle->library = std::move(library);
  if (handle->library == nullptr) return false;
  handle->engine = ScanEngineCreate(handle->library.get());
  if (handle->engine == nullptr || !WideNameRoomReserve(&handle->wideNames, *handle->library)) {
    ScanHandleClear(handle);
    return false;
  }
  return true;
}

bool ScanHandleLoad(ScanHandle* handle, const char* path) noexcept {
  ScanHandleClear(handle);
  if (path == nullptr) return false;
  return ScanHandleBuild(handle, SignatureLibraryLoad(path));
}

void ScanHandleFree(ScanHandle* handle) noexcept {
  ScanHandleClear(handle);
  delete handle;
}

}  // namespace vorbask
