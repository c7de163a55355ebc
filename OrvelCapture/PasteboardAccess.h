#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel {

// What the system does when Tavra reads the clipboard on its own and what that means for
// capture; the windows word it. Linux desktops have no per-application clipboard setting, so
// the system state is always unrestricted; ORVEL_PASTEBOARD_ACCESS can stand in for another
// state (see PasteboardAccessProvider).
enum class PasteboardAccess { unrestricted, notAsked, askEachTime, allowed, denied };

// Declaration order.
inline constexpr std::array<PasteboardAccess, 5> allPasteboardAccesses{
    PasteboardAccess::unrestricted, PasteboardAccess::notAsked, PasteboardAccess::askEachTime,
    PasteboardAccess::allowed, PasteboardAccess::denied};

std::string_view rawValue(PasteboardAccess);
// Exact, case-sensitive; any other string, the empty one included, gives nullopt.
std::optional<PasteboardAccess> pasteboardAccessFromRaw(std::string_view raw);

// The mapping of an access-behaviour value: 0 notAsked, 1 askEachTime, 2 allowed, 3 denied;
// any other value, negative ones included, unrestricted.
PasteboardAccess pasteboardAccessFromBehavior(std::int64_t behavior);

// Whether reads the user did not ask for (snapshots, item lists) are made.
bool permitsQuietRead(PasteboardAccess);
// askEachTime gives whenAsking, denied gives false, every other state true.
bool permitsCapture(PasteboardAccess, bool whenAsking);
// Capture is (or may be) blocked and the user should change the setting.
bool needsAttention(PasteboardAccess);

// The system's own state, never the override: unrestricted on Linux.
PasteboardAccess systemPasteboardAccess();

} // namespace orvel
