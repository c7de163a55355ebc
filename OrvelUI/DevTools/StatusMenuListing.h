#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace orvel {

// The tray menu written out as lines of text, one per top-level entry: "—" for a separator;
// otherwise the title (without the key column after a tab), "   [subtitle]" when the entry has
// one, and "   Ctrl+" and the key when it has a shortcut (its other modifiers are not shown).
// Alternate entries (the copy-only twins shown while Alt is held) and entries of submenus are
// left out.
std::vector<std::string> statusMenuListing(const QMenu& menu,
                                           const std::function<std::optional<std::string>(const QAction&)>& subtitle = {});

} // namespace orvel
