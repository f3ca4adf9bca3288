#include "archive/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "archive/archive_formats.h"

namespace vorbask::archive {
namespace {

using SupportFunction = int (*)(struct ::archive*);

// iso9660's reader looks 48 KiB ahead for its volume descriptors, and once
// libarchive has met the end of the input that way, it tells every later
// reader that asks for more than is left that nothing is left: a tar cut
// within a header would read as a tar that ends there. So that reader is
// enabled only for bytes that hold the first descriptor's identifier, which
// it requires.
constexpr std::string_view kIso9660Identifier = "CD001";
constexpr size_t kIso9660IdentifierAt = 32768 + 1;

bool MayBeIso9660(std::span<const uint8_t> bytes) {
  return bytes.size() >= kIso9660IdentifierAt + kIso9660Identifier.size() &&
         std::memcmp(bytes.data() + kIso9660IdentifierAt, kIso9660Identifier.data(),
                     kIso9660Identifier.size()) == 0;
}

// Each reader that is enabled carries the name that archive_formats.h lists
// it under; "raw" (a single file, compressed or not) is no format of its own.
// A reader with mayBe is enabled only for bytes that it accepts.
struct Format {
  SupportFunction enable;
  std::string_view name;
  bool (*mayBe)(std::span<const uint8_t>) = nullptr;
};

constexpr Format kFormats[] = {
    {archive_read_support_format_ar, "ar"},
    {archive_read_support_format_cpio, "cpio"},
    {archive_read_support_format_iso9660, "iso9660", MayBeIso9660},
    {archive_read_support_format_tar, "tar"},
    {archive_read_support_format_warc, "warc"},
    {archive_read_support_format_xar, "xar"},
    {archive_read_support_format_zip, "zip"},
    {archive_read_support_format_raw, ""},
};

// The formats that libarchive's readers look for at the start of the bytes
// or, in a program (MZ or ELF), near its start: a self-extracting archive is
// a small extractor program with the archive appended, and each reader looks
// for the archive only within a window of the program's first bytes (128 KiB
// for rar and cab, 512 KiB for rar5, 384 KiB for 7z, 20 KiB for lha). Setting
// those readers up costs tens of KiB of zeroed memory, so they are enabled
// only for bytes that hold their signature where they look: at the start, or
// in a program's window (found with memchr on a rare byte of it). Without it
// their readers find nothing; and the search never reads further than the
// window, whatever the size of the program.
struct Signature {
  std::string_view text;  // '.' stands for any byte
  size_t inHeader;        // where it stands in an archive's first header
  size_t anchorAt;        // its byte that memchr looks for: a rare one, not '.'
};

struct SelfExtracting {
  SupportFunction enable[2];  // the second may be null
  Signature signature;
  size_t window;  // in a program, the signature starts in its first window bytes
  std::string_view name;
};

constexpr size_t kKiB = 1024;

constexpr SelfExtracting kSelfExtracting[] = {
    {{archive_read_support_format_7zip, nullptr},
     {{"7z\xBC\xAF\x27\x1C", 6}, 0, 2},
     384 * kKiB,
     "7z"},
    {{archive_read_support_format_cab, nullptr}, {"MSCF", 0, 3}, 128 * kKiB, "cab"},
    {{archive_read_support_format_rar, archive_read_support_format_rar5},
     {"Rar!\x1A\x07", 0, 3},
     512 * kKiB,
     "rar"},
    // An LHa header names its method ("-lh5-", "-lzs-"...) after two bytes.
    {{archive_read_support_format_lha, nullptr}, {"-l..-", 2, 0}, 20 * kKiB, "lha"},
};

bool Matches(const uint8_t* start, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '.' && start[i] != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

bool StartsWith(std::span<const uint8_t> bytes, const Signature& signature) {
  return bytes.size() >= signature.inHeader + signature.text.size() &&
         Matches(bytes.data() + signature.inHeader, signature.text);
}

// Whether signature starts somewhere in the first window bytes.
bool HoldsNearStart(std::span<const uint8_t> bytes, const Signature& signature, size_t window) {
  const size_t length = signature.text.size();
  if (bytes.size() < length) return false;
  const size_t lastStart = std::min(bytes.size() - length, window - 1);
  const auto anchor = static_cast<uint8_t>(signature.text[signature.anchorAt]);
  const uint8_t* const first = bytes.data() + signature.anchorAt;
  const uint8_t* const last = bytes.data() + lastStart + signature.anchorAt;
  for (const uint8_t* at = first; at <= last; ++at) {
    at = static_cast<const uint8_t*>(std::memchr(at, anchor, static_cast<size_t>(last - at) + 1));
    if (at == nullptr) return false;
    if (Matches(at - signature.anchorAt, signature.text)) return true;
  }
  return false;
}

bool IsProgram(std::span<const uint8_t> bytes) {
  const auto startsWith = [&](std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
  };
  return startsWith("MZ") || startsWith(
                                 "\x7F"
                                 "ELF");
}

// A filter and the library that it needs inside libarchive (its version
// function answers null when libarchive was built without it, and would run
// an outside program instead); null for the filters libarchive implements
// itself.
struct Filter {
  SupportFunction enable;
  const char* (*library)();
  std::string_view name;
};

constexpr Filter kFilters[] = {
    {archive_read_support_filter_gzip, archive_zlib_version, "gzip"},
    {archive_read_support_filter_bzip2, archive_bzlib_version, "bzip2"},
    {archive_read_support_filter_xz, archive_liblzma_version, "xz"},
    {archive_read_support_filter_lzma, archive_liblzma_version, "lzma"},
    {archive_read_support_filter_lzip, archive_liblzma_version, "lzip"},
    {archive_read_support_filter_zstd, archive_libzstd_version, "zstd"},
    {archive_read_support_filter_lz4, archive_liblz4_version, "lz4"},
    {archive_read_support_filter_compress, nullptr, "compress"},
    {archive_read_support_filter_uu, nullptr, "uuencode"},
    // An rpm package: the filter takes off its header, a cpio archive follows.
    {archive_read_support_filter_rpm, nullptr, "rpm"},
};

bool EnableFilters(struct ::archive* a) {
  for (const Filter& filter : kFilters) {
    if (filter.library != nullptr && filter.library() == nullptr) continue;
    if (filter.enable(a) != ARCHIVE_OK) return false;
  }
  return true;
}

// The readers enabled are the formats that archive_formats.h lists, no more
// and no fewer.
constexpr bool Listed(std::string_view name) {
  return std::ranges::count(kArchiveFormats, name) +
             std::ranges::count(kCompressionFormats, name) ==
         1;
}

constexpr bool Enabled(std::string_view name) {
  return std::ranges::count(kFormats, name, &Format::name) +
             std::ranges::count(kSelfExtracting, name, &SelfExtracting::name) +
             std::ranges::count(kFilters, name, &Filter::name) ==
         1;
}

constexpr bool EveryEnabledIsListed() {
  return std::ranges::all_of(kFormats,
                             [](const Format& f) { return f.name.empty() || Listed(f.name); }) &&
         std::ranges::all_of(kSelfExtracting, [](const auto& f) { return Listed(f.name); }) &&
         std::ranges::all_of(kFilters, [](const Filter& f) { return Listed(f.name); });
}

static_assert(EveryEnabledIsListed(), "a reader is enabled that archive_formats.h does not list");
static_assert(std::ranges::all_of(kArchiveFormats, Enabled) &&
                  std::ranges::all_of(kCompressionFormats, Enabled),
              "archive_formats.h lists a format that no reader enabled here reads");

// Every enabled reader must work in this process: ARCHIVE_WARN from a
// support function means an outside program.
bool EnableReaders(struct ::archive* a, std::span<const uint8_t> bytes,
                   ArchiveReader::Reading reading) {
  switch (reading) {
    case ArchiveReader::Reading::kStream:
      return archive_read_support_format_raw(a) == ARCHIVE_OK && EnableFilters(a);
    case ArchiveReader::Reading::kZipLocalEntry:
      return archive_read_support_format_zip_streamable(a) == ARCHIVE_OK;
    case ArchiveReader::Reading::kArchives:
      break;
  }
  for (const Format& format : kFormats) {
    if (format.mayBe != nullptr && !format.mayBe(bytes)) continue;
    if (format.enable(a) != ARCHIVE_OK) return false;
  }
  const bool program = IsProgram(bytes);
  for (const SelfExtracting& formats : kSelfExtracting) {
    const bool signedBy = program ? HoldsNearStart(bytes, formats.signature, formats.window)
                                  : StartsWith(bytes, formats.signature);
    if (!signedBy) continue;
    for (const SupportFunction enable : formats.enable) {
      if (enable != nullptr && enable(a) != ARCHIVE_OK) return false;
    }
  }
  return EnableFilters(a);
}

const char* FamilyName(int format) {
  switch (format & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_CPIO:
      return "cpio";
    case ARCHIVE_FORMAT_TAR:
      return "tar";
    case ARCHIVE_FORMAT_ISO9660:
      return "iso9660";
    case ARCHIVE_FORMAT_ZIP:
      return "zip";
    case ARCHIVE_FORMAT_AR:
      return "ar";
    case ARCHIVE_FORMAT_XAR:
      return "xar";
    case ARCHIVE_FORMAT_LHA:
      return "lha";
    case ARCHIVE_FORMAT_CAB:
      return "cab";
    case ARCHIVE_FORMAT_RAR:
    case ARCHIVE_FORMAT_RAR_V5:
      return "rar";
    case ARCHIVE_FORMAT_7ZIP:
      return "7z";
    case ARCHIVE_FORMAT_WARC:
      return "warc";
    default:
      return "";  // raw: only the filters name it
  }
}

std::string ErrorTextOf(struct ::archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr && *text != '\0' ? text : "unreadable data";
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

ArchiveReader::ArchiveReader(std::span<const uint8_t> bytes, Reading reading) : bytes_(bytes) {
  struct ::archive* a = archive_read_new();
  if (a == nullptr) return;
  if (!EnableReaders(a, bytes, reading)) {
    archive_read_free(a);
    return;
  }
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    if (archive_errno(a) != ENOMEM) openError_ = ErrorTextOf(a);
    archive_read_free(a);
    return;
  }
  archive_ = a;
}

ArchiveReader::~ArchiveReader() {
  if (archive_ != nullptr) archive_read_free(archive_);
}

ArchiveReader::Step ArchiveReader::Next() {
  const int r = archive_read_next_header(archive_, &entry_);
  switch (r) {
    case ARCHIVE_OK:
    case ARCHIVE_WARN:  // e.g. a name in an unexpected character set
      return Step::kEntry;
    case ARCHIVE_EOF:
      return Step::kEnd;
    case ARCHIVE_FAILED:
      return entry_ != nullptr ? Step::kEntryFailed : Step::kFatal;
    case ARCHIVE_RETRY:
      return Step::kResync;
    default:
      return Step::kFatal;
  }
}

int ArchiveReader::FilterCount() const {
  // libarchive counts the reader of the bytes themselves as a filter.
  return archive_filter_count(archive_) - 1;
}

std::vector<std::string> ArchiveReader::FilterNames() const {
  std::vector<std::string> names;
  for (int i = FilterCount() - 1; i >= 0; --i) names.emplace_back(archive_filter_name(archive_, i));
  return names;
}

uint64_t ArchiveReader::Position() const {
  return static_cast<uint64_t>(archive_filter_bytes(archive_, 0));
}

uint64_t ArchiveReader::InputConsumed() const {
  // The last filter is the reader of the bytes themselves.
  return static_cast<uint64_t>(archive_filter_bytes(archive_, -1));
}

bool ArchiveReader::IsArchive(Step first) const {
  const int format = archive_format(archive_);
  if (format == 0) return false;  // no reader recognised anything
  if (first == Step::kFatal && WeakGuess()) return false;
  if (FilterCount() > 0) return true;
  if ((format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW) return false;
  // A program in which a self-extracting archive's signature was seen but
  // no member follows: a plain program, not a damaged or empty archive.
  return !IsProgram(bytes_) || first == Step::kEntry;
}

bool ArchiveReader::IsSingleStream() const {
  return (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
}

bool ArchiveReader::WeakGuess() const {
  for (int i = 0; i < FilterCount(); ++i) {
    const int filter = archive_filter_code(archive_, i);
    if (filter == ARCHIVE_FILTER_COMPRESS) return true;
  }
  const int format = archive_format(archive_);
  return format == ARCHIVE_FORMAT_CPIO_BIN_LE || format == ARCHIVE_FORMAT_CPIO_BIN_BE;
}

bool ArchiveReader::IsZip() const {
  return FilterCount() == 0 &&
         (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
}

std::string ArchiveReader::FormatName() const {
  std::string name = FamilyName(archive_format(archive_));
  // Filter 0 is the last one applied, next to the format.
  for (int i = FilterCount() - 1; i >= 0; --i) {
    if (!name.empty()) name += "+";
    name += archive_filter_name(archive_, i);
  }
  return name;
}

bool ArchiveReader::SkipsWithoutUnpacking() const {
  if (FilterCount() > 0) return false;
  switch (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_TAR:
    case ARCHIVE_FORMAT_CPIO:
    case ARCHIVE_FORMAT_AR:
    case ARCHIVE_FORMAT_ISO9660:
      return true;
    default:
      return false;
  }
}

bool ArchiveReader::EntryHoldsData() const {
  const unsigned type = archive_entry_filetype(entry_);
  if (type != AE_IFREG && type != 0) return false;
  // A hard link that refers to data stored under another entry.
  const bool link = archive_entry_hardlink(entry_) != nullptr;
  return !(link && archive_entry_size_is_set(entry_) && archive_entry_size(entry_) == 0);
}

bool ArchiveReader::EntryEncrypted() const { return archive_entry_is_data_encrypted(entry_) > 0; }

std::optional<uint64_t> ArchiveReader::EntrySize() const {
  if (!archive_entry_size_is_set(entry_) || archive_entry_size(entry_) < 0) return std::nullopt;
  return static_cast<uint64_t>(archive_entry_size(entry_));
}

std::string ArchiveReader::EntryName() const {
  const char* name = archive_entry_pathname(entry_);
  if (name == nullptr) name = archive_entry_pathname_utf8(entry_);
  return name != nullptr ? name : "";
}

ArchiveReader::Block ArchiveReader::ReadBlock() {
  const void* data = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  const int r = archive_read_data_block(archive_, &data, &size, &offset);
  Block block;
  if (offset >= 0) block.offset = static_cast<uint64_t>(offset);
  if (data != nullptr && size > 0) block.data = {static_cast<const uint8_t*>(data), size};
  switch (r) {
    case ARCHIVE_OK:
      block.status = BlockStatus::kData;
      break;
    case ARCHIVE_EOF:
      block.status = BlockStatus::kEnd;
      block.data = {};
      break;
    case ARCHIVE_WARN:
      block.status = BlockStatus::kWarning;
      break;
    case ARCHIVE_FAILED:
    case ARCHIVE_RETRY:
      block.status = BlockStatus::kFailed;
      block.data = {};
      break;
    default:
      block.status = BlockStatus::kFatal;
      block.data = {};
      break;
  }
  return block;
}

void ArchiveReader::SkipData() { archive_read_data_skip(archive_); }

Issue ArchiveReader::ErrorIssue() const {
  if (archive_errno(archive_) == ENOMEM) return Issue::kOutOfMemory;
  const std::string text = ErrorText();
  if (Contains(text, "ncrypt") || Contains(text, "assphrase")) return Issue::kEncrypted;
  if (Contains(text, "nsupported")) return Issue::kUnsupported;
  return Issue::kDamaged;
}

std::string ArchiveReader::ErrorText() const { return ErrorTextOf(archive_); }

}  // namespace vorbask::archive
