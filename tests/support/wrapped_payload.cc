#include "support/wrapped_payload.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string_view>

namespace vorbask::testing {
namespace {

using Bytes = std::vector<uint8_t>;

struct FilterKind {
  const char* name;
  int (*add)(struct archive*);
  bool cutShows;      // whether a reader can tell that its stream was cut
  size_t headerSize;  // what a reader needs to know the stream (a cut keeps more)
};

constexpr FilterKind kFilters[] = {
    {"gzip", archive_write_add_filter_gzip, true, 10},
    {"bzip2", archive_write_add_filter_bzip2, true, 14},
    {"xz", archive_write_add_filter_xz, true, 12},
    {"lzma", archive_write_add_filter_lzma, true, 13},
    {"lzip", archive_write_add_filter_lzip, true, 6},
    {"zstd", archive_write_add_filter_zstd, true, 6},
    {"lz4", archive_write_add_filter_lz4, true, 7},
    {"compress", archive_write_add_filter_compress, false, 3},
    {"uuencode", archive_write_add_filter_uuencode, true, 80},
};

struct FormatKind {
  const char* name;
  int (*set)(struct archive*);
  const char* options;  // nullptr: the writer's defaults
  bool stored;          // members' bytes lie in it as they are
  size_t headerSize;    // what a reader needs to know the format
};

constexpr FormatKind kFormats[] = {
    {"zip-stored", archive_write_set_format_zip, "zip:compression=store", true, 30},
    {"zip", archive_write_set_format_zip, "zip:compression=deflate", false, 30},
    {"tar", archive_write_set_format_pax_restricted, nullptr, true, 512},
    {"ustar", archive_write_set_format_ustar, nullptr, true, 512},
    {"cpio", archive_write_set_format_cpio_newc, nullptr, true, 110},
    {"cpio-odc", archive_write_set_format_cpio_odc, nullptr, true, 76},
    {"7z", archive_write_set_format_7zip, "7zip:compression-level=1", false, 32},
    {"7z-stored", archive_write_set_format_7zip, "7zip:compression=store", true, 32},
};

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
using Writer = std::unique_ptr<struct archive, ArchiveFree>;

struct EntryFree {
  void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

la_ssize_t Append(struct archive*, void* out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + size);
  return static_cast<la_ssize_t>(size);
}

bool AddEntry(struct archive* a, const std::string& name, const Bytes& content) {
  const std::unique_ptr<struct archive_entry, EntryFree> entry(archive_entry_new());
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
  archive_entry_set_mtime(entry.get(), 1700000000, 0);
  if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return false;
  return content.empty() || archive_write_data(a, content.data(), content.size()) ==
                                static_cast<la_ssize_t>(content.size());
}

// A writer to memory with the format and filter set up; null when this
// libarchive cannot write them.
Writer OpenWriter(int (*setFormat)(struct archive*), const char* options,
                  int (*addFilter)(struct archive*), Bytes* out) {
  Writer a(archive_write_new());
  if (!a || setFormat(a.get()) != ARCHIVE_OK) return nullptr;
  if (addFilter != nullptr && addFilter(a.get()) != ARCHIVE_OK) return nullptr;
  // Small dictionaries: the inputs are small and the encoders' tables are
  // not. Set first: a zip writer takes a level for a request to deflate,
  // which the format's own options then overrule (zip-stored).
  archive_write_set_options(a.get(), "compression-level=1");
  if (options != nullptr && archive_write_set_options(a.get(), options) != ARCHIVE_OK) {
    return nullptr;
  }
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open(a.get(), out, nullptr, Append, nullptr) != ARCHIVE_OK) return nullptr;
  return a;
}

// The content through a compression filter alone; false when it cannot be
// written.
bool Compress(const FilterKind& filter, Bytes* content) {
  Bytes out;
  Writer a = OpenWriter(archive_write_set_format_raw, nullptr, filter.add, &out);
  if (!a || !AddEntry(a.get(), "data", *content) || archive_write_close(a.get()) != ARCHIVE_OK) {
    return false;
  }
  *content = std::move(out);
  return true;
}

Bytes Noise(size_t size, uint32_t seed, bool text) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(text ? 'a' + random() % 26 : random() % 256);
  }
  return bytes;
}

// The sizes of what is put before or after: around the 512-byte records of
// tar and cpio, the 10 KiB blocks of tar, and a few others.
size_t NoiseSize(Choices* choices) {
  constexpr size_t kSizes[] = {1, 7, 100, 511, 512, 513, 1024, 4096, 10240, 20000};
  return kSizes[choices->Next(std::size(kSizes))];
}

// The content as one member of an archive, among up to three clean ones.
bool Archive(const FormatKind& format, Choices* choices, Bytes* content, std::string* recipe) {
  Bytes out;
  Writer a = OpenWriter(format.set, format.options, nullptr, &out);
  if (!a) return false;
  const uint32_t before = choices->Next(3);
  const uint32_t after = choices->Next(2);
  for (uint32_t i = 0; i < before + 1 + after; ++i) {
    const bool inner = i == before;
    Bytes filler;
    if (!inner) {
      // One choice after the other: the order of a call's arguments is the
      // compiler's, and the same input must build the same stack everywhere.
      const size_t size = choices->Next(3000);
      filler = Noise(size, choices->Next(1 << 16), i % 2);
    }
    if (!AddEntry(a.get(), "dir/m" + std::to_string(i) + ".bin", inner ? *content : filler)) {
      return false;
    }
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) return false;
  *content = std::move(out);
  *recipe =
      std::string(format.name) + "[" + std::to_string(before + 1 + after) + "](" + *recipe + ")";
  return true;
}

enum class Layer { kFilter, kArchive, kBefore, kAfter, kCut };

// Bytes go before only while the payload lies as it is in what they go
// before (a compressed stream after junk is found by nobody), and a cut is
// made only in a container that shows it.
Layer PickLayer(Choices* choices, bool payloadPlain, bool cuttable) {
  switch (choices->Next(8)) {
    case 0:
    case 1:
    case 2:
      return Layer::kFilter;
    case 3:
    case 4:
      return Layer::kArchive;
    case 5:
      return payloadPlain ? Layer::kBefore : Layer::kFilter;
    case 6:
      return Layer::kAfter;
    default:
      return cuttable ? Layer::kCut : Layer::kArchive;
  }
}

// Zeros or noise (noise only when zeros are not allowed), of a size that
// matters to some reader.
Bytes Junk(Choices* choices, bool zerosAllowed, std::string* label) {
  const bool zeros = choices->Next(2) == 0 && zerosAllowed;
  const size_t size = NoiseSize(choices);
  *label = (zeros ? "zeros " : "noise ") + std::to_string(size);
  return zeros ? Bytes(size) : Noise(size, choices->Next(1 << 16), false);
}

}  // namespace

WrappedPayload WrapPayload(std::span<const uint8_t> payload, int maxLayers, Choices* choices) {
  WrappedPayload wrapped{{payload.begin(), payload.end()}, "payload"};
  Bytes& bytes = wrapped.bytes;
  std::string& recipe = wrapped.recipe;
  bool payloadPlain = true;  // the payload's bytes lie in bytes as they are
  bool cuttable = false;     // the outermost layer is a container that shows a cut
  size_t header = 0;         // the size of that container's header
  bool tar = false;          // the outermost layer is a tar
  bool tarCut = false;       // the outermost layer is a tar cut short
  const int layers = 1 + static_cast<int>(choices->Next(static_cast<uint32_t>(maxLayers)));
  for (int i = 0; i < layers; ++i) {
    switch (PickLayer(choices, payloadPlain, cuttable)) {
      case Layer::kFilter: {
        const FilterKind& filter = kFilters[choices->Next(std::size(kFilters))];
        if (Compress(filter, &bytes)) {
          recipe = std::string(filter.name) + "(" + recipe + ")";
          cuttable = filter.cutShows;
          header = filter.headerSize;
          tar = tarCut = false;
          payloadPlain = false;
        }
        break;
      }
      case Layer::kArchive: {
        const FormatKind& format = kFormats[choices->Next(std::size(kFormats))];
        if (Archive(format, choices, &bytes, &recipe)) {
          cuttable = true;
          header = format.headerSize;
          tar = std::string_view(format.name).ends_with("tar");  // tar, ustar
          tarCut = false;
          payloadPlain = payloadPlain && format.stored;
        }
        break;
      }
      case Layer::kBefore: {
        std::string label;
        const Bytes before = Junk(choices, true, &label);
        bytes.insert(bytes.begin(), before.begin(), before.end());
        recipe = label + " + " + recipe;
        cuttable = false;
        break;
      }
      case Layer::kAfter: {
        std::string label;
        // Zeros after a tar cut between its records are its end: a tar
        // that reads whole, with the payload's member cut away.
        const Bytes after = Junk(choices, !tarCut, &label);
        tar = tarCut = false;
        bytes.insert(bytes.end(), after.begin(), after.end());
        recipe += " + " + label;
        cuttable = false;
        break;
      }
      case Layer::kCut: {
        // Past the header (a file cut within it is no longer that format, just
        // a few bytes), short of the end.
        const size_t least = std::min(header + 1, bytes.size() - 1);
        const size_t keep = least + choices->Next(static_cast<uint32_t>(bytes.size() - least));
        recipe =
            "cut " + std::to_string(keep) + "/" + std::to_string(bytes.size()) + "(" + recipe + ")";
        bytes.resize(keep);
        tarCut = tar;
        cuttable = false;
        payloadPlain = false;
        break;
      }
    }
  }
  return wrapped;
}

}  // namespace vorbask::testing
