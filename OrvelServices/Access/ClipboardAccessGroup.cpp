/*
 * Derives everything the group shows from one access value, and passes refreshes to the shared
 * status and the switch to the settings. Nothing is cached here, so content() must be called again
 * after a refresh to show a new state.
 */
#include "OrvelServices/Access/ClipboardAccessGroup.h"

#include "OrvelServices/Access/AccessWords.h"
#include "OrvelServices/Access/PasteboardAccessStatus.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelServices/Words/Tr.h"

namespace orvel {

using services::Tr;

ClipboardAccessGroup::Content ClipboardAccessGroup::content(PasteboardAccess access) {
    Content content;
    // data() gives tr() a complete C string because both constants view whole string literals.
    content.footer =
        Tr::tr(access == PasteboardAccess::unrestricted ? unrestrictedFooter.data() : restrictedFooter.data())
            .toStdString();
    switch (access) {
    case PasteboardAccess::unrestricted:
    case PasteboardAccess::allowed: content.indicator = Indicator::success; break;
    case PasteboardAccess::notAsked: content.indicator = Indicator::muted; break;
    case PasteboardAccess::askEachTime:
    case PasteboardAccess::denied: content.indicator = Indicator::warning; break;
    }
    content.stateLabel = AccessWords::title(access).toStdString();
    content.explanation = AccessWords::explanation(access).toStdString();
    content.showsState = access != PasteboardAccess::unrestricted;
    content.showsButtons = access != PasteboardAccess::unrestricted;
    // For example, askEachTime gives a warning dot, the restricted footer, the state row, buttons
    // and the toggle; denied gives the same without the toggle, as capturing anyway applies only
    // where the system asks.
    content.showsToggle = access == PasteboardAccess::askEachTime;
    return content;
}

ClipboardAccessGroup::Content ClipboardAccessGroup::content() const {
    return content(status_.value());
}

void ClipboardAccessGroup::appeared() const {
    status_.refresh();
}

void ClipboardAccessGroup::checkAgain() const {
    status_.refresh();
}

bool ClipboardAccessGroup::captureAnyway() const {
    return prefs_.captureWhenPasteboardAsks();
}

void ClipboardAccessGroup::setCaptureAnyway(bool on) {
    prefs_.setCaptureWhenPasteboardAsks(on);
}

} // namespace orvel
