// `vorbask serve`'s options, shared by its definition (its help, in every
// build) and its run (where it is built).
#ifndef VORBASK_TOOLS_SERVE_DEFINITION_H_
#define VORBASK_TOOLS_SERVE_DEFINITION_H_

#include "tools/vorbask/command.h"

namespace vorbask::tool {

enum ServeOptionId {
  kLibrary,
  kSocket,
  kListen,
  kThreads,
  kQueue,
  kMaxBody,
  kIdleTimeout,
  kReadTimeout,
  kMaxConnections,
  kMaxHeaderSize,
  kDrainTimeout,
  kNoArchives,
  kAllowPath,
  kServeOptionCount
};

// Indexed by ServeOptionId.
extern const OptionDefinition kServeOptions[kServeOptionCount];

inline constexpr unsigned kDefaultDrainSeconds = 10;

// Runs the command: serve_command.cc, or serve_absent.cc where it is not
// built.
int RunServeCommand(const Arguments& args);

}  // namespace vorbask::tool

#endif  // VORBASK_TOOLS_SERVE_DEFINITION_H_
