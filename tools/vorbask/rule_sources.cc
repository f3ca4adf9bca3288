#include "tools/vorbask/rule_sources.h"

#include <map>

#include "platform/file_identity.h"
#include "platform/files.h"

namespace vorbask::tool {

bool ReadRuleSources(const std::vector<std::string>& paths, std::vector<lang::SourceFile>* files,
                     std::vector<lang::Diagnostic>* repeats, std::string* error) {
  std::map<platform::FileIdentity, std::string> seen;
  for (const std::string& path : paths) {
    platform::FileIdentity identity;
    std::string ignored;
    // A file that cannot be identified is read all the same (and fails there
    // if it cannot be read either).
    if (platform::IdentifyFile(platform::PathFromUtf8(path), &identity, &ignored)) {
      const auto [at, inserted] = seen.emplace(identity, path);
      if (!inserted) {
        const std::string same = at->second == path ? "is given twice" : "is the same file as " + at->second;
        repeats->push_back({lang::Severity::kError,
                            false,
                            {},
                            path + " " + same + ": each source file is compiled once"});
        continue;
      }
    }
    const auto text = platform::ReadWholeFile(path, error);
    if (!text) {
      *error = path + ": " + *error;
      return false;
    }
    files->push_back({path, std::string(text->begin(), text->end())});
  }
  return true;
}

}  // namespace vorbask::tool
