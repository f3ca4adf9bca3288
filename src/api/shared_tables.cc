// The registry of shared tables: one list of the copies made, each with the
// size and SHA-256 digest of the library file's bytes it was made from,
// under one lock. The digest stands for the bytes (two files with one digest
// are not known to exist) so that a copy need not keep the file.
//
// The list holds weak references, so a copy goes with its last handle; the
// entries of copies gone are dropped at the next look-up. A copy is built
// under the lock: threads that create handles of one library at the same
// time wait for the first to build it and then share it, instead of each
// building its own. Building a copy of another library meanwhile waits too,
// which only delays the creation of a handle.
#include "api/shared_tables.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "library/sha256.h"

namespace vorbask {
namespace {

// What tells library files apart.
struct FileKey {
  uint32_t size = 0;
  Sha256Digest digest{};

  bool operator==(const FileKey&) const = default;
};

// A library file's key and the tables made from its bytes.
struct SharedCopy {
  FileKey key;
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

// The live copy made from the bytes with this key, or null; drops the
// entries of copies gone. Under the registry's lock.
std::shared_ptr<const SharedCopy> FindLiveCopy(Registry& registry, const FileKey& key) {
  std::erase_if(registry.copies,
                [](const std::weak_ptr<const SharedCopy>& copy) { return copy.expired(); });
  for (const std::weak_ptr<const SharedCopy>& entry : registry.copies) {
    std::shared_ptr<const SharedCopy> copy = entry.lock();
    if (copy != nullptr && copy->key == key) return copy;
  }
  return nullptr;
}

// A new copy made from image; null when the bytes are not a library or
// memory runs out.
std::shared_ptr<const SharedCopy> BuildCopy(const LibraryFileImage& image, const FileKey& key) {
  ScanTablesPtr tables = ScanTablesCreate(SignatureLibraryUnpack(image.bytes.get(), image.size));
  if (tables == nullptr) return nullptr;
  return std::make_shared<const SharedCopy>(SharedCopy{key, std::move(tables)});
}

}  // namespace

ScanTablesPtr SharedTablesAcquire(const char* path) noexcept {
  try {
    const LibraryFileImage image = SignatureLibraryReadFile(path);
    if (image.bytes == nullptr) return nullptr;
    const FileKey key{image.size, Sha256(image.bytes.get(), image.size)};
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    std::shared_ptr<const SharedCopy> copy = FindLiveCopy(registry, key);
    if (copy == nullptr) {
      // Room first, so that once the copy is built it is always listed.
      registry.copies.reserve(registry.copies.size() + 1);
      copy = BuildCopy(image, key);
      if (copy == nullptr) return nullptr;
      registry.copies.push_back(copy);
    }
    // The handle's reference keeps the whole copy.
    return ScanTablesPtr(copy, copy->tables.get());
  } catch (...) {  // memory, or a lock the system refused
    return nullptr;
  }
}

}  // namespace vorbask
