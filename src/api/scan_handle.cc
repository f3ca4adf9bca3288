#include "api/scan_handle.h"

#include <utility>

#include "api/shared_tables.h"

namespace vorbask {
namespace {

// Builds the engine over tables (and the room for its rule names) into a
// handle that holds nothing yet; false, with every field null, on failure.
bool BuildOver(ScanHandle* handle, ScanTablesPtr tables) noexcept {
  if (tables == nullptr) return false;
  handle->engine = ScanEngineCreate(std::move(tables));
  if (handle->engine == nullptr) return false;
  handle->library = handle->engine->library;
  if (!WideNameRoomReserve(&handle->wideNames, *handle->library)) {
    ScanHandleClear(handle);
    return false;
  }
  return true;
}

}  // namespace

void ScanHandleClear(ScanHandle* handle) noexcept {
  handle->library = nullptr;
  // The last handle of a library releases its tables with it.
  ScanEngineFree(handle->engine.release());
  handle->wideNames = {};
}

bool ScanHandleBuild(ScanHandle* handle, SignatureLibraryPtr library) noexcept {
  return BuildOver(handle, ScanTablesCreate(std::move(library)));
}

bool ScanHandleLoad(ScanHandle* handle, const char* path) noexcept {
  ScanHandleClear(handle);
  if (path == nullptr) return false;
  return BuildOver(handle, SharedTablesAcquire(path));
}

void ScanHandleFree(ScanHandle* handle) noexcept {
  ScanHandleClear(handle);
  delete handle;
}

}  // namespace vorbask
