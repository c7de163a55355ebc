#pragma once

#include "OrvelCore/Model/ClipHeader.h"

#include <cstddef>
#include <string>

namespace orvel {

// A clip's title on one line, as the tray menu and the Paste Stack's entries show it: "Locked
// item" for a locked clip; otherwise the title trimmed, "Whitespace" when nothing is left, and cut
// to limit - 1 characters and "…" when longer than `limit` (0: no limit).
std::string oneLineTitle(const ClipHeader& clip, std::size_t limit);

} // namespace orvel
