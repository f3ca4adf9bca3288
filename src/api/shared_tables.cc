// The registry of shared tables: one list of the copies made, each with the
// library file's bytes it was made from, under one lock.
//
// The list holds weak references, so a copy goes with its last handle; the
// entries of copies gone are dropped at the next look-up. A copy is built
// under the lock: threads that create handles of one library at the same
// time wait for the first to build it and then share it, instead of each
// building its own. Building a copy of another library meanwhile waits too,
// which only delays the creation of a handle.
#include "api/shared_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vorbask {
namespace {

// The library file's bytes and the tables made from them.
struct SharedCopy {
  LibraryFileImage image;
  ScanTablesPtr tables;
};

struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<const SharedCopy>> copies;  // under mutex
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

bool SameBytes(const LibraryFileImage& a, const LibraryFileImage& b) {
  return a.size == b.size && std::memcmp(a.bytes.get(), b.bytes.get(), a.size) == 0;
}

// The live copy made from image's bytes, or null; drops the entries of
// copies gone. Under the registry's lock.
std::shared_ptr<const SharedCopy> FindLiveCopy(Registry& registry, const LibraryFileImage& image) {
  std::erase_if(registry.copies,
                [](const std::weak_ptr<const SharedCopy>& copy) { return copy.expired(); });
  for (const std::weak_ptr<const SharedCopy>& entry : registry.copies) {
    std::shared_ptr<const SharedCopy> copy = entry.lock();
    if (copy != nullptr && SameBytes(copy->image, image)) return copy;
  }
  return nullptr;
}

// A new copy made from image, which it takes; null when the bytes are not a
// library or memory runs out.
std::shared_ptr<const SharedCopy> BuildCopy(LibraryFileImage image) {
  ScanTablesPtr tables = ScanTablesCreate(SignatureLibraryUnpack(image.bytes.get(), image.size));
  if (tables == nullptr) return nullptr;
  return std::make_shared<const SharedCopy>(SharedCopy{std::move(image), std::move(tables)});
}

}  // namespace

ScanTablesPtr SharedTablesAcquire(const char* path) noexcept {
  try {
    LibraryFileImage image = SignatureLibraryReadFile(path);
    if (image.bytes == nullptr) return nullptr;
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    std::shared_ptr<const SharedCopy> copy = FindLiveCopy(registry, image);
    if (copy == nullptr) {
      // Room first, so that once the copy is built it is always listed.
      registry.copies.reserve(registry.copies.size() + 1);
      copy = BuildCopy(std::move(image));
      if (copy == nullptr) return nullptr;
      registry.copies.push_back(copy);
    }
    // The handle's reference keeps the whole copy, its bytes included.
    return ScanTablesPtr(copy, copy->tables.get());
  } catch (...) {  // memory, or a lock the system refused
    return nullptr;
  }
}

}  // namespace vorbask
