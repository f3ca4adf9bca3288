// `vorbask serve` in the builds without it (Windows, 32-bit Linux): the
// command is listed, with its help, and says that it is not there.
#include "tools/vorbask/serve_definition.h"

namespace vorbask::tool {

int RunServeCommand(const Arguments& args) {
  ParsedArguments parsed;
  if (const std::optional<int> status = ParseCommandLine(kServeCommand, args, &parsed)) {
    return *status;
  }
  return Fail(
      "serve: this vorbask was built without the scanning service (it is in the "
      "native Linux builds)");
}

}  // namespace vorbask::tool
