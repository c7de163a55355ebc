/*
 * Maps each clipboard-access state to a short title and a longer explanation, both translated at
 * the time of the call. The two switches have no default branch, so a compiler can warn when a new
 * state is left without words.
 */
#include "OrvelServices/Access/AccessWords.h"

#include "OrvelServices/Words/Tr.h"

namespace orvel::AccessWords {

using services::Tr;

QString title(PasteboardAccess access) {
    switch (access) {
    case PasteboardAccess::unrestricted: return Tr::tr("Allowed");
    case PasteboardAccess::notAsked: return Tr::tr("Not asked yet");
    case PasteboardAccess::askEachTime: return Tr::tr("Asks every time");
    case PasteboardAccess::allowed: return Tr::tr("Allowed");
    case PasteboardAccess::denied: return Tr::tr("Denied");
    }
    // Reached only by a value outside the listed states, which gets an empty text.
    return {};
}

QString explanation(PasteboardAccess access) {
    switch (access) {
    // These two states share one explanation, just as their titles read the same: capture works in
    // both and the user has nothing to do.
    case PasteboardAccess::unrestricted:
    case PasteboardAccess::allowed:
        return Tr::tr("Tavra can see what you copy. Nothing else can change that without you.");
    case PasteboardAccess::notAsked:
        return Tr::tr(
            "If the system asks whether Tavra can paste from other apps, choose Allow. Then set Tavra to "
            "Allow in Privacy & Security so it doesn\u2019t ask again.");
    case PasteboardAccess::askEachTime:
        return Tr::tr(
            "The system asks every time Tavra reads a new copy, so Tavra has stopped saving copies. Set "
            "Tavra to Allow in Privacy & Security.");
    case PasteboardAccess::denied:
        return Tr::tr(
            "The system blocks Tavra from reading the clipboard, so new copies aren\u2019t saved. Set Tavra "
            "to Allow in Privacy & Security.");
    }
    return {};
}

} // namespace orvel::AccessWords
