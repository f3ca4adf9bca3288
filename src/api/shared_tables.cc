// The registry of shared tables: one list of the copies made, each with the
// size and SHA-256 digest of the library file's bytes it was made from,
// under one lock. The digest stands for the bytes (two files with one digest
// are not known to exist) so that a copy need not keep the file.
//
// A handle made while a copy lives, the usual case (a host opens one handle
// per worker), reads the file through a small buffer and digests it as it
// goes, when its size is that of a live copy; only when no live copy has
// that key is the file read whole, each piece of it digested again (the file
// may have changed in between) and decrypted as it arrives, and the copy
// found or built from that image. The bytes a copy is made
// from are always the bytes of its key, and a later handle neither allocates nor touches memory of
// the file's size.
//
// The list holds weak references, so a copy goes with its last handle; the
// entries of copies gone are dropped at the next look-up. A copy is built
// under the lock: threads that create handles of one library at the same
// time wait for the first to build it and then share it, instead of each
// building its own. Building a copy of another library meanwhile waits too,
// which only delays the creation of a handle.
#include "api/shared_tables.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "library/sha256.h"
#include "platform/file_image.h"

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

// A new copy made from image (decrypted as it was read), which it releases
// once parsed (before the tables are built, which may reuse its memory);
// null when the bytes are not a library or memory runs out.
std::shared_ptr<const SharedCopy> BuildCopy(LibraryFileImage& image, const FileKey& key) {
  SignatureLibraryPtr library = SignatureLibraryParseDecrypted(image.bytes.get(), image.size);
  image = {};
  ScanTablesPtr tables = ScanTablesCreate(std::move(library));
  if (tables == nullptr) return nullptr;
  return std::make_shared<const SharedCopy>(SharedCopy{key, std::move(tables)});
}

// The sizes of the live copies' files. Under the registry's lock.
std::vector<uint32_t> LiveSizes(const Registry& registry) {
  std::vector<uint32_t> sizes;
  for (const std::weak_ptr<const SharedCopy>& entry : registry.copies) {
    const std::shared_ptr<const SharedCopy> copy = entry.lock();
    if (copy != nullptr) sizes.push_back(copy->key.size);
  }
  return sizes;
}

// Room for one piece of a file read in pieces: small enough to stay in the
// processor's cache.
constexpr size_t kPiece = 64 * 1024;

// The key of the file's size bytes, read from its start in pieces; none
// when it does not hold exactly that many.
std::optional<FileKey> StreamedKey(std::FILE* file, uint32_t size) {
  const std::unique_ptr<uint8_t[]> piece = std::make_unique_for_overwrite<uint8_t[]>(kPiece);
  Sha256Stream digest;
  uint64_t read = 0;
  for (;;) {
    const size_t got = std::fread(piece.get(), 1, kPiece, file);
    read += got;
    if (read > size) return std::nullopt;
    digest.Add(piece.get(), got);
    if (got < kPiece) break;
  }
  if (std::ferror(file) != 0 || read != size) return std::nullopt;
  return FileKey{size, digest.Finish()};
}

// What a look at the file through a small buffer found.
struct FileLook {
  std::shared_ptr<const SharedCopy> copy;  // the live copy of its bytes, if any
  bool unmeasurable = false;               // its size cannot be measured: no library comes from it
};

// The live copy made from the bytes the file at path holds now, found
// without reading it whole. Read only when its size is that of a live copy;
// a file that cannot be measured (a pipe) is refused here, as the whole read
// would, rather than opened a second time.
FileLook LookAtFile(Registry& registry, const char* path) {
  std::vector<uint32_t> sizes;
  {
    const std::lock_guard<std::mutex> lock(registry.mutex);
    sizes = LiveSizes(registry);
  }
  if (sizes.empty()) return {};
  const platform::FilePtr file(std::fopen(path, "rb"));
  if (file == nullptr) return {};
  const int64_t measured = platform::MeasureFile(file.get());
  if (measured < 0) return {.copy = nullptr, .unmeasurable = true};
  if (std::find(sizes.begin(), sizes.end(), measured) == sizes.end()) return {};
  const std::optional<FileKey> key = StreamedKey(file.get(), static_cast<uint32_t>(measured));
  if (!key) return {};
  const std::lock_guard<std::mutex> lock(registry.mutex);
  return {.copy = FindLiveCopy(registry, *key)};
}

// The live copy made from the file's bytes as read whole now, or a new one
// built from them; null when they are not a library or memory runs out.
std::shared_ptr<const SharedCopy> FindOrBuildCopy(Registry& registry, const char* path) {
  Sha256Digest digest{};
  LibraryFileImage image = SignatureLibraryReadDecrypted(path, &digest);
  if (image.bytes == nullptr) return nullptr;
  const FileKey key{image.size, digest};
  const std::lock_guard<std::mutex> lock(registry.mutex);
  std::shared_ptr<const SharedCopy> copy = FindLiveCopy(registry, key);
  if (copy != nullptr) return copy;
  // Room first, so that once the copy is built it is always listed.
  registry.copies.reserve(registry.copies.size() + 1);
  copy = BuildCopy(image, key);
  if (copy != nullptr) registry.copies.push_back(copy);
  return copy;
}

}  // namespace

ScanTablesPtr SharedTablesAcquire(const char* path) noexcept {
  if (path == nullptr) return nullptr;
  try {
    Registry& registry = TheRegistry();
    const FileLook look = LookAtFile(registry, path);
    if (look.unmeasurable) return nullptr;
    std::shared_ptr<const SharedCopy> copy = look.copy;
    if (copy == nullptr) copy = FindOrBuildCopy(registry, path);
    if (copy == nullptr) return nullptr;
    // The handle's reference keeps the whole copy.
    return ScanTablesPtr(copy, copy->tables.get());
  } catch (...) {  // memory, or a lock the system refused
    return nullptr;
  }
}

}  // namespace vorbask
