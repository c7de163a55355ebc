#include "OrvelCapture/PasteboardAccess.h"

namespace orvel {

std::string_view rawValue(PasteboardAccess access) {
    switch (access) {
    case PasteboardAccess::unrestricted: return "unrestricted";
    case PasteboardAccess::notAsked: return "notAsked";
    case PasteboardAccess::askEachTime: return "askEachTime";
    case PasteboardAccess::allowed: return "allowed";
    case PasteboardAccess::denied: return "denied";
    }
    return {};
}

std::optional<PasteboardAccess> pasteboardAccessFromRaw(std::string_view raw) {
    for (const PasteboardAccess access : allPasteboardAccesses) {
        if (rawValue(access) == raw) {
            return access;
        }
    }
    return std::nullopt;
}

PasteboardAccess pasteboardAccessFromBehavior(std::int64_t behavior) {
    switch (behavior) {
    case 0: return PasteboardAccess::notAsked;
    case 1: return PasteboardAccess::askEachTime;
    case 2: return PasteboardAccess::allowed;
    case 3: return PasteboardAccess::denied;
    default: return PasteboardAccess::unrestricted;
    }
}

std::string_view title(PasteboardAccess access) {
    switch (access) {
    case PasteboardAccess::unrestricted: return "Allowed";
    case PasteboardAccess::notAsked: return "Not asked yet";
    case PasteboardAccess::askEachTime: return "Asks every time";
    case PasteboardAccess::allowed: return "Allowed";
    case PasteboardAccess::denied: return "Denied";
    }
    return {};
}

std::string_view explanation(PasteboardAccess access) {
    switch (access) {
    case PasteboardAccess::unrestricted:
    case PasteboardAccess::allowed:
        return "Tavra can see what you copy. Nothing else can change that without you.";
    case PasteboardAccess::notAsked:
        return "If the system asks whether Tavra can paste from other apps, choose Allow. Then set Tavra to Allow "
               "in "
               "Privacy & Security so it doesn\u2019t ask again.";
    case PasteboardAccess::askEachTime:
        return "The system asks every time Tavra reads a new copy, so Tavra has stopped saving copies. Set Tavra "
               "to "
               "Allow in Privacy & Security.";
    case PasteboardAccess::denied:
        return "The system blocks Tavra from reading the clipboard, so new copies aren\u2019t saved. Set Tavra to "
               "Allow "
               "in Privacy & Security.";
    }
    return {};
}

bool permitsQuietRead(PasteboardAccess access) {
    return !needsAttention(access);
}

bool permitsCapture(PasteboardAccess access, bool whenAsking) {
    switch (access) {
    case PasteboardAccess::askEachTime: return whenAsking;
    case PasteboardAccess::denied: return false;
    default: return true;
    }
}

bool needsAttention(PasteboardAccess access) {
    return access == PasteboardAccess::askEachTime || access == PasteboardAccess::denied;
}

PasteboardAccess systemPasteboardAccess() {
    return PasteboardAccess::unrestricted;
}

} // namespace orvel
