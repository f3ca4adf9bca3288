#include "lang/diagnostics.h"

#include <algorithm>
#include <tuple>

namespace vorbask::lang {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// [begin, end) of the line that holds offset, without its line break.
std::pair<size_t, size_t> LineAround(const std::string& text, size_t offset) {
  offset = std::min(offset, text.size());
  const size_t newline = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
  const size_t begin = newline == std::string::npos ? 0 : newline + 1;
  size_t end = text.find('\n', offset);
  if (end == std::string::npos) end = text.size();
  if (end > begin && text[end - 1] == '\r') --end;
  return {begin, end};
}

// Spaces up to the column of offset in the line [begin, ...); tabs are kept so
// that the caret lines up however the terminal shows them.
std::string CaretLine(const std::string& text, size_t begin, size_t offset) {
  std::string caret;
  for (size_t i = begin; i < offset && i < text.size(); ++i) {
    if (text[i] == '\t') {
      caret += '\t';
    } else if (!IsContinuationByte(text[i])) {
      caret += ' ';
    }
  }
  return caret + "^";
}

}  // namespace

void Diagnostics::Error(Location at, std::string message) {
  list_.push_back({Severity::kError, true, at, std::move(message)});
}

void Diagnostics::Warning(Location at, std::string message) {
  list_.push_back({Severity::kWarning, true, at, std::move(message)});
}

void Diagnostics::GlobalError(std::string message) {
  list_.push_back({Severity::kError, false, {}, std::move(message)});
}

bool Diagnostics::HasErrors() const {
  return std::any_of(list_.begin(), list_.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::kError; });
}

bool Diagnostics::HasWarnings() const {
  return std::any_of(list_.begin(), list_.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::kWarning; });
}

std::vector<Diagnostic> Diagnostics::Sorted() const {
  std::vector<Diagnostic> sorted = list_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return std::make_tuple(a.located, a.location.file, a.location.offset) <
           std::make_tuple(b.located, b.location.file, b.location.offset);
  });
  return sorted;
}

LineColumn FindLineColumn(const std::string& text, uint32_t offset) {
  LineColumn at;
  const size_t end = std::min<size_t>(offset, text.size());
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else if (!IsContinuationByte(text[i])) {
      ++at.column;
    }
  }
  return at;
}

std::string DescribeLocation(const std::vector<SourceFile>& files, Location at) {
  const SourceFile& file = files.at(at.file);
  const LineColumn lc = FindLineColumn(file.text, at.offset);
  return file.path + ":" + std::to_string(lc.line) + ":" + std::to_string(lc.column);
}

std::string FormatDiagnostic(const std::vector<SourceFile>& files, const Diagnostic& d) {
  const char* severity = d.severity == Severity::kError ? "error" : "warning";
  if (!d.located) return std::string("vorbask: ") + severity + ": " + d.message + "\n";
  const SourceFile& file = files.at(d.location.file);
  std::string out = DescribeLocation(files, d.location) + ": " + severity + ": " + d.message + "\n";
  const auto [begin, end] = LineAround(file.text, d.location.offset);
  out += file.text.substr(begin, end - begin) + "\n";
  out += CaretLine(file.text, begin, d.location.offset) + "\n";
  return out;
}

}  // namespace vorbask::lang
