// Members too large to hold with the archives around them (more than
// archive::kMostHeldBytes) are searched in the pieces that libarchive
// unpacks: a signature across the point where the held bytes end, or
// across a block of libarchive's, is found at its offset as in the member's
// bytes scanned whole; a member that may hold an archive that was not
// opened is never clean; and archives nested so deep into held bytes that
// what they unpack no longer fits are searched in pieces too.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_limits.h"
#include "archive/archive_walker.h"
#include "scanner/engine_handle.h"
#include "scanner/file_scanner.h"
#include "scanner/match_finder.h"
#include "support/temp_dir.h"
#include "support/wrapped_scan.h"

namespace vorbask::testing {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kHeld = archive::kMostHeldBytes;
constexpr uint64_t kMiB = archive::kMebibyte;

struct WriterFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
  void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

la_ssize_t Append(struct archive*, void* out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + size);
  return static_cast<la_ssize_t>(size);
}

struct Entry {
  std::string name;
  Bytes content;
};

// An archive in memory: tar, or zip (deflated), gzip-compressed or not.
Bytes Write(int (*format)(struct archive*), bool gzip, const std::vector<Entry>& entries) {
  Bytes out;
  size_t total = 0;
  for (const Entry& entry : entries) total += entry.content.size();
  out.reserve(total + total / 8 + kMiB);
  const std::unique_ptr<struct archive, WriterFree> a(archive_write_new());
  EXPECT_EQ(format(a.get()), ARCHIVE_OK);
  if (gzip) {
    EXPECT_EQ(archive_write_add_filter_gzip(a.get()), ARCHIVE_OK);
  }
  archive_write_set_options(a.get(), "compression-level=1");
  archive_write_set_bytes_in_last_block(a.get(), 1);
  EXPECT_EQ(archive_write_open(a.get(), &out, nullptr, Append, nullptr), ARCHIVE_OK);
  for (const Entry& entry : entries) {
    const std::unique_ptr<struct archive_entry, EntryFree> header(archive_entry_new());
    archive_entry_set_pathname(header.get(), entry.name.c_str());
    archive_entry_set_filetype(header.get(), AE_IFREG);
    archive_entry_set_perm(header.get(), 0644);
    archive_entry_set_size(header.get(), static_cast<la_int64_t>(entry.content.size()));
    EXPECT_EQ(archive_write_header(a.get(), header.get()), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(a.get(), entry.content.data(), entry.content.size()),
              static_cast<la_ssize_t>(entry.content.size()));
  }
  EXPECT_EQ(archive_write_close(a.get()), ARCHIVE_OK);
  return out;
}

// Text that compresses well and is no archive, with the marker at each
// offset given.
Bytes Filler(uint64_t size, const std::vector<uint64_t>& markersAt = {}) {
  static constexpr char kLine[] = "a line of ordinary text, neither archive nor payload\n";
  Bytes bytes(size);
  for (uint64_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(kLine[i % (sizeof kLine - 1)]);
  for (const uint64_t at : markersAt) {
    std::memcpy(bytes.data() + at, kWrappedMarker, std::strlen(kWrappedMarker));
  }
  return bytes;
}

class LargeMemberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
    WriteMarkerLibrary(dir_.path() / "marker.vlb");
    std::string reason;
    library_ = tool::LoadScanLibrary((dir_.path() / "marker.vlb").string(), true, &reason);
    ASSERT_NE(library_, nullptr) << reason;
    engine_ = tool::EngineHandle::Create(library_);
    ASSERT_TRUE(engine_);
    finder_.emplace(library_.get());
  }

  tool::FileResult Scan(const Bytes& bytes) {
    tool::ScanContext context{*engine_, {}};
    context.matches = &*finder_;
    return ScanAsFile(bytes, &context);
  }

  // The record of bytes scanned whole as a file of their own.
  tool::FileResult ScanWhole(const std::string& path, const Bytes& bytes) {
    return tool::ScanBytes(path, bytes, *engine_, &*finder_);
  }

  static const tool::FileResult* Member(const tool::FileResult& file, const std::string& path) {
    for (const tool::FileResult& member : file.members) {
      if (member.path == path) return &member;
    }
    ADD_FAILURE() << "no member " << path;
    return nullptr;
  }

  TempDir dir_;
  tool::ScanLibraryPtr library_;
  std::optional<tool::EngineHandle> engine_;
  std::optional<tool::MatchFinder> finder_;
};

void ExpectSameDetections(const tool::FileResult& streamed, const tool::FileResult& whole) {
  EXPECT_EQ(streamed.status, whole.status);
  EXPECT_EQ(streamed.size, whole.size);
  EXPECT_EQ(streamed.reason, whole.reason);
  ASSERT_EQ(streamed.detections.size(), whole.detections.size());
  for (size_t i = 0; i < whole.detections.size(); ++i) {
    const tool::Detection& a = streamed.detections[i];
    const tool::Detection& b = whole.detections[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.level, b.level);
    ASSERT_EQ(a.matches.size(), b.matches.size());
    for (size_t j = 0; j < b.matches.size(); ++j) {
      EXPECT_EQ(a.matches[j].firstOffset, b.matches[j].firstOffset);
      EXPECT_EQ(a.matches[j].count, b.matches[j].count);
    }
  }
}

struct StraddleCase {
  const char* what;
  int (*format)(struct archive*);
  bool gzip;
};

TEST_F(LargeMemberTest, FindsSignaturesAcrossThePiecesOfAMemberTooLargeToHold) {
  // Across the end of the held bytes (the first piece), and across blocks
  // of libarchive's (16 KiB and 64 KiB for its deflate readers): every
  // occurrence is counted, the first at its offset.
  const std::vector<uint64_t> markersAt = {kHeld - 10, kHeld + (16 << 10) - 7,
                                           kHeld + (64 << 10) - 10, kHeld + (128 << 10) - 3};
  const Bytes content = Filler(kHeld + kMiB / 4, markersAt);
  const tool::FileResult whole = ScanWhole("wrapped//big.bin", content);
  ASSERT_EQ(whole.detections.size(), 1U);
  ASSERT_EQ(whole.detections[0].matches.size(), 1U);
  EXPECT_EQ(whole.detections[0].matches[0].firstOffset, markersAt[0]);
  EXPECT_EQ(whole.detections[0].matches[0].count, markersAt.size());
  const std::vector<StraddleCase> cases = {
      {"tar.gz", archive_write_set_format_ustar, true},
      {"tar", archive_write_set_format_ustar, false},
      {"deflated zip", archive_write_set_format_zip, false},
  };
  for (const StraddleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const tool::FileResult file =
        Scan(Write(c.format, c.gzip, {{"small.txt", Filler(1000)}, {"big.bin", content}}));
    EXPECT_EQ(tool::OverallStatus(file), tool::FileStatus::kDetected);
    const tool::FileResult* big = Member(file, "wrapped//big.bin");
    ASSERT_NE(big, nullptr);
    ExpectSameDetections(*big, whole);
    // Plain text, no archive: looked inside as far as there is anything.
    EXPECT_FALSE(big->archive) << big->archive->reason;
  }
}

TEST_F(LargeMemberTest, AMemberThatMayHoldAnArchiveNotOpenedIsNeverClean) {
  // A tar stored in a tar, larger than may be held: searched whole, and its
  // record says that its archive was not looked inside.
  const Bytes inner =
      Write(archive_write_set_format_ustar, false, {{"clean.txt", Filler(kHeld + kMiB / 4)}});
  const tool::FileResult file =
      Scan(Write(archive_write_set_format_ustar, false, {{"inner.tar", inner}}));
  const tool::FileResult* member = Member(file, "wrapped//inner.tar");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->status, tool::FileStatus::kClean);
  ASSERT_TRUE(member->archive);
  EXPECT_EQ(member->archive->status, tool::FileStatus::kSkipped);
  EXPECT_EQ(member->archive->reason, tool::kNotHeldReason);
  EXPECT_EQ(tool::OverallStatus(file), tool::FileStatus::kSkipped);
}

TEST_F(LargeMemberTest, NestedArchivesUnpackInPiecesWhereTheHeldBytesLeaveTooLittle) {
  // The outer stream (held) leaves less room than the inner tar.gz unpacks
  // to: the inner stream and its member are searched in pieces, and the
  // inner tar is still walked, from its compressed bytes.
  const uint64_t innerSize = 16 * kMiB;
  const uint64_t markerAt = innerSize - kMiB - 5;
  const Bytes innerContent = Filler(innerSize, {markerAt});
  const Bytes inner = Write(archive_write_set_format_ustar, true, {{"payload.bin", innerContent}});
  const Bytes outer = Write(archive_write_set_format_ustar, true,
                            {{"pad.txt", Filler(kHeld - 14 * kMiB)}, {"inner.tar.gz", inner}});
  const tool::FileResult file = Scan(outer);
  EXPECT_EQ(tool::OverallStatus(file), tool::FileStatus::kDetected);
  const tool::FileResult* payload = Member(file, "wrapped//inner.tar.gz//payload.bin");
  ASSERT_NE(payload, nullptr);
  ExpectSameDetections(*payload, ScanWhole(payload->path, innerContent));
  EXPECT_FALSE(payload->archive);
  const tool::FileResult* stream = Member(file, "wrapped//inner.tar.gz//inner.tar");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->status, tool::FileStatus::kDetected);
  EXPECT_FALSE(stream->archive);
  const tool::FileResult* archive = Member(file, "wrapped//inner.tar.gz");
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(archive->archive);
  EXPECT_EQ(archive->archive->format, "tar+gzip");
  EXPECT_EQ(archive->archive->status, tool::FileStatus::kClean);
}

}  // namespace
}  // namespace vorbask::testing
