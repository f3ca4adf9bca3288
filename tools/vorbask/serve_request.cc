/*
 * Turns a request line into a route, and a POST /scan query into scan options, with no I/O. One
 * table of known paths and their methods serves routing, the log's names and the Allow header
 * alike, so a new route is added there. The query is read key by key into options that the caller
 * has first filled with the server's settings. Each key can only keep those settings or lower
 * them.
 */
#include "tools/vorbask/serve_request.h"

#include <charconv>
#include <cstdint>

namespace vorbask::tool {
namespace {

struct KnownPath {
  const char* path;
  const char* method;
  Route route;
};

constexpr KnownPath kPaths[] = {
    {"/scan", "POST", Route::kScan},      {"/scan/paths", "POST", Route::kScanPaths},
    {"/health", "GET", Route::kHealth},   {"/version", "GET", Route::kVersion},
    {"/metrics", "GET", Route::kMetrics}, {"/reload", "POST", Route::kReload},
};

const KnownPath* FindPath(std::string_view path) {
  for (const KnownPath& known : kPaths) {
    // An exact match: the query string must already be cut off, and "/scan/" or "/Scan" is not
    // found.
    if (path == known.path) return &known;
  }
  return nullptr;
}

// A decimal number from 1 to most; nullopt for anything else.
std::optional<uint64_t> Number(std::string_view text, uint64_t most) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // from_chars takes digits only, so "+5", " 5", "-1" and "5k" all fail, as do 0 and anything
  // above most. Example: with most 100, "50" gives 50 and "101" gives nothing.
  if (failure != std::errc() || stop != end || value == 0 || value > most) return std::nullopt;
  return value;
}

std::optional<bool> Flag(std::string_view text) {
  if (text == "1" || text == "true") return true;
  if (text == "0" || text == "false") return false;
  return std::nullopt;
}

// Lowers *limit to the number that text gives, at most *limit.
template <typename Number_>
bool Lower(std::string_view key, std::string_view text, Number_* limit, std::string* error) {
  const std::optional<uint64_t> value = Number(text, *limit);
  if (!value) {
    *error = std::string(key) + " must be a number from 1 to " + std::to_string(*limit);
    return false;
  }
  *limit = static_cast<Number_>(*value);
  return true;
}

bool ReadFlag(std::string_view key, std::string_view text, bool offered, bool* flag,
              std::string* error) {
  const std::optional<bool> value = Flag(text);
  if (!value) {
    *error = std::string(key) + " must be 0 or 1";
    return false;
  }
  // Turning a feature off is always allowed; turning it on is allowed only where the server offers
  // it.
  if (*value && !offered) {
    *error = std::string(key) + " is not offered by this server";
    return false;
  }
  *flag = *value;
  return true;
}

bool ReadOne(std::string_view key, std::string_view value, bool allowShowMatches,
             ScanRequestOptions* options, std::string* error) {
  archive::ArchiveLimits& limits = options->archives.limits;
  if (key == "name") {
    if (value.empty()) {
      *error = "name must not be empty";
      return false;
    }
    options->name = value;
    return true;
  }
  if (key == "show_matches") {
    return ReadFlag(key, value, allowShowMatches, &options->showMatches, error);
  }
  if (key == "archives") {
    // archives=1 is offered only when the server's settings, already copied into options, look
    // inside archives.
    return ReadFlag(key, value, LooksInsideArchives(options->archives),
                    &options->archives.lookInside, error);
  }
  if (key == "max_archive_depth") return Lower(key, value, &limits.maxDepth, error);
  if (key == "max_archive_members") return Lower(key, value, &limits.maxEntries, error);
  if (key == "max_member_size") return Lower(key, value, &limits.maxMemberBytes, error);
  if (key == "max_archive_size") return Lower(key, value, &limits.maxFileBytes, error);
  if (key == "max_archive_ratio") return Lower(key, value, &limits.maxRatio, error);
  *error = "unknown query option '" + std::string(key) + "'";
  return false;
}

}  // namespace

Route RouteOf(std::string_view method, std::string_view path) {
  const KnownPath* known = FindPath(path);
  if (known == nullptr) return Route::kNotFound;
  return method == known->method ? known->route : Route::kNotAllowed;
}

const char* RouteName(Route route) {
  for (const KnownPath& known : kPaths) {
    // Skips the leading '/': "/scan/paths" is logged as "scan/paths".
    if (known.route == route) return known.path + 1;
  }
  return route == Route::kNotAllowed ? "wrong-method" : "unknown";
}

const char* AllowedMethod(std::string_view path) {
  const KnownPath* known = FindPath(path);
  return known == nullptr ? nullptr : known->method;
}

bool ReadScanQuery(const QueryArguments& query, bool allowShowMatches, ScanRequestOptions* options,
                   std::string* error) {
  for (size_t i = 0; i < query.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      // Any repeated key is refused, even with the same value; each key is compared with all the
      // keys before it. On a false return, options may already hold the changes made by earlier
      // keys.
      if (query[j].first == query[i].first) {
        *error = "query option '" + query[i].first + "' given twice";
        return false;
      }
    }
    if (!ReadOne(query[i].first, query[i].second, allowShowMatches, options, error)) return false;
  }
  return true;
}

}  // namespace vorbask::tool
