#include "OrvelUI/Onboarding/WhatsNew.h"

#include <QtGlobal>

#include <array>

namespace orvel::WhatsNew {
namespace {

// Marked for translators here and translated where shown. The chords are written in key glyphs
// and shown in this desktop's key words (WhatsNewView::shown); the panel's chord is shown as the
// user has set it.
constexpr std::array<Highlight, 8> release010{{
    {"magnifyingglass", QT_TRANSLATE_NOOP("OrvelUI", "\u2318\u21e7V palette"),
     QT_TRANSLATE_NOOP("OrvelUI", "Everything you copy, searchable instantly, pasted back where you were.")},
    {"eye", QT_TRANSLATE_NOOP("OrvelUI", "Quick Preview"),
     QT_TRANSLATE_NOOP("OrvelUI", "\u21e7Space or \u2318Y opens a big preview window: live link pages, zoomable images with their text "
     "recognised, video, PDFs, highlighted code.")},
    {"text.viewfinder", QT_TRANSLATE_NOOP("OrvelUI", "Search text in screenshots"),
     QT_TRANSLATE_NOOP("OrvelUI", "Tavra reads text in images on this computer, so screenshots are searchable.")},
    {"lock", QT_TRANSLATE_NOOP("OrvelUI", "Locked items"), QT_TRANSLATE_NOOP("OrvelUI", "Encrypt an item and unlock it with your password. Secrets auto-expire.")},
    {"folder", QT_TRANSLATE_NOOP("OrvelUI", "Collections and snippets"),
     QT_TRANSLATE_NOOP("OrvelUI", "Group items, save smart searches, and paste snippets with {date} and {cursor}.")},
    {"square.stack.3d.up", QT_TRANSLATE_NOOP("OrvelUI", "Paste several at once"),
     QT_TRANSLATE_NOOP("OrvelUI", "Select items with \u21e7\u2191\u2193 and paste them together, or with Tab between for forms.")},
    {"sparkles", QT_TRANSLATE_NOOP("OrvelUI", "AI actions"), QT_TRANSLATE_NOOP("OrvelUI", "Fix grammar, translate, summarize: with a local model or your own key.")},
    {"menubar.arrow.up.rectangle", QT_TRANSLATE_NOOP("OrvelUI", "Find Tavra in your system tray"),
     QT_TRANSLATE_NOOP("OrvelUI", "After setup, a card points at the Tavra icon so you always know where it lives.")},
}};

// Newest first; the newest is the version this build sets (a test holds them together).
constexpr std::array<Release, 1> table{{
    {"0.1.0", QT_TRANSLATE_NOOP("OrvelUI", "December 2026"), release010},
}};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A run of digits at the front of `text`, taken off it, without its leading zeros.
std::string_view takeNumber(std::string_view& text) {
    std::size_t end = 0;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    std::string_view number = text.substr(0, end);
    text.remove_prefix(end);
    while (number.size() > 1 && number.front() == '0') {
        number.remove_prefix(1);
    }
    return number;
}

} // namespace

std::span<const Release> allReleases() {
    return table;
}

std::strong_ordering compareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        if (isDigit(a.front()) && isDigit(b.front())) {
            // Numbers of any length: the longer one (without leading zeros) is the greater.
            const std::string_view x = takeNumber(a);
            const std::string_view y = takeNumber(b);
            if (x.size() != y.size()) {
                return x.size() <=> y.size();
            }
            if (const auto order = x <=> y; order != 0) {
                return order;
            }
            continue;
        }
        const auto x = static_cast<unsigned char>(a.front());
        const auto y = static_cast<unsigned char>(b.front());
        if (x != y) {
            return x <=> y;
        }
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    return a.size() <=> b.size();
}

std::optional<std::vector<Release>> releases(std::string_view newerThan) {
    std::vector<Release> newer;
    for (const Release& release : table) {
        if (compareVersions(release.version, newerThan) > 0) {
            newer.push_back(release);
        }
    }
    if (newer.empty()) {
        return std::nullopt;
    }
    return newer;
}

} // namespace orvel::WhatsNew
