// The mode families embedded in the executable as shared objects, and
// loading one of them into the running process.
#pragma once

#include "../common/plugin_abi.hpp"

namespace thumb {

enum class Family { av, pdf, image, font };

// The family's entry point, or nullptr when it cannot be loaded.
CorvaneThumbRun load_family(Family family);

}  // namespace thumb
