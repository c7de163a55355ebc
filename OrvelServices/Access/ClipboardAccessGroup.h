#pragma once

#include "OrvelCapture/PasteboardAccess.h"

#include <string_view>

namespace orvel {

class PasteboardAccessStatus;
class Preferences;

// The "Clipboard access" group of the privacy settings: the state, what it means, a way to the
// system settings, and the switch that captures even when the system asks every time. It holds
// the shared status and the settings; what it shows is built from one reading of the state.
class ClipboardAccessGroup {
public:
    static constexpr std::string_view title = "Clipboard access";
    // X11 has no per-application clipboard permission: every client may read the selections.
    static constexpr std::string_view unrestrictedFooter =
        "X11 lets every application read the clipboard, so Tavra needs no permission to save what you copy.";
    static constexpr std::string_view restrictedFooter =
        "The system lets you choose, per app, whether it can read the clipboard in the background. Tavra needs "
        "Allow.";
    static constexpr std::string_view rowTitle = "The system setting for Tavra";
    static constexpr std::string_view openSettingsButton = "Open Privacy & Security";
    static constexpr std::string_view checkAgainButton = "Check Again";
    static constexpr std::string_view captureAnywayToggle =
        "Save copies anyway (the system shows an alert for each one)";

    // The theme colour of the state's dot.
    enum class Indicator { success, muted, warning };

    struct Content {
        std::string_view footer;
        Indicator indicator = Indicator::success;
        std::string_view stateLabel;
        std::string_view explanation;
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
