#pragma once

#include "OrvelCapture/PasteboardAccess.h"

#include <QtGlobal>

#include <string>
#include <string_view>

namespace orvel {

class PasteboardAccessStatus;
class Preferences;

// The "Clipboard access" group of the privacy settings: the state, what it means, a way to the
// system settings, and the switch that captures even when the system asks every time. It holds
// the shared status and the settings; what it shows is built from one reading of the state.
class ClipboardAccessGroup {
public:
    // The group's texts, marked for translation: a window shows them through services::Tr::tr().
    static constexpr std::string_view title = QT_TRANSLATE_NOOP("OrvelServices", "Clipboard access");
    // X11 has no per-application clipboard permission: every client may read the selections.
    static constexpr std::string_view unrestrictedFooter =
        QT_TRANSLATE_NOOP("OrvelServices", "X11 lets every application read the clipboard, so Tavra needs no "
                                           "permission to save what you copy.");
    static constexpr std::string_view restrictedFooter = QT_TRANSLATE_NOOP(
        "OrvelServices", "The system lets you choose, per app, whether it can read the clipboard "
                         "in the background. Tavra needs Allow.");
    static constexpr std::string_view rowTitle =
        QT_TRANSLATE_NOOP("OrvelServices", "The system setting for Tavra");
    static constexpr std::string_view openSettingsButton =
        QT_TRANSLATE_NOOP("OrvelServices", "Open Privacy & Security");
    static constexpr std::string_view checkAgainButton = QT_TRANSLATE_NOOP("OrvelServices", "Check Again");
    static constexpr std::string_view captureAnywayToggle =
        QT_TRANSLATE_NOOP("OrvelServices", "Save copies anyway (the system shows an alert for each one)");

    // The theme colour of the state's dot.
    enum class Indicator { success, muted, warning };

    // What the group shows for one state, its texts translated.
    struct Content {
        std::string footer;
        Indicator indicator = Indicator::success;
        std::string stateLabel;
        std::string explanation;
        // The state row and its explanation; without a system setting there is no state to show.
        bool showsState = true;
        bool showsButtons = false; // "Open Privacy & Security" and "Check Again"
        bool showsToggle = false;  // captureAnywayToggle, bound to captureWhenPasteboardAsks

        friend bool operator==(const Content&, const Content&) = default;
    };

    static Content content(PasteboardAccess access);

    ClipboardAccessGroup(PasteboardAccessStatus& status, Preferences& prefs)
        : status_(status), prefs_(prefs) {}

    // From the shared status's current state.
    Content content() const;
    // The group came on screen: read the state afresh.
    void appeared() const;
    void checkAgain() const;
    bool captureAnyway() const;
    void setCaptureAnyway(bool on);

private:
    PasteboardAccessStatus& status_;
    Preferences& prefs_;
};

} // namespace orvel
