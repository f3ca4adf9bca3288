// The bytes of the catalogue's strings (patterns, aux, names, code) and the
// records' references to them.
//
// A record does not own its strings: it holds RecordBytes, a pointer into
// its library's RecordStrings. The loader sizes the storage once and places
// every string of the file in one block, so that a library of tens of
// thousands of records costs one allocation instead of one per string, and
// its strings lie in file order, next to each other. Strings placed beyond
// the room reserved (as the rule compiler, tests and fuzzers build
// libraries, string by string) share blocks of 64 KiB (a longer string gets
// a block of its own), so that placing n strings costs O(n). Under AddressSanitizer every string
// gets a block of its own whatever the room, so that a read past the end of one is caught as it
// would be with separate allocations.
#ifndef VORBASK_LIBRARY_RECORD_STRINGS_H_
#define VORBASK_LIBRARY_RECORD_STRINGS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vorbask {

// A record's string: a pointer into its library's RecordStrings, null for
// an empty string. Reads like the owning pointer it replaces.
class RecordBytes {
 public:
  RecordBytes() noexcept = default;
  RecordBytes(std::nullptr_t) noexcept {}  // NOLINT: reads as a null pointer
  explicit RecordBytes(const uint8_t* bytes) noexcept : bytes_(bytes) {}

  const uint8_t* get() const noexcept { return bytes_; }
  const uint8_t& operator[](size_t i) const noexcept { return bytes_[i]; }
  explicit operator bool() const noexcept { return bytes_ != nullptr; }
  friend bool operator==(const RecordBytes& a, std::nullptr_t) noexcept {
    return a.bytes_ == nullptr;
  }

 private:
  const uint8_t* bytes_ = nullptr;
};

class RecordStrings {
 public:
  // Room for `bytes` bytes in one block (strings and their padding); the
  // strings placed next go there. Throws std::bad_alloc.
  void Reserve(size_t bytes);

  // A copy of bytes followed by `padding` zero bytes; null when bytes is
  // empty. Throws std::bad_alloc.
  RecordBytes Place(std::span<const uint8_t> bytes, uint32_t padding);

 private:
  // A block of `bytes` bytes, where the next strings go.
  void NewBlock(size_t bytes);
  static RecordBytes Copy(uint8_t* place, std::span<const uint8_t> bytes, uint32_t padding);

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint8_t* free_ = nullptr;  // the unused part of the last reserved block
  size_t room_ = 0;
};

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_RECORD_STRINGS_H_
