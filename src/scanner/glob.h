// Shell-style patterns for `scan --exclude` and `--exclude-dir`:
//   *       any run of characters, '/' included
//   ?       any one character (a whole UTF-8 sequence)
//   [abc]   one of the listed characters; [a-z] a range; [!abc] or [^abc]
//           any other one (bytes: the set is for ASCII)
//   \x      x itself
// The pattern must match the whole text. Paths are matched with '/' as their
// separator on every platform.
#ifndef VORBASK_SCANNER_GLOB_H_
#define VORBASK_SCANNER_GLOB_H_

#include <string_view>

namespace vorbask::tool {

// Whether pattern matches text; with foldCase, ASCII letters match in
// either case.
bool GlobMatch(std::string_view pattern, std::string_view text, bool foldCase);

}  // namespace vorbask::tool

#endif  // VORBASK_SCANNER_GLOB_H_
