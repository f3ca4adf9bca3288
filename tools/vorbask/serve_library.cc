#include "tools/vorbask/serve_library.h"

#include "base/assertion.h"

namespace vorbask::tool {

bool ServedLibrary::Load(std::string* reason) {
  const std::lock_guard<std::mutex> oneAtATime(reloading_);
  // Loaded beside the one in use, outside the lock that scans take.
  ScanLibraryPtr loaded = LoadScanLibrary(path_, true, reason);
  if (loaded == nullptr) return false;
  std::vector<EngineHandle> stale;
  {
    const std::lock_guard<std::mutex> held(lock_);
    current_.swap(loaded);
    stale.swap(free_);
  }
  // The old library and its idle engines are freed here, outside the lock;
  // scans still running keep it until they end.
  return true;
}

ScanLibraryPtr ServedLibrary::Current() const {
  const std::lock_guard<std::mutex> held(lock_);
  return current_;
}

std::optional<EngineHandle> ServedLibrary::TakeEngine(bool* busy) {
  ScanLibraryPtr library;
  {
    const std::lock_guard<std::mutex> held(lock_);
    *busy = taken_ == slots_;
    if (*busy) return std::nullopt;
    ++taken_;
    if (!free_.empty()) {
      EngineHandle engine = std::move(free_.back());
      free_.pop_back();
      return engine;
    }
    library = current_;
  }
  std::optional<EngineHandle> made = EngineHandle::Create(std::move(library));
  if (!made) FreeSlot();
  return made;
}

void ServedLibrary::GiveBack(EngineHandle engine) {
  const std::lock_guard<std::mutex> held(lock_);
  VORBASK_ASSERT(taken_ > 0);
  --taken_;
  if (engine.sharedLibrary() == current_) free_.push_back(std::move(engine));
}

void ServedLibrary::FreeSlot() {
  const std::lock_guard<std::mutex> held(lock_);
  VORBASK_ASSERT(taken_ > 0);
  --taken_;
}

}  // namespace vorbask::tool
