/*
 * Builds the fixture shared by the scan tests: a signature library, a small tree of files, and
 * helpers that turn the tool's output into lines to compare. SetUp writes lib.vlb and the tree,
 * then adds a sparse tree/big.bin of kBigFile bytes that TestTreeFiles does not list. kTreeLines
 * is the expected output for that whole tree, so it includes big.bin. Native and WithNativePaths
 * turn the generic '/' paths in those lines into the form the tool prints.
 */
#include "scan/scan_fixture.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "library/format.h"
#include "library/writer.h"
#include "platform/files.h"
#include "rules/opcodes.h"
#include "support/library_files.h"

namespace vorbask::testing {

void WriteTestLibrary(const std::filesystem::path& path) {
  ContainerSource source;
  source.buildTime = 0x01DA'0000'0000'0000ull;
  source.signatures = {
      Signature(1, "VORBASK-TEST-MARKER"),
      Signature(2, "probable-thing"),
      Signature(3, "wide-marker", SIG_FLAG_UTF16),
      Signature(4, "line-break-name"),
  };
  // Rule 4 refers to rules 1 and 2 by their ids, so those ids must stay as given.
  source.rules = {
      Rule(1, "Test.Marker", SigNode(1)),
      Rule(2, "Suspicious.Probable", CountedNode(OP_MUL, {DoubleNode(0.6), SigNode(2)})),
      Rule(3, "Wide.Marker", SigNode(3)),
      Rule(4, "Combo", CountedNode(OP_AND, {RuleNode(1), RuleNode(2)})),
      Rule(5, "Evil\nName", SigNode(4)),
  };
  const Bytes file = PackLibrary(BuildContainer(source));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

namespace {

// A literal with its embedded zero bytes.
template <size_t N>
std::string Raw(const char (&text)[N]) {
  // N counts the literal's closing zero, so N - 1 bytes are kept, including every embedded zero
  // that a const char* constructor would stop at.
  return std::string(text, N - 1);
}

}  // namespace

const std::vector<TreeFile>& TestTreeFiles() {
  // Built once, on the first call, and shared by every caller.
  static const std::vector<TreeFile> files = {
      {"tree/both.bin", Raw("MZ\0\0 vorbask-test-marker ... probable-thing")},
      {"tree/clean.txt", "nothing to see here\n"},
      {"tree/empty", ""},
      {"tree/marked.txt", "hello VORBASK-TEST-MARKER bye\n"},
      {"tree/newline.bin", "a line-break-name here"},
      {"tree/sub dir/\xC3\xBCn\xC3\xAF"
       "code n\xC3\xA4me.bin",
       "a probable-thing\n"},
      {"tree/wide.bin", Raw("w\0i\0d\0e\0-\0m\0a\0r\0k\0e\0r\0")},
  };
  return files;
}

void WriteFileUnder(const std::filesystem::path& root, const std::string& path,
                    const std::string& content) {
  const std::filesystem::path file = root / platform::PathFromUtf8(path);
  std::filesystem::create_directories(file.parent_path());
  // operator<< writes the whole std::string, zero bytes included.
  std::ofstream(file, std::ios::binary) << content;
}

void WriteTestTree(const std::filesystem::path& root) {
  for (const TreeFile& file : TestTreeFiles()) WriteFileUnder(root, file.path, file.content);
}

std::string Native(std::string_view generic) {
  std::string out(generic);
#if defined(_WIN32)
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
#endif
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Drops the '\r' of a CRLF line end, so output compares the same on every platform. A last
    // line without a line end is still kept, and an empty text gives no lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// In the tool's order. The newline in rule 5's name is printed escaped as \x0A.
const std::vector<std::string> kTreeLines = {
    "tree/big.bin: OK",
    "tree/both.bin: Test.Marker (level 1)",
    "tree/both.bin: Suspicious.Probable (level 2)",
    "tree/both.bin: Combo (level 1)",
    "tree/clean.txt: OK",
    "tree/empty: SKIPPED (empty file)",
    "tree/marked.txt: Test.Marker (level 1)",
    "tree/newline.bin: Evil\\x0AName (level 1)",
    "tree/sub dir/\xC3\xBCn\xC3\xAF"
    "code n\xC3\xA4me.bin: Suspicious.Probable (level 2)",
    "tree/wide.bin: Wide.Marker (level 1)",
};

int64_t SummaryCount(const std::string& err, const std::string& label) {
  // The label must be followed by a colon and at least one space. For example, "files scanned:
  // 7" gives 7.
  const std::regex pattern(label + ": +([0-9]+)");
  std::smatch match;
  return std::regex_search(err, match, pattern) ? std::stoll(match[1]) : -1;
}

ToolOptions Input(std::string text) {
  ToolOptions options;
  options.input = std::move(text);
  return options;
}

ToolOptions In(const std::filesystem::path& directory) {
  ToolOptions options;
  options.workingDirectory = directory;
  return options;
}

std::vector<std::string> WithNativePaths(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    // Only the part before the first ": " is converted, so the names and reasons after it stay as
    // they are.
    out.push_back(Native(line.substr(0, colon)) + line.substr(colon));
  }
  return out;
}

void ScanToolTest::SetUp() {
  WriteTestLibrary(dir_.path() / "lib.vlb");
  WriteTestTree(dir_.path());
  // This creates an empty file. resize_file then extends it without writing any data, so it reads
  // as zeros.
  std::ofstream(dir_.path() / "tree" / "big.bin").close();
  std::filesystem::resize_file(dir_.path() / "tree" / "big.bin", kBigFile);  // sparse
}

ToolRun ScanToolTest::Scan(std::vector<std::string> args, ToolOptions options) {
  // The fixed options go before the caller's arguments, and the working directory is always set to
  // the test folder.
  args.insert(args.begin(), {"scan", "-l", "lib.vlb", "--no-progress"});
  options.workingDirectory = dir_.path();
  return RunTool(args, options);
}

void ScanToolTest::Write(const std::string& path, const std::string& content) {
  WriteFileUnder(dir_.path(), path, content);
}

}  // namespace vorbask::testing
