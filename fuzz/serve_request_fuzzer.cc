// The request handling of `vorbask serve` that is ours: the route of a
// method and path, the options of a scan's query, and the confinement of
// POST /scan/paths to its roots. The input is
// "METHOD\nPATH\nKEY=VALUE\nKEY=VALUE...". Whatever it holds, a route is
// found or refused, options that are accepted never exceed the server's
// own, and a path taken as confined is its root, "/", and plain names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "input_parts.h"
#include "tools/vorbask/serve_paths.h"
#include "tools/vorbask/serve_request.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorbask::tool;
  const auto parts = vorbask::fuzz::SplitInput(data, size, "\n", 34, true);
  if (parts.size() < 2) return 0;
  const std::string method(parts[0].begin(), parts[0].end());
  const std::string path(parts[1].begin(), parts[1].end());
  const Route route = RouteOf(method, path);
  Check((route == Route::kNotFound) == (AllowedMethod(path) == nullptr));
  const std::vector<std::string> roots = {"/srv/data", "/srv/data/inner", ""};
  if (const auto confined = Confine(path, roots)) {
    const std::string& root = roots[confined->root];
    const std::string& relative = confined->relative;
    Check(relative.empty() ? path == root : path == root + "/" + relative);
    const std::string wrapped = "/" + relative + "/";
    Check(wrapped.find("/../") == std::string::npos && wrapped.find("/./") == std::string::npos &&
          (relative.empty() || wrapped.find("//") == std::string::npos));
  }
  QueryArguments query;
  for (size_t i = 2; i < parts.size(); ++i) {
    const std::string pair(parts[i].begin(), parts[i].end());
    const size_t equals = pair.find('=');
    query.emplace_back(pair.substr(0, equals),
                       equals == std::string::npos ? "" : pair.substr(equals + 1));
  }
  ScanRequestOptions served;
  served.archives.limits.maxMemberBytes = 1000;
  ScanRequestOptions options = served;
  std::string error;
  if (ReadScanQuery(query, (size & 1) != 0, &options, &error)) {
    const auto& asked = options.archives.limits;
    const auto& most = served.archives.limits;
    Check(!options.name.empty() && asked.maxDepth <= most.maxDepth &&
          asked.maxEntries <= most.maxEntries && asked.maxMemberBytes <= most.maxMemberBytes &&
          asked.maxFileBytes <= most.maxFileBytes && asked.maxRatio <= most.maxRatio &&
          (!options.showMatches || (size & 1) != 0));
  } else {
    Check(!error.empty());
  }
  return 0;
}
