// The rule sources that the build compiles into the default library.
#ifndef VORBASK_TESTS_SUPPORT_SAMPLE_SOURCES_H_
#define VORBASK_TESTS_SUPPORT_SAMPLE_SOURCES_H_

#include <string>
#include <vector>

namespace vorbask::testing {

// Their full paths, in the order the build passes them to the compiler.
std::vector<std::string> SampleSourcePaths();

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_SAMPLE_SOURCES_H_
