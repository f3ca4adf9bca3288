/*
 * Reads each rule source path in order into *files and refuses any that is an output. A map keyed
 * by file identity makes a second naming of an already read file into an error in *repeats rather
 * than a second source.
 */
#include "tools/vorbask/rule_sources.h"

#include <map>

#include "platform/file_identity.h"

namespace vorbask::tool {

bool ReadRuleSources(const std::vector<std::string>& paths,
                     const std::vector<const OutputFile*>& outputs,
                     std::vector<lang::SourceFile>* files, std::vector<lang::Diagnostic>* repeats,
                     std::string* error) {
  std::map<platform::FileIdentity, std::string> seen;
  for (const std::string& path : paths) {
    InputFile input;
    if (!ReadInput(path, &input, error)) return false;
    for (const OutputFile* output : outputs) {
      if (!output->CheckNotInput(input, error)) return false;
    }
    const auto [at, inserted] = seen.emplace(input.identity, path);
    if (!inserted) {
      // Equal path strings mean the same spelling was given twice; otherwise a link or another
      // spelling reached the file first read as at->second.
      const std::string same =
          at->second == path ? "is given twice" : "is the same file as " + at->second;
      repeats->push_back({lang::Severity::kError,
                          false,
                          {},
                          path + " " + same + ": each source file is compiled once"});
      continue;
    }
    files->push_back({path, std::string(input.bytes.begin(), input.bytes.end())});
  }
  return true;
}

}  // namespace vorbask::tool
