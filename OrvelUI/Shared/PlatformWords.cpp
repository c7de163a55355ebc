/*
 * Rewrites design texts by running an ordered table of phrase replacements, each over the result
 * of the one before. A phrase is replaced only where it stands as whole words, and matching is
 * case-sensitive. Access texts take one more pass after the table, which picks capitals by the
 * position in the sentence.
 */
#include "OrvelUI/Shared/PlatformWords.h"

#include <array>

namespace orvel::PlatformWords {
namespace {

// Order decides the result: "Unlock with Touch ID or your password" becomes "Unlock with your
// password", but with the third entry first it would end "your password or your password". A
// replacement must not contain a later phrase, or it would be replaced again.
constexpr std::array<Replacement, 13> replacements = {{
    {"Touch ID or your password", "your password"},
    {"Lock with Touch ID", "Lock with Password"},
    {"with Touch ID", "with your password"},
    {"Reveal in Finder", "Show in Folder"},
    {"Quick Look", "Preview"},
    {"menu bar", "system tray"},
    {"\u2318 scroll", "Ctrl+scroll"},
    // Secrets live in the desktop's keyring (Secret Service).
    {"Keychain Access", "your keyring manager"},
    {"Keychain", "keyring"},
    // A Mac named with its article: the article goes with it.
    {"this Mac", "this computer"},
    {"your Mac", "your computer"},
    {"the Mac", "the computer"},
    {"Mac", "this computer"},
}};

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether text[at, at + length) stands as whole words: no letter or digit touches either end
// (a phrase that begins or ends with a symbol needs no boundary there).
bool standsAlone(std::string_view text, std::size_t at, std::size_t length) {
    // "Mac" is left alone in "Macs", while in "Mac's" the apostrophe is a boundary and it is
    // replaced.
    const bool startsWord = isWordCharacter(text[at]);
    const bool endsWord = isWordCharacter(text[at + length - 1]);
    if (startsWord && at > 0 && isWordCharacter(text[at - 1])) {
        return false;
    }
    const std::size_t end = at + length;
    if (endsWord && end < text.size() && isWordCharacter(text[end])) {
        return false;
    }
    return true;
}

// `from` must not be empty, since the search moves on by its length. `choose` receives the output
// built so far, not the original text, and returns what to append.
template <class Choose>
std::string replaceWords(std::string_view text, std::string_view from, Choose choose) {
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t found = text.find(from, position);
        if (found == std::string_view::npos) {
            break;
        }
        out.append(text.substr(position, found - position));
        if (standsAlone(text, found, from.size())) {
            out.append(choose(std::string_view(out)));
        } else {
            out.append(from);
        }
        position = found + from.size();
    }
    out.append(text.substr(std::min(position, text.size())));
    return out;
}

bool atSentenceStart(std::string_view before) {
    // Spaces are skipped first, so "Denied. macOS asks" sees the full stop and gives "The system
    // asks"; "If macOS asks" sees the f and gives "the system".
    while (!before.empty() && before.back() == ' ') {
        before.remove_suffix(1);
    }
    return before.empty() || before.back() == '.' || before.back() == '!' || before.back() == '?' ||
           before.back() == '\n';
}

} // namespace

std::span<const Replacement> table() {
    return replacements;
}

std::string apply(std::string_view text) {
    std::string result(text);
    for (const Replacement& replacement : replacements) {
        result = replaceWords(result, replacement.from, [&](std::string_view) { return replacement.to; });
    }
    return result;
}

std::string applyToAccessText(std::string_view text) {
    const std::string words = apply(text);
    return replaceWords(words, "macOS", [](std::string_view before) -> std::string_view {
        return atSentenceStart(before) ? "The system" : "the system";
    });
}

} // namespace orvel::PlatformWords
