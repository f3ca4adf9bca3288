// Messages about source files: errors and warnings with a position, printed
// the way compilers print them (path:line:column, the line, a caret).
#ifndef VORBASK_LANG_DIAGNOSTICS_H_
#define VORBASK_LANG_DIAGNOSTICS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vorbask::lang {

struct SourceFile {
  std::string path;  // as given on the command line; used in messages
  std::string text;
};

// A byte position in one of the files of a build.
struct Location {
  uint32_t file = 0;  // index into the build's files
  uint32_t offset = 0;
};

enum class Severity { kWarning, kError };

struct Diagnostic {
  Severity severity = Severity::kError;
  bool located = true;  // false for messages about the build as a whole
  Location location;
  std::string message;
};

class Diagnostics {
 public:
  void Error(Location at, std::string message);
  void Warning(Location at, std::string message);
  // A message that belongs to no position (for example a bad environment).
  void GlobalError(std::string message);

  bool HasErrors() const;
  bool HasWarnings() const;
  // Errors and warnings, ordered by file and position (stable otherwise).
  std::vector<Diagnostic> Sorted() const;

 private:
  std::vector<Diagnostic> list_;
};

// Line and column (both from 1) of a byte offset; the column counts UTF-8
// characters, so that it matches what an editor shows.
struct LineColumn {
  uint32_t line = 1;
  uint32_t column = 1;
};
LineColumn FindLineColumn(const std::string& text, uint32_t offset);

// "path:line:column: error: message", the source line and a caret under the
// position, each ending in a newline.
std::string FormatDiagnostic(const std::vector<SourceFile>& files, const Diagnostic& diagnostic);

// "path:line:column" of a location, for messages that point elsewhere.
std::string DescribeLocation(const std::vector<SourceFile>& files, Location at);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_DIAGNOSTICS_H_
