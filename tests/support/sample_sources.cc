/*
 * Splits the build's '|'-joined list of sample source paths into a vector.
 */
#include "support/sample_sources.h"

namespace vorbask::testing {

std::vector<std::string> SampleSourcePaths() {
  // The build passes the list joined by '|'.
  const std::string list = VORBASK_SAMPLE_SOURCES;
  std::vector<std::string> paths;
  // The <= keeps a trailing empty piece: "a|" gives "a" and "", and an empty list gives one empty
  // path.
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find('|', start);
    if (end == std::string::npos) end = list.size();
    paths.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

}  // namespace vorbask::testing
