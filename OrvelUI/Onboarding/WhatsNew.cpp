#include "OrvelUI/Onboarding/WhatsNew.h"

#include <array>

namespace orvel::WhatsNew {
namespace {

constexpr std::array<Highlight, 2> release014{{
    {"laptopcomputer", "A notch that belongs",
     "The notch shelf and the Copied animation now follow the notch's real outline: same width, same rounded "
     "corners."},
    {"checkmark.circle", "A smoother \"Copied\"",
     "The notch slides down to say Copied while a thin line of light traces its edge."},
}};

constexpr std::array<Highlight, 3> release013{{
    {"laptopcomputer", "Your notch, now useful",
     "On a MacBook with a notch, point at it: your latest copies slide out as cards."},
    {"hand.draw", "Click, drag or preview",
     "Click a card to paste it, drag it into any app, or press Space for a big preview."},
    {"checkmark.circle", "A quiet \"Copied\"", "Each time you copy, the notch says so with a soft glow."},
}};

constexpr std::array<Highlight, 2> release012{{
    {"menubar.arrow.up.rectangle", "Find Tavra in your menu bar",
     "After setup, a card points at the Tavra icon so you always know where it lives."},
    {"checkmark.seal", "Tavra everywhere", "The installer and update notes now carry the Tavra name."},
}};

constexpr std::array<Highlight, 7> release010{{
    {"command", "\u2318\u21e7V palette", "Everything you copy, searchable instantly, pasted back where you were."},
    {"eye", "Quick Preview",
     "\u21e7Space or \u2318Y opens a big preview window: live link pages, zoomable images with Live Text, video, "
     "PDFs, highlighted code."},
    {"text.viewfinder", "Search text in screenshots",
     "Tavra reads text in images on your Mac, so screenshots are searchable."},
    {"lock", "Locked items", "Encrypt an item and unlock it with Touch ID. Secrets auto-expire."},
    {"folder", "Collections and snippets",
     "Group items, save smart searches, and paste snippets with {date} and {cursor}."},
    {"square.stack.3d.up", "Paste several at once",
     "Select items with \u21e7\u2191\u2193 and paste them together, or with Tab between for forms."},
    {"sparkles", "AI actions", "Fix grammar, translate, summarize: on-device, with your own key, or a local model."},
}};

constexpr std::array<Release, 4> table{{
    {"0.1.4", "October 2026", release014},
    {"0.1.3", "October 2026", release013},
    {"0.1.2", "October 2026", release012},
    {"0.1.0", "September 2026", release010},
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
