// Messages about source files: errors and warnings with a position, printed
// the way compilers print them (path:line:column, the line, a caret).
#ifndef VORBASK_LANG_DIAGNOSTICS_H_
#define VORBASK_LANG_DIAGNOSTICS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorbask::lang {

// Where the lines of a text start: made by the first question, so that
// the positions of n messages cost one pass over the text, not n.
class LineStarts {
 public:
  // The number (from 1) of the line that holds offset, and the offset where
  // that line starts (after a byte-order mark, on the first line).
  std::pair<uint32_t, size_t> Find(const std::string& text, size_t offset) const;

 private:
  mutable std::vector<size_t> starts_;  // just after each '\n'
  mutable bool made_ = false;
};

struct SourceFile {
  std::string path;  // as given on the command line; used in messages
  std::string text;  // not changed once positions are asked for
  LineStarts lines{};
};

// A byte position in one of the files of a build.
struct Location {
  uint32_t file = 0;  // index into the build's files
  uint32_t offset = 0;
};

enum class Severity { kWarning, kError };

// What a warning is about. A large library can draw the same warning for
// thousands of its records; past the first few of a kind, the rest are
// counted instead of printed (FormatDiagnostics).
enum class WarningKind : uint8_t {
  kNone,  // errors
  kPointlessDuplicateMark,
  kUndefinedId,
  kUnusedSignature,
  kEmptyPattern,
  kShortPattern,
  kSelfReference,
  kConstantRule,
  kSearchWindow,
  kLibraryContent,
};
inline constexpr size_t kWarningKindCount = static_cast<size_t>(WarningKind::kLibraryContent) + 1;

// What the warnings of a kind are about, in the plural ("signatures not used
// by any rule").
const char* WarningKindSummary(WarningKind kind);

struct Diagnostic {
  Severity severity = Severity::kError;
  bool located = true;  // false for messages about the build as a whole
  Location location;
  std::string message;
  bool wholeFile = false;  // about location.file as a whole, not a place in it
  WarningKind kind = WarningKind::kNone;
};

class Diagnostics {
 public:
  void Error(Location at, std::string message);
  void Warning(Location at, std::string message, WarningKind kind);
  // About a file as a whole (for example one that is not text).
  void FileError(uint32_t file, std::string message);
  // Messages that belong to no file (for example a bad environment).
  void GlobalError(std::string message);
  void GlobalWarning(std::string message, WarningKind kind);

  bool HasErrors() const;
  // Errors and warnings, ordered by file and position (stable otherwise).
  std::vector<Diagnostic> Sorted() const;

 private:
  std::vector<Diagnostic> list_;
};

// Line and column (both from 1) of a byte offset; the column counts UTF-8
// characters (and each byte that is not UTF-8), so that it matches what an
// editor shows; a byte-order mark takes no column.
struct LineColumn {
  uint32_t line = 1;
  uint32_t column = 1;
};
LineColumn FindLineColumn(const std::string& text, uint32_t offset);
// The same through the file's line starts.
LineColumn FindLineColumn(const SourceFile& file, uint32_t offset);

// "path:line:column: error: message", the source line and a caret under the
// position, each ending in a newline; "path: error: message" about a whole
// file. Nothing of the file or the path goes to the terminal raw (see
// ShowableText).
std::string FormatDiagnostic(const std::vector<SourceFile>& files, const Diagnostic& diagnostic);

// "path:line:column" of a location, for messages that point elsewhere.
std::string DescribeLocation(const std::vector<SourceFile>& files, Location at);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_DIAGNOSTICS_H_
