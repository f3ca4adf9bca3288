// POST /scan/paths: files on the server's own disk, scanned only under the
// roots given with --allow-path. A path is taken only when it is absolute,
// lies under one of the roots as written, and has no "." or ".." part; it
// is then opened relative to the root's directory with the kernel refusing
// any step out of it (openat2 with RESOLVE_BENEATH: a symbolic link that
// leads outside, an absolute link, a mount trick), and the file opened is
// the one scanned (through its descriptor), so a path swapped for a link
// after the check cannot lead elsewhere.
#ifndef VORBASK_TOOLS_SERVE_PATHS_H_
#define VORBASK_TOOLS_SERVE_PATHS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/file_scanner.h"

namespace vorbask::tool {

// Where a path lies among the roots: the root's index and the rest of the
// path under it ("" for the root itself). nullopt when it lies under none,
// is not absolute, or has an empty, "." or ".." part.
struct ConfinedPath {
  size_t root = 0;
  std::string relative;
};
std::optional<ConfinedPath> Confine(std::string_view path, const std::vector<std::string>& roots);

class AllowedRoots {
 public:
  AllowedRoots() = default;
  ~AllowedRoots();
  AllowedRoots(const AllowedRoots&) = delete;
  AllowedRoots& operator=(const AllowedRoots&) = delete;

  // Opens the root directory; false with the reason.
  bool Add(const std::string& root, std::string* error);
  bool empty() const { return roots_.empty(); }

  // The record of the file at path, scanned in context when it is allowed;
  // an error record saying why when it is not.
  FileResult Scan(const std::string& path, ScanContext* context) const;

 private:
  std::vector<std::string> roots_;  // without a trailing '/'
  std::vector<int> directories_;
};

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SERVE_PATHS_H_
