#pragma once

namespace orvel {

// What covers the panel's list. The palette and AI result states are held beside it by the
// panel model.
enum class Overlay { none, palette, aiResult, cheatSheet };

} // namespace orvel
