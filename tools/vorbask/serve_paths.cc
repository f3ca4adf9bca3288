/*
 * Decides which paths POST /scan/paths may scan, and opens them. Add checks each --allow-path root
 * as text and keeps an open directory descriptor for it. Scan maps a request's path onto one root
 * with Confine, which works on the text alone. It then opens the rest of the path below that
 * root's descriptor with openat2 and scans through the descriptor it got. Roots and descriptors
 * sit at the same index in two parallel vectors, and the destructor closes the descriptors.
 */
#include "tools/vorbask/serve_paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorbask::tool {
namespace {

constexpr char kOutside[] = "not under a root that the server allows (--allow-path)";

// Whether relative ("a/b/c") has only real names: no empty, "." or ".." part.
bool PlainParts(std::string_view relative) {
  size_t start = 0;
  while (start <= relative.size()) {
    // Splits on '/', and the last part ends at the string's end. Example: "a//b" has an empty part
    // between the slashes and is refused, as are "a/" and "".
    const size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// A descriptor of the file at relative under directory, never resolved
// outside it; -1 with errno.
int OpenBeneath(int directory, const std::string& relative) {
  open_how how{};
  // O_NONBLOCK keeps the open from waiting on a FIFO; such a file is then refused by the
  // regular-file check in Scan.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, directory, relative.c_str(), &how, sizeof how));
}

}  // namespace

std::optional<ConfinedPath> Confine(std::string_view path, const std::vector<std::string>& roots) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  for (size_t i = 0; i < roots.size(); ++i) {
    const std::string& root = roots[i];
    if (path == root) return ConfinedPath{i, ""};
    // A root is stored without its trailing '/', or as "" for "/", and matches only at a '/'
    // boundary. Root "/srv/a" takes "/srv/a/x" but not "/srv/ab" or "/srv/a/", and "" takes any
    // path that starts with '/'. The first root that matches decides; later roots are not tried.
    if (path.size() <= root.size() + 1 || !path.starts_with(root) || path[root.size()] != '/') {
      continue;
    }
    const std::string_view relative = path.substr(root.size() + 1);
    if (!PlainParts(relative)) return std::nullopt;
    return ConfinedPath{i, std::string(relative)};
  }
  return std::nullopt;
}

AllowedRoots::~AllowedRoots() {
  for (const int directory : directories_) close(directory);
}

bool AllowedRoots::Add(const std::string& root, std::string* error) {
  std::string written = root;
  while (written.size() > 1 && written.back() == '/') written.pop_back();
  if (written.empty() || written.front() != '/' ||
      (written.size() > 1 && !PlainParts(written.substr(1)))) {
    *error = "--allow-path " + root + ": give an absolute path without . or .. parts";
    return false;
  }
  const int directory = open(written.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    *error = "--allow-path " + root + ": " + std::strerror(errno);
    return false;
  }
  roots_.push_back(written == "/" ? "" : written);
  directories_.push_back(directory);
  return true;
}

FileResult AllowedRoots::Scan(const std::string& path, ScanContext* context) const {
  const std::optional<ConfinedPath> confined = Confine(path, roots_);
  if (!confined || confined->relative.empty()) return Failed(path, kOutside);
  const int file = OpenBeneath(directories_[confined->root], confined->relative);
  if (file < 0) {
    // openat2 gives EXDEV for a step out of the root and ELOOP for a refused magic link or a loop
    // of links; both are reported as a path outside the roots.
    if (errno == EXDEV || errno == ELOOP) return Failed(path, kOutside);
    return Failed(path, std::string("cannot open the file: ") + std::strerror(errno));
  }
  struct stat status {};
  FileResult result;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    result = Failed(path, "not a regular file");
  } else {
    // The descriptor's own file, whatever the path has become since.
    SourceItem item;
    item.kind = SourceItem::Kind::kFile;
    item.path = path;
    item.file = "/proc/self/fd/" + std::to_string(file);
    result = ScanItem(item, context);
  }
  close(file);
  return result;
}

}  // namespace vorbask::tool
