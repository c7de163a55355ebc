#pragma once

#include "Tavra/SnapshotMode.h"

#include <vector>

namespace orvel {

// The scenes of a snapshot run in their order. A new window's scene is one more entry here.
std::vector<SnapshotScene> snapshotScenes();

} // namespace orvel
