// What `vorbask serve` makes of a request before any byte of its body is
// read: which route it asks for, and, for a scan, the options of its query
// string checked against the server's maxima. Pure functions of the request
// line, so that they are tested and fuzzed apart from the HTTP library.
#ifndef VORBASK_TOOLS_SERVE_REQUEST_H_
#define VORBASK_TOOLS_SERVE_REQUEST_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/archive_scan.h"

namespace vorbask::tool {

enum class Route {
  kScan,       // POST /scan
  kScanPaths,  // POST /scan/paths
  kHealth,     // GET /health
  kVersion,    // GET /version
  kMetrics,    // GET /metrics
  kReload,     // POST /reload
  kNotFound,   // no such path: 404
  kNotAllowed  // a known path with another method: 405
};

// The route of method and path (the URL without its query string).
Route RouteOf(std::string_view method, std::string_view path);

// The route as the log names it ("scan", "scan/paths", "unknown"...).
const char* RouteName(Route route);

// The method a known path takes ("GET" or "POST"), for the Allow header of
// a 405; null for an unknown path.
const char* AllowedMethod(std::string_view path);

// The options of POST /scan.
struct ScanRequestOptions {
  std::string name = "-";  // the record's "path"
  bool showMatches = false;
  ArchiveSettings archives;
};

using QueryArguments = std::vector<std::pair<std::string, std::string>>;

// The options that query asks for, starting from the server's settings in
// *options: `name`, `show_matches` and `archives` (0 or 1), and the archive
// limits max_archive_depth, max_archive_members, max_member_size,
// max_archive_size and max_archive_ratio (numbers of bytes or of times; at
// most the server's own, which are the defaults). show_matches and archives
// cannot ask for what the server does not offer (allowShowMatches, archives
// off). False with a one-line reason for a 400.
bool ReadScanQuery(const QueryArguments& query, bool allowShowMatches, ScanRequestOptions* options,
                   std::string* error);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SERVE_REQUEST_H_
