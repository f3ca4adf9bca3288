// Decoding one layer of compressed data as far as it goes, with each
// compression's own library (libbz2, liblzma, libzstd, liblz4) or, for
// uuencode, a decoder of a few lines. Each decoder is fed the whole input at
// once and its output is taken a chunk at a time into the buffer; streams
// that follow one another (bzip2, xz, lzip and zstd allow several in a row,
// lz4 frames too) are decoded in turn. Any error, or input that ends before a
// stream does, ends the decoding with what was produced, and names the
// damage. These decoders check what their formats carry (bzip2's block and
// stream CRCs, xz's and lzip's checks, zstd's and lz4's optional ones).
#include <bzlib.h>
#include <lz4.h>
#include <lz4frame.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/stream_salvage.h"

namespace vorbask::archive {
namespace {

constexpr size_t kChunk = 64 * 1024;
// What liblzma may allocate for one stream: larger dictionaries than any
// writer uses by default are refused rather than allocated.
constexpr uint64_t kLzmaMemoryLimit = uint64_t{1} << 30;

bool StartsWith(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

std::string Bzip2Layer(std::span<const uint8_t> bytes, MemberBuffer* buffer) {
  std::vector<uint8_t> chunk(kChunk);
  while (true) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return "no memory to decode bzip2 data";
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    stream.avail_in = static_cast<unsigned>(std::min<size_t>(bytes.size(), UINT32_MAX));
    int result = BZ_OK;
    bool room = true;
    while (result == BZ_OK && room) {
      stream.next_out = reinterpret_cast<char*>(chunk.data());
      stream.avail_out = kChunk;
      result = BZ2_bzDecompress(&stream);
      const size_t produced = kChunk - stream.avail_out;
      room = KeepDecoded({chunk.data(), produced}, buffer);
      if (result == BZ_OK && produced == 0 && stream.avail_in == 0) break;
    }
    const size_t used = bytes.size() - stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    if (!room) return {};
    if (result != BZ_STREAM_END) {
      return result == BZ_OK ? "truncated bzip2 data" : "damaged bzip2 data";
    }
    bytes = bytes.subspan(used);
    if (!StartsWith(bytes, "BZh")) return {};
  }
}

std::string LzmaLayer(std::span<const uint8_t> bytes, MemberBuffer* buffer) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_auto_decoder(&stream, kLzmaMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) {
    return "no memory to decode xz, lzma or lzip data";
  }
  stream.next_in = bytes.data();
  stream.avail_in = bytes.size();
  std::vector<uint8_t> chunk(kChunk);
  lzma_ret result = LZMA_OK;
  lzma_action action = LZMA_RUN;
  bool room = true;
  while (result == LZMA_OK && room) {
    stream.next_out = chunk.data();
    stream.avail_out = kChunk;
    // With the input all given, the decoder is told so, and says whether the
    // last stream ended there.
    if (stream.avail_in == 0) action = LZMA_FINISH;
    result = lzma_code(&stream, action);
    room = KeepDecoded({chunk.data(), kChunk - stream.avail_out}, buffer);
  }
  lzma_end(&stream);
  if (!room || result == LZMA_STREAM_END) return {};
  switch (result) {
    case LZMA_BUF_ERROR:
      return "truncated xz, lzma or lzip data";
    case LZMA_MEMLIMIT_ERROR:
    case LZMA_MEM_ERROR:
      return "xz, lzma or lzip data that needs too much memory to decode";
    case LZMA_DATA_ERROR:
      return "damaged xz, lzma or lzip data";
    default:
      return "xz, lzma or lzip data that cannot be decoded";
  }
}

std::string ZstdLayer(std::span<const uint8_t> bytes, MemberBuffer* buffer) {
  const std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> stream(ZSTD_createDStream(),
                                                                        ZSTD_freeDStream);
  if (!stream || ZSTD_isError(ZSTD_initDStream(stream.get()))) return "no memory to decode zstd";
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  std::vector<uint8_t> chunk(kChunk);
  size_t hint = 1;  // 0 once a frame has ended
  while (true) {
    ZSTD_outBuffer out{chunk.data(), kChunk, 0};
    hint = ZSTD_decompressStream(stream.get(), &out, &in);
    if (ZSTD_isError(hint)) return std::string("zstd data: ") + ZSTD_getErrorName(hint);
    if (!KeepDecoded({chunk.data(), out.pos}, buffer)) return {};
    // Done when the input is used up and nothing more is held back.
    if (in.pos == in.size && out.pos < out.size) break;
  }
  return hint == 0 ? std::string() : "truncated zstd data";
}

// A legacy lz4 stream: the magic number, then blocks of up to 8 MiB of
// output, each its compressed size (4 bytes, little-endian) and its data,
// until the input ends or another stream's magic number comes.
std::string Lz4LegacyLayer(std::span<const uint8_t> bytes, MemberBuffer* buffer) {
  constexpr int kBlockOutput = 8 << 20;
  constexpr auto kLargestBlock = static_cast<uint32_t>(LZ4_COMPRESSBOUND(kBlockOutput));
  std::vector<char> block(kBlockOutput);
  bytes = bytes.subspan(4);
  while (bytes.size() >= 4) {
    const uint32_t size = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                          uint32_t{bytes[3]} << 24;
    if (size == 0x184C2102 || size == 0x184D2204) return {};  // the next stream
    if (size > kLargestBlock || size > bytes.size() - 4) {
      return "truncated lz4 data";
    }
    const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(bytes.data() + 4),
                                            block.data(), static_cast<int>(size), kBlockOutput);
    if (decoded < 0) return "damaged lz4 data";
    if (!KeepDecoded({reinterpret_cast<const uint8_t*>(block.data()), size_t(decoded)}, buffer)) {
      return {};
    }
    bytes = bytes.subspan(4 + size);
  }
  return bytes.empty() ? std::string() : "truncated lz4 data";
}

std::string Lz4Layer(std::span<const uint8_t> bytes, MemberBuffer* buffer) {
  if (StartsWith(bytes, "\x02\x21\x4C\x18")) return Lz4LegacyLayer(bytes, buffer);
  LZ4F_dctx* context = nullptr;
  if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION))) {
    return "no memory to decode lz4 data";
  }
  const std::unique_ptr<LZ4F_dctx, size_t (*)(LZ4F_dctx*)> owned(context,
                                                                 LZ4F_freeDecompressionContext);
  std::vector<uint8_t> chunk(kChunk);
  size_t hint = 1;  // 0 once a frame has ended
  while (!bytes.empty()) {
    size_t produced = kChunk;
    size_t used = bytes.size();
    hint = LZ4F_decompress(context, chunk.data(), &produced, bytes.data(), &used, nullptr);
    if (LZ4F_isError(hint)) return std::string("lz4 data: ") + LZ4F_getErrorName(hint);
    if (!KeepDecoded({chunk.data(), produced}, buffer)) return {};
    bytes = bytes.subspan(used);
    // After a frame, only another frame continues the stream.
    if (hint == 0 && !StartsWith(bytes, "\x04\x22\x4D\x18")) return {};
    if (used == 0 && produced == 0) break;
  }
  return hint == 0 ? std::string() : "truncated lz4 data";
}

bool Unchecked(const std::string& filter) { return filter == "gzip" || filter == "uu"; }

}  // namespace

std::string UncheckedDamage(std::span<const uint8_t> bytes, std::span<const std::string> filters,
                            std::optional<std::span<const uint8_t>> wholeOutput, size_t limit) {
  // The common case, a .gz or .tar.gz of one member, costs a CRC of what was
  // decoded instead of a second inflate.
  if (wholeOutput && filters.size() == 1 && filters[0] == "gzip" &&
      GzipTrailerStates(bytes, *wholeOutput)) {
    return {};
  }
  const auto innermost = std::find_if(filters.rbegin(), filters.rend(), Unchecked);
  if (innermost == filters.rend()) return {};
  const auto last = static_cast<size_t>(filters.rend() - innermost) - 1;
  std::unique_ptr<MemberBuffer> decoded;
  std::span<const uint8_t> layer = bytes;
  for (size_t i = 0;; ++i) {
    if (i == last && filters[i] == "gzip") return GzipDamage(layer);
    auto next = std::make_unique<MemberBuffer>(limit);
    const std::optional<std::string> damage = DecodeLayer(layer, next.get());
    // No decoder here, or too large to hold: the check goes no deeper.
    if (!damage || next->size() == limit) return {};
    if (!damage->empty() || i == last) return damage.value();
    decoded = std::move(next);
    layer = decoded->bytes();
  }
}

bool KeepDecoded(std::span<const uint8_t> piece, MemberBuffer* buffer) {
  const size_t kept = std::min(piece.size(), buffer->limit() - buffer->size());
  if (kept == 0) return piece.empty();
  if (!buffer->Reserve(buffer->size() + kept)) return false;
  buffer->Append(piece.first(kept));
  return kept == piece.size();
}

std::optional<std::string> DecodeLayer(std::span<const uint8_t> bytes, MemberBuffer* buffer) {
  const std::optional<std::string_view> name = CompressionNamed(bytes);
  if (!name) return std::nullopt;
  if (*name == "gzip") return SalvageGzip(bytes, buffer);
  if (*name == "compress") {
    if (!IsCompress(bytes)) return std::nullopt;
    SalvageCompress(bytes, buffer);
    return std::string();  // compress data has no end mark: it ends where the bytes do
  }
  if (*name == "bzip2") return Bzip2Layer(bytes, buffer);
  if (*name == "xz" || *name == "lzma" || *name == "lzip") return LzmaLayer(bytes, buffer);
  if (*name == "zstd") return ZstdLayer(bytes, buffer);
  if (*name == "lz4") return Lz4Layer(bytes, buffer);
  if (*name == "uu") return UudecodeLayer(bytes, buffer);
  return std::nullopt;
}

}  // namespace vorbask::archive
