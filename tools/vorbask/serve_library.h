// The library that `vorbask serve` scans with, and the engines that run its
// scans.
//
// Reloading without a gap: the new library is loaded and prepared beside
// the one in use, then takes its place in one pointer swap. A scan holds
// the library it started on (a shared pointer, through its engine) until it
// ends, so scans running during a reload finish on the old library, which
// is freed when the last of them ends. A library that fails to load
// changes nothing.
//
// Scan slots: at most `slots` scans are open at once (their bodies being
// received or scanned); each takes an engine from a free list, made on the
// current library, and gives it back when done. An engine made on a
// library that has since been replaced is dropped instead of reused.
#ifndef VORBASK_TOOLS_SERVE_LIBRARY_H_
#define VORBASK_TOOLS_SERVE_LIBRARY_H_

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scanner/engine_handle.h"
#include "scanner/scan_library.h"

namespace vorbask::tool {

class ServedLibrary {
 public:
  ServedLibrary(std::string path, size_t slots) : path_(std::move(path)), slots_(slots) {}

  // Loads the library file (again): true when it took the place of the one
  // in use; false with the reason, the one in use kept. Reloads run one at
  // a time.
  bool Load(std::string* reason);

  // The library in use (null before the first Load).
  ScanLibraryPtr Current() const;
  const std::string& path() const { return path_; }

  // An engine on the current library for one scan; nullopt when every slot
  // is taken (*busy true) or memory runs out (*busy false).
  std::optional<EngineHandle> TakeEngine(bool* busy);
  // Gives back an engine that TakeEngine gave: frees its slot.
  void GiveBack(EngineHandle engine);
  // Frees a slot whose engine was lost (a pass that failed).
  void FreeSlot();

 private:
  const std::string path_;
  const size_t slots_;
  std::mutex reloading_;  // one Load at a time; held while loading
  mutable std::mutex lock_;
  ScanLibraryPtr current_;
  std::vector<EngineHandle> free_;
  size_t taken_ = 0;
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SERVE_LIBRARY_H_
