#pragma once

#include "OrvelCapture/PasteboardAccess.h"

#include <QtGlobal>

#include <string_view>

namespace orvel {

// What the search panel's warning strip says while capture is blocked or asks every time.
// The panel shows it exactly while needsAttention(access) holds.
struct AccessBanner {
    static constexpr std::string_view deniedSymbol = "hand.raised.slash.fill";
    static constexpr std::string_view askingSymbol = "exclamationmark.bubble.fill";
    // The texts are marked for translation: the panel shows them through services::Tr::tr().
    static constexpr std::string_view deniedTitle =
        QT_TRANSLATE_NOOP("OrvelServices", "The system is blocking Tavra from the clipboard");
    static constexpr std::string_view askingTitle =
        QT_TRANSLATE_NOOP("OrvelServices", "The system asks before every copy");
    static constexpr std::string_view message = QT_TRANSLATE_NOOP(
        "OrvelServices", "New copies aren\u2019t being saved. Set Tavra to Allow in Privacy & Security.");
    static constexpr std::string_view fixButton =
        QT_TRANSLATE_NOOP("OrvelServices", "Fix\u2026"); // opens the system's privacy settings

    PasteboardAccess access = PasteboardAccess::unrestricted;

    static bool isShown(PasteboardAccess access) { return needsAttention(access); }
    std::string_view symbol() const {
        return access == PasteboardAccess::denied ? deniedSymbol : askingSymbol;
    }
    std::string_view title() const { return access == PasteboardAccess::denied ? deniedTitle : askingTitle; }
};

} // namespace orvel
