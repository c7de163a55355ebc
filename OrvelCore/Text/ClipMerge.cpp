/*
 * Joins texts in a single pass, trimming and skipping blank ones on request.
 */
#include "OrvelCore/Text/ClipMerge.h"

#include "OrvelCore/Base/Text.h"

namespace orvel::ClipMerge {

std::string merge(std::span<const std::string> texts, const MergeSeparator& separator, bool trimEach) {
    std::string out;
    bool first = true;
    for (const std::string& text : texts) {
        const std::string_view part = trimEach ? Text::trimmed(text) : std::string_view(text);
        if (trimEach && part.empty()) {
            continue;
        }
        // A flag rather than out.empty(): untrimmed "" and "a" with a comma must give ",a".
        if (!first) {
            out += separator.string();
        }
        out += part;
        first = false;
    }
    return out;
}

} // namespace orvel::ClipMerge
