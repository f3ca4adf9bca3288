/*
 * Collects errors and warnings in the order they are reported, sorts them by file and position,
 * and turns each into compiler-style text: path:line:column, the source line, and a caret under
 * the position. LineAround finds the line that holds a byte offset, and ColumnIn counts characters
 * from that line's start. A SourceFile's LineStarts records where each line starts on its first
 * lookup, so every later lookup is a binary search. The file text must not change after that first
 * lookup.
 */
#include "lang/diagnostics.h"

#include <algorithm>
#include <tuple>

#include "lang/source_text.h"

namespace vorbask::lang {
namespace {

// [begin, end) of the line that holds offset, without its line break.
std::pair<size_t, size_t> LineAround(const std::string& text, size_t offset) {
  // An offset past the end is clamped so that it lands on the last line. At offset 0 the rfind is
  // skipped, because offset - 1 would wrap around.
  offset = std::min(offset, text.size());
  // The search starts just before offset, so a '\n' at offset itself ends the line around it
  // rather than starting the next one.
  const size_t newline = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
  // The first line starts after any byte-order mark.
  const size_t begin = newline == std::string::npos ? ByteOrderMarkLength(text) : newline + 1;
  size_t end = text.find('\n', offset);
  if (end == std::string::npos) end = text.size();
  // The '\r' of a CRLF ending is dropped; the end > begin guard keeps an empty line from ending
  // before it begins.
  if (end > begin && text[end - 1] == '\r') --end;
  return {begin, end};
}

// The column of offset on the line that starts at begin.
LineColumn ColumnIn(const std::string& text, uint32_t offset, uint32_t line, size_t begin) {
  // An offset at or before begin, such as one inside a byte-order mark, gives column 1. On the
  // line "ab\tc", the offset of c is begin + 3, so three characters are counted and the column is
  // 4.
  const size_t column = std::min<size_t>(offset, text.size());
  return {line,
          static_cast<uint32_t>(
              column <= begin
                  ? 1
                  : CountCharacters(std::string_view(text).substr(begin, column - begin)) + 1)};
}

}  // namespace

const char* WarningKindSummary(WarningKind kind) {
  switch (kind) {
    case WarningKind::kNone:
      return "errors";
    case WarningKind::kPointlessDuplicateMark:
      return "duplicate-id marks on ids that nothing before has";
    case WarningKind::kUndefinedId:
      return "references to ids that nothing defines";
    case WarningKind::kUnusedSignature:
      return "signatures not used by any rule";
    case WarningKind::kEmptyPattern:
      return "empty patterns";
    case WarningKind::kShortPattern:
      return "patterns of 1 or 2 bytes";
    case WarningKind::kSelfReference:
      return "rules that refer to themselves";
    case WarningKind::kConstantRule:
      return "reportable rules with a constant value";
    case WarningKind::kSearchWindow:
      return "patterns that shorten the search window";
    case WarningKind::kLibraryContent:
      return "libraries without signatures or reportable rules";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

void Diagnostics::Error(Location at, std::string message) {
  list_.push_back({Severity::kError, true, at, std::move(message)});
}

void Diagnostics::Warning(Location at, std::string message, WarningKind kind) {
  list_.push_back({Severity::kWarning, true, at, std::move(message), false, kind});
}

void Diagnostics::FileError(uint32_t file, std::string message) {
  // Offset 0 only fills the location; with wholeFile set, FormatDiagnostic prints just the path.
  list_.push_back({Severity::kError, true, {file, 0}, std::move(message), true});
}

void Diagnostics::GlobalError(std::string message) {
  list_.push_back({Severity::kError, false, {}, std::move(message)});
}

void Diagnostics::GlobalWarning(std::string message, WarningKind kind) {
  list_.push_back({Severity::kWarning, false, {}, std::move(message), false, kind});
}

bool Diagnostics::HasErrors() const {
  return std::any_of(list_.begin(), list_.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::kError; });
}

std::vector<Diagnostic> Diagnostics::Sorted() const {
  std::vector<Diagnostic> sorted = list_;
  // Since false sorts before true, messages without a location come first. The stable sort keeps
  // report order among messages at the same position.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return std::make_tuple(a.located, a.location.file, a.location.offset) <
           std::make_tuple(b.located, b.location.file, b.location.offset);
  });
  return sorted;
}

std::pair<uint32_t, size_t> LineStarts::Find(const std::string& text, size_t offset) const {
  // Built once, on the first call. The start of the first line is not stored in starts_.
  if (!made_) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      starts_.push_back(at + 1);
    }
    made_ = true;
  }
  offset = std::min(offset, text.size());
  const auto before = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                          starts_.begin());
  return {static_cast<uint32_t>(before + 1),
          before == 0 ? ByteOrderMarkLength(text) : starts_[before - 1]};
}

LineColumn FindLineColumn(const std::string& text, uint32_t offset) {
  const auto [begin, end] = LineAround(text, offset);
  // Counts newlines on every call; the SourceFile overload uses the cached starts instead.
  const auto line = static_cast<uint32_t>(
      std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(begin), '\n') + 1);
  return ColumnIn(text, offset, line, begin);
}

LineColumn FindLineColumn(const SourceFile& file, uint32_t offset) {
  const auto [line, begin] = file.lines.Find(file.text, offset);
  return ColumnIn(file.text, offset, line, begin);
}

std::string DescribeLocation(const std::vector<SourceFile>& files, Location at) {
  // files.at throws std::out_of_range for a file index outside the build's files.
  const SourceFile& file = files.at(at.file);
  const LineColumn lc = FindLineColumn(file, at.offset);
  return file.path + ":" + std::to_string(lc.line) + ":" + std::to_string(lc.column);
}

std::string FormatDiagnostic(const std::vector<SourceFile>& files, const Diagnostic& d) {
  const char* severity = d.severity == Severity::kError ? "error" : "warning";
  if (!d.located)
    return ShowableText(std::string("vorbask: ") + severity + ": " + d.message) + "\n";
  const SourceFile& file = files.at(d.location.file);
  if (d.wholeFile) return ShowableText(file.path + ": " + severity + ": " + d.message) + "\n";
  std::string out =
      ShowableText(DescribeLocation(files, d.location) + ": " + severity + ": " + d.message) + "\n";
  const auto [begin, end] = LineAround(file.text, d.location.offset);
  // The caret offset within the line; the min makes it 0 when offset is before begin (inside a
  // byte-order mark) rather than wrapping around.
  const ShownLine shown = ShowLine(std::string_view(file.text).substr(begin, end - begin),
                                   d.location.offset - std::min<size_t>(begin, d.location.offset));
  return out + shown.line + "\n" + shown.caretIndent + "^\n";
}

}  // namespace vorbask::lang
