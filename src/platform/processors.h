// How many processors this process may run on.
#ifndef VORBASK_PLATFORM_PROCESSORS_H_
#define VORBASK_PLATFORM_PROCESSORS_H_

namespace vorbask::platform {

// The processors in this process's affinity mask (what `taskset`, `start
// /affinity` or a container's processor set leave it), or, when the system
// does not say, those online; at least 1. A time quota on processors is not
// counted.
int UsableProcessorCount() noexcept;

}  // namespace vorbask::platform

#endif  // VORBASK_PLATFORM_PROCESSORS_H_
