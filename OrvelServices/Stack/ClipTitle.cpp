#include "OrvelServices/Stack/ClipTitle.h"

#include "OrvelCore/Base/Text.h"

#include <algorithm>
#include <string_view>

namespace orvel {
namespace {

constexpr std::string_view lockedTitle = "Locked item";
constexpr std::string_view emptyTitle = "Whitespace";
constexpr std::string_view ellipsis = "\u2026";

} // namespace

std::string oneLineTitle(const ClipHeader& clip, std::size_t limit) {
    if (clip.isLocked) {
        return std::string(lockedTitle);
    }
    std::string line = clip.title;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::string title(Text::trimmed(line));
    if (title.empty()) {
        return std::string(emptyTitle);
    }
    if (limit > 0 && Text::characterCount(title) > limit) {
        title = std::string(Text::prefixCharacters(title, limit - 1)) + std::string(ellipsis);
    }
    return title;
}

} // namespace orvel
