// How many cores this process may run on.
#pragma once

namespace helper::platform {

// The CPUs in this process's affinity mask (at least 1; 1 when the mask
// cannot be read). Thread pools size themselves from this rather than from
// the machine's core count, which ignores affinity and cgroup pinning.
int usableCores();

}  // namespace helper::platform
