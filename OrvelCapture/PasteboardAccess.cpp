/*
 * Translates the clipboard access state to and from strings and behaviour numbers, and decides
 * what each state allows. Quiet reads and needing attention are exact opposites. Capture differs
 * from quiet reads in one case only: askEachTime with whenAsking set.
 */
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
    // Reached only by a value that is no enumerator. The switch has no default, so compilers can
    // warn when a new state lacks a case.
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

bool permitsQuietRead(PasteboardAccess access) {
    return !needsAttention(access);
}

bool permitsCapture(PasteboardAccess access, bool whenAsking) {
    switch (access) {
    case PasteboardAccess::askEachTime: return whenAsking;
    case PasteboardAccess::denied: return false;
    // unrestricted, notAsked and allowed end here, and so would a newly added state.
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
