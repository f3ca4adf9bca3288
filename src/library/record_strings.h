// The bytes of the catalogue's strings (patterns, aux, names, code).
//
// A record does not own its strings: it holds where they start in its
// library's RecordStrings, a 32-bit offset, and their lengths. The strings
// of one record are placed together, one after another, each followed by
// its padding, so that a record needs one offset for all of them and finds
// its second string from where its first ends. The loader sizes the storage
// once and places every string of the file in one block, in file order;
// strings placed beyond the room reserved (as the rule compiler, tests and
// fuzzers build libraries, record by record) grow the block geometrically,
// so that placing n strings costs O(n). Offsets stay valid as the block
// grows; pointers into it do not, so they are taken once the library is
// complete. Under AddressSanitizer the strings of every record get a block
// of their own, and the offset numbers the block, so that a read past the
// end of a record's strings is caught as it would be with separate
// allocations.
#ifndef VORBASK_LIBRARY_RECORD_STRINGS_H_
#define VORBASK_LIBRARY_RECORD_STRINGS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace vorbask {

// A string of a record, as placed: its bytes, then `padding` zero bytes.
// An empty string takes no room, padding included.
struct PaddedString {
  std::span<const uint8_t> bytes;
  uint32_t padding = 0;
};

class RecordStrings {
 public:
  // Room for `bytes` more bytes (strings and their padding) in one block;
  // the strings placed next go there. Throws std::bad_alloc.
  void Reserve(size_t bytes);

  // Copies the strings of one record one after another and yields where the
  // first starts. Throws std::bad_alloc, also when the block would pass
  // 4 GiB.
  uint32_t Place(std::initializer_list<PaddedString> strings);

  // The bytes at an offset that Place yielded.
  const uint8_t* At(uint32_t offset) const noexcept {
#if defined(VORBASK_ADDRESS_SANITIZER)
    return blocks_[offset].get();
#else
    return block_.get() + offset;
#endif
  }

 private:
  // Room for at least `needed` bytes after the used part of the block, and
  // for `least` if the block can hold that much, or twice the block.
  void Grow(size_t needed, size_t least);

#if defined(VORBASK_ADDRESS_SANITIZER)
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
#else
  std::unique_ptr<uint8_t[]> block_;
  size_t used_ = 0;
  size_t capacity_ = 0;
#endif
};

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_RECORD_STRINGS_H_
