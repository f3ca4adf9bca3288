// Compressed data that a decoder gave up on: which compression its first
// bytes name, and, for gzip and compress, the data decodable before the
// damage.
// libarchive's filters deliver their output a block (64 KiB or more) at a
// time and drop the block being filled when the input ends or breaks, and
// when that happens while the bytes are first opened they deliver nothing at
// all; so a truncated gzip file is decoded again here, with zlib, as far as
// it goes, and a compress file with an LZW decoder of its own.
#ifndef VORBASK_ARCHIVE_STREAM_SALVAGE_H_
#define VORBASK_ARCHIVE_STREAM_SALVAGE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "archive/member_buffer.h"

namespace vorbask::archive {

// The compression whose magic number starts bytes ("gzip", "xz"...);
// nullopt when none does that this table knows.
std::optional<std::string_view> CompressionNamed(std::span<const uint8_t> bytes);

// Whether bytes start with a magic number of compressed data so short (two
// bytes: compress's 1F 9D) that ordinary files start with it by chance, and
// the header that it opens is not valid: such bytes are no compressed data.
// (After a valid header, compress's flags byte, the data is damaged.)
bool StartsWithWeakMagicOnly(std::span<const uint8_t> bytes);

// Whether bytes start as gzip data.
bool IsGzip(std::span<const uint8_t> bytes);

// Whether bytes start with compress's magic number and a valid header.
bool IsCompress(std::span<const uint8_t> bytes);

// Decodes the gzip members at the start of bytes into *buffer (empty on
// entry) until the data end or break or the buffer is full; returns how
// many bytes it holds then.
size_t SalvageGzip(std::span<const uint8_t> bytes, MemberBuffer* buffer);

// The same for compress data (compress_salvage.cc): libarchive's decoder
// fails on any bytes after the stream and then drops what it decoded.
size_t SalvageCompress(std::span<const uint8_t> bytes, MemberBuffer* buffer);

// SalvageGzip or SalvageCompress, as the first bytes say; nothing for other
// compressions.
size_t SalvageStream(std::span<const uint8_t> bytes, MemberBuffer* buffer);

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_STREAM_SALVAGE_H_
