// Naming the compression: a table of magic numbers (gzip's three bytes are
// followed by a flag byte whose reserved bits must be clear; lzma has none
// of its own, only a properties byte, usually 5D, and a dictionary size).
// Salvaging and checking gzip: zlib's inflate with automatic header
// detection over the whole input at once, the output taken a chunk at a
// time; after the end of one member the next one, if the bytes go on with
// another gzip header; any error ends the decoding with what was produced.
// zlib compares each member's trailer (CRC-32 and length of the data) with
// what it decoded, which libarchive's gzip filter does not.
#include "archive/stream_salvage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vorbask::archive {
namespace {

struct Magic {
  std::string_view bytes;
  std::string_view name;
};

constexpr Magic kMagics[] = {
    {{"BZh", 3}, "bzip2"},
    {{"\xFD"
      "7zXZ\x00",
      6},
     "xz"},
    {{"LZIP", 4}, "lzip"},
    {{"\x28\xB5\x2F\xFD", 4}, "zstd"},
    {{"\x04\x22\x4D\x18", 4}, "lz4"},
    {{"\x02\x21\x4C\x18", 4}, "lz4"},
    {{"begin ", 6}, "uu"},
    {{"begin-base64 ", 13}, "uu"},
    {{"\x5D\x00\x00", 3}, "lzma"},
    {{"\x1F\x9D", 2}, "compress"},
};

constexpr size_t kChunk = 64 * 1024;

bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

bool IsGzip(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 8 &&
         (bytes[3] & 0xE0) == 0;
}

std::optional<std::string_view> CompressionNamed(std::span<const uint8_t> bytes) {
  if (IsGzip(bytes)) return "gzip";
  for (const Magic& magic : kMagics) {
    if (StartsWith(bytes, magic.bytes)) return magic.name;
  }
  return std::nullopt;
}

bool IsCompress(std::span<const uint8_t> bytes) {
  if (bytes.size() < 3 || bytes[0] != 0x1F || bytes[1] != 0x9D) return false;
  // The flags: bits 5 and 6 reserved, the largest code size (9 to 16 bits)
  // in bits 0 to 4.
  const uint8_t flags = bytes[2];
  const unsigned maxBits = flags & 0x1F;
  return (flags & 0x60) == 0 && maxBits >= 9 && maxBits <= 16;
}

bool StartsWithStrongMagic(std::span<const uint8_t> bytes) {
  const std::optional<std::string_view> name = CompressionNamed(bytes);
  return name &&
         (*name == "gzip" || *name == "xz" || *name == "lzip" || *name == "zstd" || *name == "lz4");
}

bool StartsWithWeakMagicOnly(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x9D && !IsCompress(bytes);
}

namespace {

// Inflates the gzip members at the start of bytes, handing each piece of
// output to keep (which answers false to stop), until the data end or break.
// Returns what broke them, or nothing when every member decoded to its end
// and its trailer (the CRC-32 and length of its data) matched; zlib checks
// both. Bytes after the last member that do not start another are no part
// of the data.
template <typename Keep>
std::string InflateGzip(std::span<const uint8_t> bytes, Keep keep) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return "no memory to decode gzip data";
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size(), UINT32_MAX));
  std::string damage;
  uint8_t chunk[kChunk];
  for (;;) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int result = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - stream.avail_out;
    if (!keep(std::span<const uint8_t>(chunk, produced))) break;
    if (result == Z_STREAM_END) {
      const std::span<const uint8_t> rest{stream.next_in, stream.avail_in};
      if (!IsGzip(rest) || inflateReset(&stream) != Z_OK) break;
      continue;
    }
    if (result == Z_OK && produced > 0) continue;
    if (result == Z_DATA_ERROR && stream.msg != nullptr) {
      damage = std::string("gzip data: ") + stream.msg;
    } else {
      damage = stream.avail_in == 0 ? "truncated gzip data" : "damaged gzip data";
    }
    break;
  }
  inflateEnd(&stream);
  return damage;
}

}  // namespace

std::string SalvageGzip(std::span<const uint8_t> bytes, MemberBuffer* buffer) {
  return InflateGzip(
      bytes, [buffer](std::span<const uint8_t> piece) { return KeepDecoded(piece, buffer); });
}

bool GzipTrailerStates(std::span<const uint8_t> bytes, std::span<const uint8_t> decoded) {
  constexpr size_t kTrailerSize = 8;
  if (bytes.size() < kTrailerSize) return false;
  const std::span<const uint8_t> trailer = bytes.last(kTrailerSize);
  const auto little32 = [](std::span<const uint8_t> four) {
    return uint32_t{four[0]} | uint32_t{four[1]} << 8 | uint32_t{four[2]} << 16 |
           uint32_t{four[3]} << 24;
  };
  if (little32(trailer.subspan(4)) != static_cast<uint32_t>(decoded.size())) return false;
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a length of uInt: large outputs go in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t at = 0; at < decoded.size(); at += kPiece) {
    const size_t piece = std::min(kPiece, decoded.size() - at);
    crc = crc32(crc, decoded.data() + at, static_cast<uInt>(piece));
  }
  return little32(trailer.first(4)) == static_cast<uint32_t>(crc);
}

std::string GzipDamage(std::span<const uint8_t> bytes) {
  return InflateGzip(bytes, [](std::span<const uint8_t>) { return true; });
}

}  // namespace vorbask::archive
