#include "tools/vorbask/command.h"

namespace vorbask::tool {

int ExplainCommand(const Arguments&) { return Fail("explain: not yet available"); }

}  // namespace vorbask::tool
