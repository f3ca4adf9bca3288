// Salvaging compress (.Z) data: an LZW decoder that keeps what it decoded
// before the data end or break. The header (1F 9D, then a flags byte: the
// largest code size in bits 0 to 4, block mode in bit 7) is followed by codes
// of 9 bits and up, packed low bit first. Codes below 256 are bytes; each code
// after the first adds one entry to the table: the previous code's string plus
// the first byte of this one (a code equal to the next free entry is that
// string before it is added). Once the table outgrows the code size, codes
// get one bit longer, up to the largest size, where the table stays as it is.
// In block mode, code 256 clears the table; the writer then drops the rest of
// its current group of eight codes, so the reader skips to the next multiple
// of the code size in bytes, counted from where that code size began.
#include <algorithm>
#include <vector>

#include "archive/stream_salvage.h"

namespace vorbask::archive {
namespace {

constexpr unsigned kFirstBits = 9;
constexpr int kClear = 256;

// Codes read low bit first from the bytes after the header.
class CodeReader {
 public:
  explicit CodeReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The next code of `bits` bits; -1 at the end of the data.
  int Next(unsigned bits) {
    while (available_ < bits) {
      if (at_ == bytes_.size()) return -1;
      buffer_ |= static_cast<uint32_t>(bytes_[at_++]) << available_;
      available_ += 8;
      ++inSection_;
    }
    const int code = static_cast<int>(buffer_ & ((1u << bits) - 1));
    buffer_ >>= bits;
    available_ -= bits;
    return code;
  }

  // Skips to the end of the current group of codes of `bits` bits.
  void EndGroup(unsigned bits) {
    buffer_ = 0;
    available_ = 0;
    const size_t skip = (bits - inSection_ % bits) % bits;
    at_ = std::min(bytes_.size(), at_ + skip);
    inSection_ = 0;
  }

  // A new code size begins.
  void NewSection() { inSection_ = 0; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  uint32_t buffer_ = 0;
  unsigned available_ = 0;
  size_t inSection_ = 0;  // bytes read since the current code size began
};

}  // namespace

size_t SalvageCompress(std::span<const uint8_t> bytes, MemberBuffer* buffer) {
  if (!IsCompress(bytes)) return buffer->size();
  const unsigned maxBits = bytes[2] & 0x1F;
  const bool blockMode = (bytes[2] & 0x80) != 0;
  const int tableSize = 1 << maxBits;
  const int firstFree = blockMode ? kClear + 1 : kClear;
  std::vector<uint16_t> prefix(static_cast<size_t>(tableSize));
  std::vector<uint8_t> suffix(static_cast<size_t>(tableSize));
  std::vector<uint8_t> string;  // one code's bytes, last byte first
  CodeReader codes(bytes.subspan(3));
  unsigned bits = kFirstBits;
  int freeEntry = firstFree;
  int previous = -1;
  uint8_t firstByte = 0;
  for (;;) {
    const int code = codes.Next(bits);
    if (code < 0) break;
    if (blockMode && code == kClear) {
      codes.EndGroup(bits);
      bits = kFirstBits;
      freeEntry = firstFree;
      previous = -1;
      continue;
    }
    if (code > freeEntry || (code == freeEntry && previous < 0)) break;  // damaged
    string.clear();
    int at = code;
    if (code == freeEntry) {
      string.push_back(firstByte);
      at = previous;
    }
    while (at >= 256) {
      string.push_back(suffix[static_cast<size_t>(at)]);
      at = prefix[static_cast<size_t>(at)];
    }
    firstByte = static_cast<uint8_t>(at);
    string.push_back(firstByte);
    const size_t kept = std::min(string.size(), buffer->limit() - buffer->size());
    if (kept == 0 || !buffer->Reserve(buffer->size() + kept)) break;
    std::reverse(string.begin(), string.end());
    buffer->Append({string.data(), kept});
    if (kept < string.size()) break;
    if (freeEntry < tableSize && previous >= 0) {
      prefix[static_cast<size_t>(freeEntry)] = static_cast<uint16_t>(previous);
      suffix[static_cast<size_t>(freeEntry)] = firstByte;
      ++freeEntry;
    }
    if (freeEntry > (1 << bits) - 1 && bits < maxBits) {
      ++bits;
      codes.NewSection();
    }
    previous = code;
  }
  return buffer->size();
}

}  // namespace vorbask::archive
