/*
 * Joins archive paths to member names, and names a compressed single file's member by stripping,
 * case-insensitively, up to `filters` compression suffixes from the last part of its path.
 */
#include "archive/member_name.h"

#include <algorithm>
#include <cctype>

namespace vorbask::archive {
namespace {

constexpr std::string_view kCompressionSuffixes[] = {
    ".gz", ".z", ".bz2", ".bz", ".xz", ".lzma", ".lz", ".zst", ".lz4", ".uu",
};

// Letter case is ignored, so "NOTES.TXT.GZ" loses ".GZ" too.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// The last part of a path: after the last member separator, then after the
// last directory separator of either system.
std::string_view BaseName(std::string_view path) {
  // The member separator comes first, so the member "x.tar//y.gz" yields "y.gz".
  const size_t member = path.rfind(kMemberSeparator);
  if (member != std::string_view::npos) path.remove_prefix(member + kMemberSeparator.size());
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

}  // namespace

std::string MemberPath(std::string_view archivePath, std::string_view memberName) {
  std::string path(archivePath);
  path += kMemberSeparator;
  path += memberName;
  return path;
}

std::string SingleStreamName(std::string_view archivePath, int filters) {
  std::string_view name = BaseName(archivePath);
  bool stripped = false;
  for (int i = 0; i < filters; ++i) {
    const auto suffix =
        std::find_if(std::begin(kCompressionSuffixes), std::end(kCompressionSuffixes),
                     [&](std::string_view s) { return EndsWithIgnoringCase(name, s); });
    // Stops at a name without a listed suffix, so "a.tar.gz" with two filters gives "a.tar", or at
    // one that is only the suffix, so ".gz" keeps its name rather than becoming empty.
    if (suffix == std::end(kCompressionSuffixes) || suffix->size() == name.size()) break;
    name.remove_suffix(suffix->size());
    stripped = true;
  }
  // With nothing stripped, even a nonempty name becomes "data".
  return stripped ? std::string(name) : std::string("data");
}

}  // namespace vorbask::archive
