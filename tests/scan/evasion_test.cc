// Evasions: a detected payload hidden in the ways an archive can hide bytes
// (behind an end marker, after zero or random prefixes, under every
// compression filter, in nested wrappers, in damaged or truncated data, in a
// zip entry that the central directory leaves out), each made here through
// libarchive's writer. `vorbask scan` must call each one detected, or not
// clean with a reason; never clean. Files that only start like an archive
// are plain files.
#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/json_reader.h"
#include "scan/scan_fixture.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace vorbask::testing {
namespace {

const std::string kPayload = "MZ fake program VORBASK-TEST-MARKER end\n";
const std::string kCleanText = "nothing to see here\n";

std::string Zeros(size_t size) { return std::string(size, '\0'); }

std::string Random(size_t size, uint32_t stream) {
  std::mt19937 generator(stream);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// gzip's CRC-32 (reflected, polynomial 0xEDB88320), bit by bit.
uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char byte : bytes) {
    crc ^= static_cast<uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

struct Member {
  std::string name;
  std::string data;
};

// Writes members in a format (and filter) through libarchive; nullopt when
// this libarchive cannot write it without an outside program.
std::optional<std::string> Written(const std::function<int(struct archive*)>& setUp,
                                   const std::vector<Member>& members) {
  struct archive* a = archive_write_new();
  std::string out;
  size_t capacity = 1 << 16;
  for (const Member& m : members) capacity += m.data.size() * 2 + 1024;
  out.resize(capacity);
  size_t used = 0;
  bool ok = setUp(a) == ARCHIVE_OK && archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
            archive_write_open_memory(a, out.data(), out.size(), &used) == ARCHIVE_OK;
  for (const Member& m : members) {
    if (!ok) break;
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(m.data.size()));
    ok = archive_write_header(a, entry) == ARCHIVE_OK &&
         archive_write_data(a, m.data.data(), m.data.size()) ==
             static_cast<la_ssize_t>(m.data.size());
    archive_entry_free(entry);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  if (!ok) return std::nullopt;
  out.resize(used);
  return out;
}

struct Filter {
  const char* name;
  int code;
};

const Filter kFilters[] = {
    {"gzip", ARCHIVE_FILTER_GZIP},   {"bzip2", ARCHIVE_FILTER_BZIP2},
    {"xz", ARCHIVE_FILTER_XZ},       {"lzma", ARCHIVE_FILTER_LZMA},
    {"lzip", ARCHIVE_FILTER_LZIP},   {"zstd", ARCHIVE_FILTER_ZSTD},
    {"lz4", ARCHIVE_FILTER_LZ4},     {"compress", ARCHIVE_FILTER_COMPRESS},
    {"uuencode", ARCHIVE_FILTER_UU},
};

std::optional<std::string> Compressed(int filter, const std::string& data) {
  return Written(
      [filter](struct archive* a) {
        const int added = archive_write_add_filter(a, filter);
        return added == ARCHIVE_OK ? archive_write_set_format_raw(a) : ARCHIVE_FATAL;
      },
      {{"data", data}});
}

std::string Gzip(const std::string& data) { return Compressed(ARCHIVE_FILTER_GZIP, data).value(); }

std::string Tar(const std::vector<Member>& members) {
  return Written(archive_write_set_format_ustar, members).value();
}

std::string Zip(const std::vector<Member>& members, bool stored = false) {
  return Written(
             [stored](struct archive* a) {
               const int set = archive_write_set_format_zip(a);
               if (set != ARCHIVE_OK) return set;
               return archive_write_set_format_option(a, "zip", "compression",
                                                      stored ? "store" : "deflate");
             },
             members)
      .value();
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}
uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}
void Put32(std::string* bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}
void Put16(std::string* bytes, size_t at, uint16_t value) {
  (*bytes)[at] = static_cast<char>(value & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(value >> 8);
}

// A zip written by libarchive: where its central directory starts and ends.
struct ZipParts {
  size_t directory;  // offset of the central directory
  size_t end;        // offset of the end of central directory record
};
ZipParts Parts(const std::string& zip) {
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  return {Le32(zip, end + 16), end};
}

// The zip with the central directory entries named in `drop` left out: their
// local headers and data stay where they are.
std::string WithoutListing(const std::string& zip, const std::vector<std::string>& drop) {
  const ZipParts parts = Parts(zip);
  std::string directory;
  uint16_t count = 0;
  for (size_t at = parts.directory; at < parts.end;) {
    const size_t length = 46u + Le16(zip, at + 28) + Le16(zip, at + 30) + Le16(zip, at + 32);
    const std::string name = zip.substr(at + 46, Le16(zip, at + 28));
    if (std::find(drop.begin(), drop.end(), name) == drop.end()) {
      directory += zip.substr(at, length);
      ++count;
    }
    at += length;
  }
  std::string record = zip.substr(parts.end, 22);
  Put16(&record, 8, count);
  Put16(&record, 10, count);
  Put32(&record, 12, static_cast<uint32_t>(directory.size()));
  return zip.substr(0, parts.directory) + directory + record;
}

// The zip with its member `name` marked encrypted, in both of its headers.
std::string MarkedEncrypted(std::string zip, const std::string& name) {
  for (size_t at = 0; (at = zip.find(name, at)) != std::string::npos; at += name.size()) {
    if (at >= 30 && zip.compare(at - 30, 4, "PK\x03\x04", 4) == 0) {
      Put16(&zip, at - 24, static_cast<uint16_t>(Le16(zip, at - 24) | 1));
    }
    if (at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02", 4) == 0) {
      Put16(&zip, at - 38, static_cast<uint16_t>(Le16(zip, at - 38) | 1));
    }
  }
  return zip;
}

// Whether bytes start with compress's magic number and a valid flags byte
// (reserved bits 5 and 6 clear, codes of at most 9 to 16 bits).
bool StartsAsCompress(const std::string& bytes) {
  if (bytes.size() < 3 || bytes.compare(0, 2, "\x1F\x9D") != 0) return false;
  const auto flags = static_cast<uint8_t>(bytes[2]);
  return (flags & 0x60) == 0 && (flags & 0x1F) >= 9 && (flags & 0x1F) <= 16;
}

enum class Verdict {
  kDetected,  // the payload is found
  kNotClean,  // detected, or skipped or failed with a reason: anything but clean
  kPlain,     // no archive at all: searched as plain bytes, clean
};

struct Evasion {
  std::string name;
  std::string bytes;
  Verdict verdict;
};

std::vector<Evasion> Evasions() {
  std::vector<Evasion> rows;
  const auto add = [&](std::string name, std::string bytes, Verdict verdict) {
    rows.push_back({std::move(name), std::move(bytes), verdict});
  };
  const std::string cleanTar = Tar({{"clean.txt", kCleanText}});
  std::vector<std::pair<std::string, std::string>> prefixes = {{"plain", ""}, {"tar", cleanTar}};
  for (const size_t size : {512, 1024, 10240, 65536}) {
    prefixes.emplace_back("zeros-" + std::to_string(size), Zeros(size));
  }
  for (const size_t size : {1, 100, 4096}) {
    prefixes.emplace_back("random-" + std::to_string(size), Random(size, 1));
  }
  for (const Filter& filter : kFilters) {
    if (!Compressed(filter.code, "probe")) continue;  // no writer here
    for (const auto& [prefix, bytes] : prefixes) {
      add(std::string(filter.name) + "-" + prefix, *Compressed(filter.code, bytes + kPayload),
          Verdict::kDetected);
    }
    // Cut short anywhere past what libarchive needs to recognise the data
    // (a shorter piece is plain bytes): never clean. (compress has no end
    // marker: a cut .Z file is a shorter one, read whole.)
    if (filter.code == ARCHIVE_FILTER_COMPRESS) continue;
    const std::string whole = *Compressed(filter.code, Zeros(600) + kPayload + Random(1 << 15, 2));
    for (const size_t cut : {size_t{256}, whole.size() / 4, whole.size() / 2, whole.size() * 3 / 4,
                             whole.size() - 1}) {
      add(std::string(filter.name) + "-cut-" + std::to_string(cut), whole.substr(0, cut),
          Verdict::kNotClean);
    }
  }
  // These decode as they go: what came before the cut is searched, alone
  // and under a wrapper that is whole.
  const std::string cutAfterPayload = Zeros(600) + kPayload + Random(1 << 16, 3);
  for (const Filter& filter : kFilters) {
    if (std::string_view("gzip xz lzma lzip").find(filter.name) == std::string_view::npos) continue;
    const std::optional<std::string> whole = Compressed(filter.code, cutAfterPayload);
    if (!whole) continue;
    const std::string cut = whole->substr(0, whole->size() * 3 / 4);
    add(std::string(filter.name) + "-cut-after-payload", cut, Verdict::kDetected);
    add(std::string("uuencode-") + filter.name + "-cut-after-payload",
        *Compressed(ARCHIVE_FILTER_UU, cut), Verdict::kDetected);
  }

  // A gzip member's trailer (CRC-32, then the length of the data) that does
  // not match what its data decodes to: data that was cut and patched.
  const std::string cleanGzip = Gzip(kCleanText);
  for (const size_t fromEnd : {size_t{8}, size_t{4}}) {
    std::string patched = cleanGzip;
    patched[patched.size() - fromEnd] ^= 1;
    add("gzip-trailer-" + std::to_string(fromEnd) + "-from-end", patched, Verdict::kNotClean);
    add("gzip-whole-then-trailer-" + std::to_string(fromEnd), cleanGzip + patched,
        Verdict::kNotClean);
  }

  // Bytes after a whole member that no decoder takes, ending in a trailer
  // forged to state the CRC-32 and length of all the stream decodes to:
  // the bytes between are still searched as they lie.
  std::string forgedTrailer;
  for (const uint32_t word : {Crc32(kCleanText), static_cast<uint32_t>(kCleanText.size())}) {
    for (int shift = 0; shift < 32; shift += 8) forgedTrailer += static_cast<char>(word >> shift);
  }
  add("gzip-junk-then-forged-trailer", cleanGzip + Random(1000, 21) + kPayload + forgedTrailer,
      Verdict::kDetected);

  // Compressed data cut within its first frame, too short for libarchive
  // to open: damaged, alone or inside a stream that is whole.
  for (const Filter& filter : kFilters) {
    if (std::string_view("zstd lz4 xz").find(filter.name) == std::string_view::npos) continue;
    const std::optional<std::string> whole = Compressed(filter.code, kPayload);
    if (!whole) continue;
    const std::string header = whole->substr(0, 8);
    add(std::string(filter.name) + "-first-8-bytes", header, Verdict::kNotClean);
    add(std::string("gzip-") + filter.name + "-first-8-bytes", Gzip(header), Verdict::kNotClean);
  }

  // Uuencoded text cut short inside a stream that is whole: libarchive
  // takes it for whole text.
  const std::string uuCut =
      Compressed(ARCHIVE_FILTER_UU, kCleanText + Random(300, 14))->substr(0, 322);
  add("gzip-uuencode-cut", Gzip(uuCut), Verdict::kNotClean);
  if (const auto xzUu = Compressed(ARCHIVE_FILTER_XZ, uuCut)) {
    add("xz-uuencode-cut", *xzUu, Verdict::kNotClean);
  }

  // Bytes after a compress stream: its decoder fails on them and drops what
  // it decoded, so the stream is decoded again as far as it goes; a stream
  // inside it that the decoder could not finish is damaged, not plain bytes.
  const auto compress = [](const std::string& data) {
    return Compressed(ARCHIVE_FILTER_COMPRESS, data);
  };
  const auto zstd = [](const std::string& data) { return Compressed(ARCHIVE_FILTER_ZSTD, data); };
  add("compress-then-random", *compress(kPayload) + Random(100, 6), Verdict::kDetected);
  // Long enough for every code size and for the table to be cleared.
  add("compress-long-then-random", *compress(Random(400000, 13) + kPayload) + Random(100, 6),
      Verdict::kDetected);
  if (zstd("probe")) {
    add("compress-zstd-random-inside", *compress(*zstd(kPayload) + Random(7, 9)),
        Verdict::kNotClean);
  }

  // A tar cut within the header after a whole member.
  const std::string twoMembers = Tar({{"a.txt", std::string(2601, 'a')}, {"evil.exe", kPayload}});
  add("tar-cut-in-second-header", twoMembers.substr(0, 512 + 3072 + 421), Verdict::kNotClean);

  // Wrappers in wrappers.
  const auto xz = [](const std::string& data) { return Compressed(ARCHIVE_FILTER_XZ, data); };
  if (xz("probe")) add("gzip-xz-zeros", Gzip(*xz(Zeros(512) + kPayload)), Verdict::kDetected);
  add("zip-gzip-zeros", Zip({{"a.gz", Gzip(Zeros(1024) + kPayload)}}), Verdict::kDetected);
  add("tar-gzip-zip", Gzip(Tar({{"in.zip", Zip({{"evil.exe", kPayload}})}})), Verdict::kDetected);
  add("zip-stored-zip", Zip({{"in.zip", Zip({{"evil.exe", kPayload}})}}, true), Verdict::kDetected);
  add("gzip-tar-then-zeros", Gzip(cleanTar + Zeros(4096) + kPayload), Verdict::kDetected);

  // Trailing data after an archive's end.
  add("tar-trailing", cleanTar + kPayload, Verdict::kDetected);
  add("zip-trailing", Zip({{"clean.txt", kCleanText}}) + kPayload, Verdict::kDetected);
  add("tar-then-gzip", cleanTar + Gzip(kPayload), Verdict::kDetected);
  add("tar-zeros-then-gzip", cleanTar + Zeros(10240) + Gzip(kPayload), Verdict::kDetected);
  add("zip-then-gzip", Zip({{"clean.txt", kCleanText}}) + Gzip(kPayload), Verdict::kDetected);

  // Central directory games: entries with a local header and no listing.
  const std::string hidden = Zip({{"evil.exe", kPayload + Random(1000, 4)}});
  add("zip-unlisted-then-zip",
      hidden.substr(0, Parts(hidden).directory) + Zip({{"clean.txt", kCleanText}}),
      Verdict::kDetected);
  add("zip-unlisted-between",
      WithoutListing(Zip({{"a.txt", kCleanText}, {"evil.exe", kPayload}, {"b.txt", kCleanText}}),
                     {"evil.exe"}),
      Verdict::kDetected);
  add("zip-all-unlisted",
      WithoutListing(Zip({{"evil.exe", kPayload}, {"b.txt", kCleanText}}), {"evil.exe", "b.txt"}),
      Verdict::kDetected);
  add("zip-encrypted",
      MarkedEncrypted(Zip({{"plain.txt", kCleanText}, {"secret.bin", kCleanText + kCleanText}}),
                      "secret.bin"),
      Verdict::kNotClean);

  // Short magic numbers that ordinary files start with by chance.
  for (const std::string magic : {"\x71\xC7", "\xC7\x71", "\x1F\x9D"}) {
    char label[16];
    std::snprintf(label, sizeof label, "magic-%02X%02X", static_cast<uint8_t>(magic[0]),
                  static_cast<uint8_t>(magic[1]));
    for (uint32_t stream = 10; stream < 14; ++stream) {
      const std::string bytes = magic + Random(4094, stream);
      add(label + std::string("-random-") + std::to_string(stream), bytes,
          StartsAsCompress(bytes) ? Verdict::kNotClean : Verdict::kPlain);
    }
    add(label + std::string("-payload"), magic + Random(100, 5) + kPayload, Verdict::kDetected);
  }
  // A valid compress header (16-bit codes, block mode) makes what fails
  // after it damaged data.
  add("magic-1F9D-header-random", "\x1F\x9D\x90" + Random(4093, 12), Verdict::kNotClean);
  // Random bytes after 71 C7 that happen to make a first binary cpio header
  // (name of 5 bytes, 10 bytes of data) and nothing after it.
  std::string header = "\x71\xC7" + Random(18, 7) + std::string("\x05\x00\x00\x00\x0A\x00", 6);
  add("magic-71C7-one-header", header + Random(4000, 8), Verdict::kPlain);
  return rows;
}

class EvasionTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestLibrary(dir_.path() / "lib.vlb"); }

  ToolRun Scan(std::vector<std::string> args) {
    args.insert(args.begin(), {"scan", "-l", "lib.vlb", "--no-progress"});
    ToolOptions options;
    options.workingDirectory = dir_.path();
    return RunTool(args, options);
  }

  TempDir dir_;
};

TEST_F(EvasionTest, NothingHiddenIsEverCalledClean) {
  const std::vector<Evasion> rows = Evasions();
  std::map<std::string, const Evasion*> byPath;
  for (const Evasion& row : rows) {
    const std::string path = "e/" + row.name;
    WriteFileUnder(dir_.path(), path, row.bytes);
    byPath[path] = &row;
  }

  const ToolRun json = Scan({"--json", "e"});
  std::map<std::string, std::string> statuses;  // by path, from the JSON lines
  size_t seen = 0;
  for (const std::string& line : Lines(json.out)) {
    const std::optional<JsonValue> value = ParseJson(line);
    ASSERT_TRUE(value && value->Find("path") && value->Find("status")) << line;
    const auto row = byPath.find(value->Find("path")->text);
    ASSERT_NE(row, byPath.end()) << line;
    ++seen;
    const std::string status = value->Find("status")->text;
    statuses[row->first] = status;
    switch (row->second->verdict) {
      case Verdict::kDetected:
        EXPECT_EQ(status, "detected") << line;
        break;
      case Verdict::kNotClean:
        EXPECT_NE(status, "clean") << line;
        if (status != "detected") {
          ASSERT_NE(value->Find("reason"), nullptr) << line;
          EXPECT_FALSE(value->Find("reason")->text.empty()) << line;
        }
        break;
      case Verdict::kPlain:
        EXPECT_EQ(status, "clean") << line;
        EXPECT_EQ(value->Find("archive"), nullptr) << line;
        break;
    }
  }
  EXPECT_EQ(seen, rows.size());

  // The text lines agree: a file not searched whole has no OK line (an
  // archive's OK line speaks of its own bytes, its members have their own).
  const ToolRun text = Scan({"e"});
  for (const std::string& line : Lines(text.out)) {
    if (!line.ends_with(": OK")) continue;
    const auto status = statuses.find(line.substr(0, line.size() - 4));
    if (status != statuses.end()) {
      EXPECT_THAT(status->second, ::testing::AnyOf("clean", "detected")) << line;
    }
  }
}

TEST_F(EvasionTest, StreamsBeyondTheLimitsAreNeverClean) {
  std::string lines;
  for (int i = 0; lines.size() < (3u << 20); ++i) lines += "line " + std::to_string(i) + "\n";
  WriteFileUnder(dir_.path(), "big.gz", Gzip(lines + kPayload));
  const ToolRun run = Scan({"--max-member-size", "1M", "big.gz"});
  EXPECT_THAT(Lines(run.out),
              ::testing::ElementsAre("big.gz: SKIPPED (1 member not scanned (see members))",
                                     ::testing::StartsWith("big.gz//big: SKIPPED (larger")));
}

}  // namespace
}  // namespace vorbask::testing
