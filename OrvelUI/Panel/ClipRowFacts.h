#pragma once

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Settings/RowButtons.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// Whether a clip is offered AI actions and text transforms: not locked, and code, a link, an
// e-mail address or text.
bool isTextual(const ClipHeader& clip);

// What a result row shows as text, worked out from the header alone (no store access), so a
// list can rebuild its rows at every refresh.
struct ClipRowFacts {
    static constexpr double plainHeight = 44;
    static constexpr double excerptHeight = 62;

    // How texts are written: the day and time zone of `now`, the locale of times and digits,
    // and the display name of a code language id.
    struct Context {
        Date now;
        Calendar calendar = Calendar::current();
        std::string localeID; // empty: the user's locale
        std::function<std::string(std::string_view)> languageName; // empty: the id as stored
    };

    std::string displayTitle;   // trimmed title; "Whitespace" when nothing is left
    bool showsExcerpt = false;  // the row is the tall one
    bool showsExcerptLine = false;
    bool titleWraps = false;
    std::string lockedTitle;    // "Locked image"; empty for an open clip
    std::string subtitle;       // source · age · facts
    std::string facts;
    std::optional<std::string> moreBadge;
    std::string accessibilityText;
    double height = plainHeight;

    static ClipRowFacts make(const ClipHeader& clip, bool showExcerpt, const Context& context,
                             std::optional<int> quickPick = std::nullopt);
    // The row's height alone, as make() gives it, without building its texts.
    static double heightOf(const ClipHeader& clip, bool showExcerpt);

    // Whether the row buttons show for that setting and row state.
    static bool showsButtons(RowButtons buttons, bool hovered, bool selected, bool focused);
};

// Leading and trailing blanks and line breaks removed, the Unicode ones (no-break space, line
// and paragraph separators, ideographic space) included.
std::string trimmedText(std::string_view text);
// The whole number with the locale's digit grouping ("1,204"); an empty locale is the user's.
std::string groupedInteger(std::int64_t value, std::string_view localeID = {});

// "Locked image", "Locked link"; "Locked item" for text and code.
std::string lockedTitle(ClipKind kind);
// Decimal units as a file manager shows them: "512 bytes", "1.2 kB", "12.5 MB".
std::string byteCountText(std::int64_t bytes);
// The keys of a quick pick, in the desktop's words ("Ctrl+3").
std::string quickPickKeys(int number);
// Minutes and two-digit seconds; an hour or more is a larger minute count ("62:05").
std::string durationText(double seconds);

} // namespace orvel
