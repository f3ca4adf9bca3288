// How a library's patterns shape the search that every scan runs. Patterns
// of 3 bytes or more are found through a window as long as the shortest of
// them (256 bytes at most) that jumps over the data: the longer the window,
// the longer the jumps. One short pattern thus slows every scan, and rule
// authors cannot see it in their rules; the tool shows it.
#ifndef VORBASK_LANG_SEARCH_WINDOW_H_
#define VORBASK_LANG_SEARCH_WINDOW_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lang/diagnostics.h"
#include "lang/syntax.h"
#include "library/signature_library.h"

namespace vorbask::lang {

// The patterns a scan engine searches for, as its construction registers
// them (byte forms, and UTF-16 forms where flagged).
struct PatternCensus {
  // The window: the length of the shortest pattern of 3 bytes or more, at
  // most 256; 0 when there is no such pattern.
  uint32_t window = 0;
  // For each signature (by its index): the length of its shortest pattern of
  // 3 bytes or more, 0 when it has none.
  std::vector<uint32_t> shortestLong;
  // Registered patterns by their length.
  std::map<uint32_t, uint64_t> patternsByLength;
};

// Counts what the engine registers for these signatures; nullopt when memory
// runs out.
std::optional<PatternCensus> TakePatternCensus(const SignatureLibrary& library);

// Two lines for `check`: the window, and the patterns counted by length.
std::string DescribePatternCensus(const PatternCensus& census);

// Warns when a few signatures make the window much shorter than the others
// would, naming them and the window with and without them.
void WarnAboutSearchWindow(const std::vector<SignatureDecl>& signatures, Diagnostics& diagnostics);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_SEARCH_WINDOW_H_
