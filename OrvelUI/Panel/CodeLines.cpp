/*
 * Finds line breaks in UTF-16 text and counts lines by stepping from break to break.
 */
#include "OrvelUI/Panel/CodeLines.h"

namespace orvel::CodeLines {

std::size_t breakLength(std::u16string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    switch (text[at]) {
    case u'\r': return at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1;
    case u'\n':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029': return 1;
    default: return 0;
    }
}

std::size_t lineCount(std::u16string_view text) {
    std::size_t lines = 1;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = breakLength(text, at);
        lines += length > 0 ? 1 : 0;
        // Stepping over the whole break keeps a CR LF pair from counting twice: "a\r\nb\n" has two
        // breaks and three lines.
        at += length > 0 ? length : 1;
    }
    return lines;
}

} // namespace orvel::CodeLines
