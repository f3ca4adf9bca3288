// The rule sources that `vorbask build` compiles, read from the paths on its
// command line.
#ifndef VORBASK_TOOLS_RULE_SOURCES_H_
#define VORBASK_TOOLS_RULE_SOURCES_H_

#include <string>
#include <vector>

#include "lang/diagnostics.h"

namespace vorbask::tool {

// Reads each file once, in order. A file named again, by the same or another
// path (a link, a different spelling), is not read twice, which would only
// declare everything twice: it makes one error, in *repeats. False with a
// one-line reason in *error when a file cannot be read.
bool ReadRuleSources(const std::vector<std::string>& paths, std::vector<lang::SourceFile>* files,
                     std::vector<lang::Diagnostic>* repeats, std::string* error);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_RULE_SOURCES_H_
