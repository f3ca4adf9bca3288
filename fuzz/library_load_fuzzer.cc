// The whole road from a library file to detections, through the exports: the
// fuzzer's container (library_input.h) is encrypted into a library file,
// which a handle is created from (envelope, decryption, checks, catalogue,
// engine), and the buffers are scanned from memory and from a file. Whatever
// the bytes, creation must succeed exactly when the container parses, and
// every scan must report as many detections as it returns, with levels 1 or
// 2, the same through every scanning export.
//
// Options of byte 0 beyond kRepairCrcs: kDamageEnvelope spoils the byte of
// the envelope's signature given by the high four bits; kWidePath creates the
// handle through the UTF-16 export.
#include <unistd.h>

#if defined(_WIN32)
#include <windows.h>  // VorbaskSystemTime is its SYSTEMTIME
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "library/signature_library.h"
#include "library/writer.h"
#include "library_input.h"
#include "vorbask.h"

namespace {

using vorbask::Bytes;

constexpr uint8_t kDamageEnvelope = 0x02;
constexpr uint8_t kWidePath = 0x04;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Files of this process (fuzzing jobs run side by side in one folder).
class ScratchFiles {
 public:
  ScratchFiles() {
    const std::string stem = "/tmp/vorbask-load-fuzz-" + std::to_string(getpid());
    library_ = stem + ".vlb";
    scanned_ = stem + ".bin";
  }
  ~ScratchFiles() {
    std::remove(library_.c_str());
    std::remove(scanned_.c_str());
  }
  const std::string& library() const { return library_; }
  const std::string& scanned() const { return scanned_; }

 private:
  std::string library_;
  std::string scanned_;
};

const ScratchFiles& Files() {
  static const ScratchFiles files;
  return files;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Require(file != nullptr);
  Require(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  Require(std::fclose(file) == 0);
}

using Detections = std::vector<std::pair<int32_t, std::string>>;

void VORBASK_CALL RecordA(int32_t level, const char* name, uintptr_t user) {
  reinterpret_cast<Detections*>(user)->emplace_back(level, name != nullptr ? name : "");
}

void VORBASK_CALL RecordW(int32_t level, const VorbaskWideChar* name, uintptr_t user) {
  std::string low;
  for (; *name != 0; ++name) low.push_back(static_cast<char>(*name));
  reinterpret_cast<Detections*>(user)->emplace_back(level, std::move(low));
}

uintptr_t User(Detections& detections) { return reinterpret_cast<uintptr_t>(&detections); }

// The levels of a scan's detections, checked against its result.
std::vector<int32_t> Levels(int32_t count, const Detections& detections) {
  Require(count == static_cast<int32_t>(detections.size()));
  std::vector<int32_t> levels;
  for (const auto& [level, name] : detections) {
    Require(level == 1 || level == 2);
    levels.push_back(level);
  }
  return levels;
}

void CheckScans(VorbaskHandle* handle, const Bytes& buffer) {
  const auto length = static_cast<int32_t>(buffer.size());
  Detections memoryA, memoryW, fileA;
  const auto levels =
      Levels(VorbaskMemoryA(handle, buffer.data(), length, RecordA, User(memoryA)), memoryA);
  Require(Levels(VorbaskMemoryW(handle, buffer.data(), length, RecordW, User(memoryW)), memoryW) ==
          levels);
  WriteFile(Files().scanned(), buffer);
  Require(VorbaskFileA(handle, Files().scanned().c_str(), RecordA, User(fileA)) ==
          static_cast<int32_t>(memoryA.size()));
  Require(fileA == memoryA);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const auto input = vorbask::fuzz::ReadLibraryInput(data, size);
  if (!input) return 0;
  const bool parses =
      vorbask::SignatureLibraryParse(input->container.data(),
                                     static_cast<uint32_t>(input->container.size())) != nullptr;
  Bytes file = vorbask::PackLibrary(input->container);
  const bool damaged = (input->options & kDamageEnvelope) != 0;
  if (damaged) file[input->options >> 4] ^= 0x5A;
  WriteFile(Files().library(), file);

  VorbaskHandle* handle = nullptr;
  if ((input->options & kWidePath) != 0) {
    const std::u16string wide(Files().library().begin(), Files().library().end());
    handle = VorbaskNewW(reinterpret_cast<const VorbaskWideChar*>(wide.c_str()));
  } else {
    handle = VorbaskNewA(Files().library().c_str());
  }
  // A container of 0 bytes makes a file of the envelope alone, too short to
  // load; it does not parse either.
  Require((handle != nullptr) == (parses && !damaged));
  if (handle == nullptr) return 0;
  VorbaskSystemTime date;
  Require(VorbaskGetLibDate(handle, &date) == 1);
  for (const Bytes& buffer : input->buffers) CheckScans(handle, buffer);
  VorbaskDelete(handle);
  return 0;
}
