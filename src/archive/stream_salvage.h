// Compressed data that a decoder gave up on: which compression its first
// bytes name, and the data decodable before the damage, one layer at a time.
// libarchive's filters deliver their output a block (64 KiB or more) at a
// time and drop the block being filled when the input ends or breaks, and
// when that happens while the bytes are first opened they deliver nothing at
// all; so damaged data is decoded again here, one layer at a time, with the
// compression's own library (an LZW decoder and a uudecoder of our own for
// compress and uuencode), as far as it goes.
#ifndef VORBASK_ARCHIVE_STREAM_SALVAGE_H_
#define VORBASK_ARCHIVE_STREAM_SALVAGE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// Whether bytes start with a magic number of compressed data long enough
// (four bytes or more, or gzip's three and a valid flags byte) that only
// compressed data starts with it: gzip, xz, lzip, zstd, lz4.
bool StartsWithStrongMagic(std::span<const uint8_t> bytes);

// Whether bytes start as gzip data.
bool IsGzip(std::span<const uint8_t> bytes);

// Whether bytes start with compress's magic number and a valid header.
bool IsCompress(std::span<const uint8_t> bytes);

// Decodes the one layer of compressed data that starts bytes (the
// compression that its first bytes name) into *buffer (empty on entry) as
// far as it goes, or until the buffer is full (layer_salvage.cc). Returns
// why the data ended early (cut short, damaged, a check that fails), empty
// when it decoded whole or filled the buffer; nullopt when no decoder here
// knows the compression.
std::optional<std::string> DecodeLayer(std::span<const uint8_t> bytes, MemberBuffer* buffer);

// Why the layers of the stack of filters (outermost first) that starts
// bytes are damaged, as far as libarchive's decoders do not check them:
// gzip's trailers and uuencode's end line. The layers above such a one are
// decoded again, each into at most limit bytes. Empty when they are whole
// (or when a layer above is too large to check).
// wholeOutput, when given, is what libarchive's decoders made of every byte
// of bytes: when the stack is one gzip stream and bytes end with a trailer
// that states the CRC-32 and the length of all of it, no layer is decoded
// again (all input went through the decoder, and all it gave is searched).
std::string UncheckedDamage(std::span<const uint8_t> bytes, std::span<const std::string> filters,
                            std::optional<std::span<const uint8_t>> wholeOutput, size_t limit);

// Whether bytes end with a gzip trailer that states decoded's CRC-32 and its
// length (modulo 2^32).
bool GzipTrailerStates(std::span<const uint8_t> bytes, std::span<const uint8_t> decoded);

// Why the gzip members at the start of bytes are damaged: one cut short or
// undecodable, or whose trailer (CRC-32 and length) does not match its
// data; empty when they are whole.
std::string GzipDamage(std::span<const uint8_t> bytes);

// The decoders of DecodeLayer that are not in layer_salvage.cc, with its
// return value: gzip members (those at the start of bytes, in turn), and
// uuencoded text (uudecode_salvage.cc).
std::string SalvageGzip(std::span<const uint8_t> bytes, MemberBuffer* buffer);
std::string UudecodeLayer(std::span<const uint8_t> bytes, MemberBuffer* buffer);

// compress data (compress_salvage.cc), which has no end mark: decoded until
// the bytes end or break; returns how many bytes the buffer holds.
// libarchive's decoder fails on any bytes after the stream and then drops
// what it decoded.
size_t SalvageCompress(std::span<const uint8_t> bytes, MemberBuffer* buffer);

// Appends piece to buffer, as much as the buffer's limit lets in; false
// when not all of it fitted (or no memory could be had).
bool KeepDecoded(std::span<const uint8_t> piece, MemberBuffer* buffer);

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_STREAM_SALVAGE_H_
