// The scanner library's C interface: the records it gives are those that
// `vorbask scan --json` prints for the same input, byte for byte, with the
// same options; bad arguments fail cleanly, and a callback can stop a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_fixture.h"
#include "support/module_loader.h"
#include "vorbask_scanner.h"

namespace vorbask::testing {
namespace {

// Gathers what a scan gives: every record's bytes joined in the order given, how many there were,
// and after how many records to ask for a stop.
struct Records {
  std::string text;
  size_t count = 0;
  // With the default of SIZE_MAX the count never reaches the limit, so a scan runs to its end.
  size_t stopAfter = SIZE_MAX;
};

// A record callback: appends the record's length bytes, which need no terminating zero, then
// returns 1 once stopAfter records have arrived and 0 before that. The tests expect a nonzero
// return to end the scan with VORBASK_SCANNER_STOPPED.
int Collect(void* user, const char* record, size_t length) {
  auto* records = static_cast<Records*>(user);
  records->text.append(record, length);
  return ++records->count >= records->stopAfter ? 1 : 0;
}

// A stream over bytes that gives them in pieces of the sizes listed, in
// turn (never more than asked), then fails after failAfter bytes if set.
struct PiecedStream {
  std::string_view bytes;
  std::vector<size_t> pieces = {1, 3, 4093, 65537, 7};
  size_t failAfter = SIZE_MAX;
  // Bytes handed out so far; each read starts here.
  size_t at = 0;
  // Counts the reads, and picks the piece size in turn modulo the list's length.
  size_t turn = 0;
};

// Each call gives the smallest of the next piece size, the caller's capacity and the bytes left.
// When none are left it returns 0, which ends the stream. Once at least failAfter bytes have been
// given, it returns -1. Because the check runs before a read, a read can pass failAfter; only the
// next call fails.
long long ReadPiece(void* user, void* buffer, size_t capacity) {
  auto* stream = static_cast<PiecedStream*>(user);
  if (stream->at >= stream->failAfter) return -1;
  const size_t piece = stream->pieces[stream->turn++ % stream->pieces.size()];
  const size_t count = std::min({piece, capacity, stream->bytes.size() - stream->at});
  std::memcpy(buffer, stream->bytes.data() + stream->at, count);
  stream->at += count;
  return static_cast<long long>(count);
}

// A reader that claims one byte more than the buffer holds and copies nothing; the scan must
// report this as an error record.
long long ReadTooMuch(void*, void*, size_t capacity) {
  return static_cast<long long>(capacity) + 1;
}

struct ScannerDeleter {
  void operator()(VorbaskScanner* scanner) const { vorbask_scanner_free(scanner); }
};
using ScannerPtr = std::unique_ptr<VorbaskScanner, ScannerDeleter>;

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScannerInterfaceTest : public ScanToolTest {
 protected:
  // Uses EXPECT rather than ASSERT because the helper returns a value. On failure it returns a
  // null scanner, so callers assert that it is not null. The error string is freed whether or not
  // one was set.
  ScannerPtr Open(const VorbaskScannerOptions& options) {
    VorbaskScanner* scanner = nullptr;
    char* error = nullptr;
    const VorbaskScannerStatus status =
        vorbask_scanner_open(Library().c_str(), &options, &scanner, &error);
    EXPECT_EQ(status, VORBASK_SCANNER_OK) << (error != nullptr ? error : "");
    vorbask_scanner_free_string(error);
    return ScannerPtr(scanner);
  }

  std::string Library() const { return (dir_.path() / "lib.vlb").string(); }

  // Also expects exactly one record, since a stream is scanned as a single input. The name
  // defaults to "-", which is what the tool is given for standard input.
  static std::string ScanStream(VorbaskScanner* scanner, PiecedStream* stream,
                                const char* name = "-") {
    Records records;
    EXPECT_EQ(vorbask_scanner_scan_stream(scanner, ReadPiece, stream, name, Collect, &records),
              VORBASK_SCANNER_OK);
    EXPECT_EQ(records.count, 1u);
    return records.text;
  }

  static std::string ScanMemory(VorbaskScanner* scanner, std::string_view bytes, const char* name) {
    Records records;
    EXPECT_EQ(
        vorbask_scanner_scan_memory(scanner, bytes.data(), bytes.size(), name, Collect, &records),
        VORBASK_SCANNER_OK);
    return records.text;
  }

  static std::string ScanPath(VorbaskScanner* scanner, const std::string& path) {
    Records records;
    EXPECT_EQ(vorbask_scanner_scan_path(scanner, path.c_str(), Collect, &records),
              VORBASK_SCANNER_OK);
    return records.text;
  }
};

// Pairs the tool's command-line flags with a setter that puts the same settings into the library's
// options, so both sides scan alike.
struct OptionsCase {
  const char* name;
  std::vector<std::string> toolOptions;
  void (*set)(VorbaskScannerOptions*);
  // The tool refuses limits where it cannot look inside archives; the
  // library takes them and says that archives are off.
  bool limits = false;
};

// Every test that loops over these cases runs each case against both the tool and the library.
const OptionsCase kOptionsCases[] = {
    {"defaults", {}, [](VorbaskScannerOptions*) {}},
    {"show matches", {"--show-matches"}, [](VorbaskScannerOptions* o) { o->showMatches = 1; }},
    {"no archives", {"--no-archives"}, [](VorbaskScannerOptions* o) { o->lookInsideArchives = 0; }},
    {"small limits",
     {"--max-member-size", "100", "--max-archive-depth", "2", "--max-archive-members", "3"},
     [](VorbaskScannerOptions* o) {
       o->maxMemberSize = 100;
       o->maxArchiveDepth = 2;
       o->maxArchiveMembers = 3;
     },
     true},
};

// For each case, the tool scans each folder with the same library and the --json flag. Its
// standard output must equal the joined records of scan_path byte for byte.
TEST_F(ScannerInterfaceTest, RecordsAreTheToolsForTheSameFoldersAndOptions) {
  const std::filesystem::path folders[] = {dir_.path() / "tree",
                                           TestBinaryDirectory() / "archive-fixtures"};
  for (const OptionsCase& c : kOptionsCases) {
    VorbaskScannerOptions options;
    vorbask_scanner_options_init(&options);
    c.set(&options);
    const ScannerPtr scanner = Open(options);
    ASSERT_NE(scanner, nullptr) << c.name;
    // When archives are off, the tool refuses these limits, so there is no output to compare
    // against.
    if (c.limits && vorbask_scanner_archives_off(scanner.get()) != nullptr) continue;
    for (const std::filesystem::path& folder : folders) {
      std::vector<std::string> args = {"scan", "-l", Library(), "--no-progress", "--json"};
      args.insert(args.end(), c.toolOptions.begin(), c.toolOptions.end());
      args.push_back(folder.string());
      const ToolRun tool = RunTool(args);
      // An empty output means the tool failed; its standard error is shown instead of a useless
      // comparison.
      ASSERT_FALSE(tool.out.empty()) << c.name << ": " << tool.err;
      EXPECT_EQ(ScanPath(scanner.get(), folder.string()), tool.out) << c.name << " " << folder;
    }
  }
}

TEST_F(ScannerInterfaceTest, MemoryGivesTheRecordOfTheFileWithTheSameBytes) {
  // A zero-length file, so that scanning zero bytes from memory is checked as well.
  Write("empty", "");
  const std::filesystem::path fixtures = TestBinaryDirectory() / "archive-fixtures";
  const std::filesystem::path files[] = {fixtures / "detect.tar.gz", fixtures / "encrypted.zip",
                                         dir_.path() / "empty"};
  VorbaskScannerOptions options;
  vorbask_scanner_options_init(&options);
  const ScannerPtr scanner = Open(options);
  ASSERT_NE(scanner, nullptr);
  for (const std::filesystem::path& file : files) {
    const std::string bytes = ReadWhole(file);
    Records records;
    // The file's path is passed as the name, so a record from memory can match the record from the
    // path exactly.
    ASSERT_EQ(vorbask_scanner_scan_memory(scanner.get(), bytes.data(), bytes.size(),
                                          file.string().c_str(), Collect, &records),
              VORBASK_SCANNER_OK);
    EXPECT_EQ(records.count, 1u);
    EXPECT_EQ(records.text, ScanPath(scanner.get(), file.string())) << file;
  }
}

TEST_F(ScannerInterfaceTest, StreamsGiveTheRecordsOfStandardInput) {
  const std::filesystem::path fixtures = TestBinaryDirectory() / "archive-fixtures";
  // With the default pieces of 1, 3 and 4093 bytes, the third read ends at offset 4097, if the
  // buffer allows. The marker begins at 4090, so 7 of its bytes come in one read and the rest in
  // the next. The empty input ends at the first read, which returns 0.
  const std::string inputs[] = {
      ReadWhole(fixtures / "detect.tar.gz"), ReadWhole(fixtures / "encrypted.zip"),
      // Signatures cut across the reader's pieces.
      std::string(4090, 'x') + "VORBASK-TEST-MARKER wide-marker", "probable-thing", ""};
  for (const OptionsCase& c : kOptionsCases) {
    VorbaskScannerOptions options;
    vorbask_scanner_options_init(&options);
    c.set(&options);
    const ScannerPtr scanner = Open(options);
    ASSERT_NE(scanner, nullptr) << c.name;
    if (c.limits && vorbask_scanner_archives_off(scanner.get()) != nullptr) continue;
    for (const std::string& input : inputs) {
      std::vector<std::string> args = {"scan", "-l", Library(), "--no-progress", "--json"};
      args.insert(args.end(), c.toolOptions.begin(), c.toolOptions.end());
      args.push_back("-");
      // The tool reads the same bytes from standard input, as "-".
      const ToolRun tool = RunTool(args, Input(input));
      ASSERT_FALSE(tool.out.empty()) << c.name << ": " << tool.err;
      PiecedStream stream{input};
      EXPECT_EQ(ScanStream(scanner.get(), &stream), tool.out) << c.name << " " << input.size();
    }
  }
}

// Beyond the read buffer (32 MiB) without looking inside archives, the
// stream is fed to the engine a buffer at a time: what straddles the
// buffers' seam is found, and the record is that of the whole block.
TEST_F(ScannerInterfaceTest, StreamsBeyondTheBufferAreSearchedWhole) {
  // 32 << 20 is 33554432. The marker placed 9 bytes before this offset is 19 bytes long, so 9
  // bytes fall before the seam and 10 after it. The second string starts 100 bytes past the seam,
  // in the second buffer.
  constexpr size_t kSeam = size_t{32} << 20;
  std::string bytes(kSeam + 4096, 'x');
  bytes.replace(kSeam - 9, 19, "VORBASK-TEST-MARKER");
  bytes.replace(kSeam + 100, 14, "probable-thing");
  VorbaskScannerOptions options;
  vorbask_scanner_options_init(&options);
  options.lookInsideArchives = 0;
  options.showMatches = 1;
  const ScannerPtr scanner = Open(options);
  ASSERT_NE(scanner, nullptr);
  // Reads of 1 MiB, 12345 bytes and 1 byte, in turn, so the read sizes do not line up with the 32
  // MiB seam.
  PiecedStream stream{bytes, {1 << 20, 12345, 1}};
  const std::string record = ScanStream(scanner.get(), &stream, "big");
  EXPECT_NE(record.find("Combo"), std::string::npos) << record;
  // The same bytes scanned in one block from memory must give the identical record.
  EXPECT_EQ(record, ScanMemory(scanner.get(), bytes, "big"));
}

TEST_F(ScannerInterfaceTest, AStreamThatCannotBeReadIsAnErrorRecord) {
  VorbaskScannerOptions options;
  vorbask_scanner_options_init(&options);
  const ScannerPtr scanner = Open(options);
  ASSERT_NE(scanner, nullptr);
  const std::string bytes(100000, 'x');
  PiecedStream failing{bytes};
  // The default pieces give 4097 bytes after three reads, so this stream fails only after a few
  // reads.
  failing.failAfter = 5000;
  Records tooMuch;
  // A reader that misbehaves still yields status OK; the failure is carried in the record instead.
  ASSERT_EQ(
      vorbask_scanner_scan_stream(scanner.get(), ReadTooMuch, nullptr, "s", Collect, &tooMuch),
      VORBASK_SCANNER_OK);
  for (const std::string& record : {ScanStream(scanner.get(), &failing, "s"), tooMuch.text}) {
    EXPECT_NE(record.find(R"("status":"error")"), std::string::npos) << record;
  }
  // A null reader, and below it a null name, are refused. Collect is given a null user here, so no
  // record may be delivered before the refusal.
  EXPECT_EQ(vorbask_scanner_scan_stream(scanner.get(), nullptr, nullptr, "s", Collect, nullptr),
            VORBASK_SCANNER_BAD_ARGUMENT);
  EXPECT_EQ(
      vorbask_scanner_scan_stream(scanner.get(), ReadTooMuch, nullptr, nullptr, Collect, nullptr),
      VORBASK_SCANNER_BAD_ARGUMENT);
}

TEST_F(ScannerInterfaceTest, ClonesShareTheLibraryAndScanAlike) {
  VorbaskScannerOptions options;
  vorbask_scanner_options_init(&options);
  options.showMatches = 1;
  const ScannerPtr scanner = Open(options);
  ASSERT_NE(scanner, nullptr);
  VorbaskScanner* made = nullptr;
  ASSERT_EQ(vorbask_scanner_clone(scanner.get(), &made), VORBASK_SCANNER_OK);
  // The clone has its own owner and is freed separately from the scanner it was made from.
  const ScannerPtr clone(made);
  const std::string tree = (dir_.path() / "tree").string();
  // The clone must give the same records as the original, including the matches that showMatches
  // adds.
  EXPECT_EQ(ScanPath(clone.get(), tree), ScanPath(scanner.get(), tree));
}

TEST_F(ScannerInterfaceTest, ACallbackStopsTheScan) {
  VorbaskScannerOptions options;
  vorbask_scanner_options_init(&options);
  const ScannerPtr scanner = Open(options);
  ASSERT_NE(scanner, nullptr);
  Records records;
  // Asks for a stop after the first record, although the tree holds more than one input.
  records.stopAfter = 1;
  const std::string tree = (dir_.path() / "tree").string();
  EXPECT_EQ(vorbask_scanner_scan_path(scanner.get(), tree.c_str(), Collect, &records),
            VORBASK_SCANNER_STOPPED);
  EXPECT_EQ(records.count, 1u);
}

TEST_F(ScannerInterfaceTest, BadArgumentsAndLibrariesFailWithoutAScanner) {
  VorbaskScannerOptions good;
  vorbask_scanner_options_init(&good);
  VorbaskScannerOptions unknownSize = good;
  // A size value that the library does not accept, which must make open fail.
  unknownSize.size = 4;
  VorbaskScannerOptions memberTooLarge = good;
  // 1 << 31 is 2147483648 bytes, a member limit that open must refuse.
  memberTooLarge.maxMemberSize = uint64_t{1} << 31;
  const std::string missing = (dir_.path() / "missing.vlb").string();
  // A folder where a library file is expected, which must fail just as a missing file does.
  const std::string rules = (dir_.path() / "tree").string();  // a folder
  const std::string library = Library();
  struct Case {
    const char* library;
    const VorbaskScannerOptions* options;
    VorbaskScannerStatus status;
  } const cases[] = {
      {missing.c_str(), &good, VORBASK_SCANNER_NO_LIBRARY},
      {rules.c_str(), &good, VORBASK_SCANNER_NO_LIBRARY},
      {library.c_str(), &unknownSize, VORBASK_SCANNER_BAD_ARGUMENT},
      {library.c_str(), &memberTooLarge, VORBASK_SCANNER_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    // The scanner starts as a non-null pointer that cannot be a scanner, so the check below proves
    // that a failing open writes nullptr.
    VorbaskScanner* scanner = reinterpret_cast<VorbaskScanner*>(&good);
    char* error = nullptr;
    EXPECT_EQ(vorbask_scanner_open(c.library, c.options, &scanner, &error), c.status) << c.library;
    EXPECT_EQ(scanner, nullptr);
    ASSERT_NE(error, nullptr);
    if (c.status == VORBASK_SCANNER_NO_LIBRARY) {
      // An rfind starting at position 0 that returns 0 means the error message begins with the
      // prefix and the library path.
      EXPECT_EQ(std::string(error).rfind("cannot load the library " + std::string(c.library), 0),
                0u)
          << error;
    }
    vorbask_scanner_free_string(error);
  }
  const ScannerPtr scanner = Open(good);
  ASSERT_NE(scanner, nullptr);
  // A scan with no callback is refused.
  EXPECT_EQ(vorbask_scanner_scan_path(scanner.get(), "x", nullptr, nullptr),
            VORBASK_SCANNER_BAD_ARGUMENT);
  // A null buffer with a nonzero length is refused.
  EXPECT_EQ(vorbask_scanner_scan_memory(scanner.get(), nullptr, 1, "x", Collect, nullptr),
            VORBASK_SCANNER_BAD_ARGUMENT);
}

TEST_F(ScannerInterfaceTest, SaysWhyArchivesAreNotLookedInside) {
  VorbaskScannerOptions options;
  vorbask_scanner_options_init(&options);
  const ScannerPtr looking = Open(options);
  options.lookInsideArchives = 0;
  const ScannerPtr notLooking = Open(options);
  ASSERT_NE(looking, nullptr);
  ASSERT_NE(notLooking, nullptr);
  // Without archive support both say so; else only the one told not to look.
  const char* const off = vorbask_scanner_archives_off(looking.get());
  if (off != nullptr) {
    EXPECT_STREQ(off, "this vorbask was built without archive support");
  }
  // When archive support is present, the scanner that was told not to look names the tool's
  // --no-archives flag as the reason.
  EXPECT_STREQ(vorbask_scanner_archives_off(notLooking.get()),
               off != nullptr ? off : "--no-archives");
}

}  // namespace
}  // namespace vorbask::testing
