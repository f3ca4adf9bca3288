// Standard output, written so that a failure is never silent: every command
// returns through FinishStandardOutput, which turns a write that failed
// (a full disk, a closed pipe, /dev/full) into a message and exit status 2.
#ifndef VORBASK_TOOLS_STANDARD_OUTPUT_H_
#define VORBASK_TOOLS_STANDARD_OUTPUT_H_

#include <string_view>

namespace vorbask::tool {

// Writes text to standard output (buffered); false when it could not be
// written. The first failure's reason is kept for FinishStandardOutput.
bool WriteStandardOutput(std::string_view text);

// Flushes standard output; false when that or an earlier write failed.
bool FlushStandardOutput();

// Flushes standard output. When anything written to it (by this module's
// functions or by printf) was lost, prints "vorbask: cannot write to
// standard output: REASON" on stderr and returns 2; otherwise status.
int FinishStandardOutput(int status);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_STANDARD_OUTPUT_H_
