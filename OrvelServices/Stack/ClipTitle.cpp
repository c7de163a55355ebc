/*
 * Makes a one-line title from a clip's header, with fixed translated wording for locked clips and
 * for titles that are blank once trimmed.
 */
#include "OrvelServices/Stack/ClipTitle.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelServices/Words/Tr.h"

#include <algorithm>
#include <string_view>

namespace orvel {
namespace {

QString lockedTitle() { return services::Tr::tr("Locked item"); }
QString emptyTitle() { return services::Tr::tr("Whitespace"); }
constexpr std::string_view ellipsis = "\u2026";

} // namespace

std::string oneLineTitle(const ClipHeader& clip, std::size_t limit) {
    if (clip.isLocked) {
        return lockedTitle().toStdString();
    }
    std::string line = clip.title;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::string title(Text::trimmed(line));
    if (title.empty()) {
        return emptyTitle().toStdString();
    }
    if (limit > 0 && Text::characterCount(title) > limit) {
        // The ellipsis counts towards the limit: at 5, "abcdefg" becomes "abcd" plus the ellipsis.
        // A limit of 0 means no shortening.
        title = std::string(Text::prefixCharacters(title, limit - 1)) + std::string(ellipsis);
    }
    return title;
}

} // namespace orvel
