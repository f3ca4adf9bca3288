// The rule sources that `vorbask build` compiles, read from the paths on its
// command line.
#ifndef VORBASK_TOOLS_RULE_SOURCES_H_
#define VORBASK_TOOLS_RULE_SOURCES_H_

#include <string>
#include <vector>

#include "lang/diagnostics.h"
#include "tools/vorbask/command_files.h"

namespace vorbask::tool {

// Reads each file once, in order, as an input (command_files.h: a regular
// file, and not one of the outputs, however either is named). A file named again,
// by the same or another path (a link, a different spelling), is not
// compiled twice, which would only declare everything twice: it makes one
// error, in *repeats. False with a one-line reason in *error when a file
// cannot be read or is an output.
bool ReadRuleSources(const std::vector<std::string>& paths,
                     const std::vector<const OutputFile*>& outputs,
                     std::vector<lang::SourceFile>* files, std::vector<lang::Diagnostic>* repeats,
                     std::string* error);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_RULE_SOURCES_H_
