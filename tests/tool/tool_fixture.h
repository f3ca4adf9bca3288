// What the tests of the tool share: reading and writing the files that the
// tool is given and makes.
#ifndef VORBASK_TESTS_TOOL_TOOL_FIXTURE_H_
#define VORBASK_TESTS_TOOL_TOOL_FIXTURE_H_

#include <string>
#include <vector>

#include "library/writer.h"
#include "support/temp_dir.h"

namespace vorbask::testing {

bool Contains(const std::string& text, const std::string& part);

// The file's bytes; empty when it cannot be read.
Bytes Read(const std::string& path);

// Writes text to dir/name and returns that path.
std::string WriteText(const TempDir& dir, const std::string& name, const std::string& text);

// first, then more.
std::vector<std::string> Args(std::vector<std::string> first, const std::vector<std::string>& more);

// The names in the folder, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder);

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_TOOL_TOOL_FIXTURE_H_
