/*
 * Decides on which screen the panel opens and where on it, from plain rectangles and points passed
 * in by the caller. chooseScreen picks an index, and frame then places the panel inside that
 * screen's available area.
 */
#include "OrvelUI/Panel/PanelPlacement.h"

#include "OrvelUI/Shared/WindowPlacement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvel::PanelPlacement {

std::optional<int> screenOverride(std::optional<std::string_view> value, int screenCount) {
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::string_view text = *value;
    // from_chars takes a minus but not a plus; a lone sign or a second one is not a number.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+') {
            return std::nullopt;
        }
    }
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // With two screens "+1" gives 1, while "2" and "-1" are out of range and count as no override.
    if (number < 0 || number >= screenCount) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

std::optional<int> chooseScreen(std::span<const QRect> screens, QPoint pointer, std::optional<int> primary,
                                std::optional<std::string_view> override) {
    if (screens.empty()) {
        return std::nullopt;
    }
    // The order is the rule: a valid override beats the screen under the pointer, which beats a
    // valid primary index. The first screen is the last resort, so a result is missing just when
    // there are no screens.
    if (const auto forced = screenOverride(override, static_cast<int>(screens.size()))) {
        return forced;
    }
    if (const auto under = WindowPlacement::screenContaining(screens, pointer)) {
        return under;
    }
    if (primary && *primary >= 0 && *primary < static_cast<int>(screens.size())) {
        return primary;
    }
    return 0;
}

QRect frame(const QRect& available, QPoint pointer, PanelPosition position) {
    const int width = panelSize.width();
    const int height = panelSize.height();
    int x = 0;
    int y = 0;
    switch (position) {
    case PanelPosition::cursor:
        x = pointer.x() - pointerOffsetLeft;
        y = pointer.y() + pointerOffsetDown;
        break;
    case PanelPosition::center: {
        // Centre of the free area; Qt's bottom() is one short of y + height.
        const double midX = available.x() + available.width() / 2.0;
        const double midY = available.y() + available.height() / 2.0;
        x = static_cast<int>(std::lround(midX - width / 2.0));
        // The lift is a fraction of the available height, so the panel sits above the exact middle
        // by more on a taller screen.
        y = static_cast<int>(std::lround(midY - height / 2.0 - centreLift * available.height()));
        break;
    }
    }
    const int left = available.x() + screenMargin;
    // The far limits already subtract the panel's size, as x and y are its top left corner.
    const int right = available.x() + available.width() - width - screenMargin;
    const int top = available.y() + screenMargin;
    const int bottom = available.y() + available.height() - height - screenMargin;
    // The right and the top margin win over the left and the bottom one.
    x = std::min(std::max(x, left), right);
    // On an area too small for both margins top exceeds bottom, and applying top last keeps the
    // panel's upper edge in view.
    y = std::max(std::min(y, bottom), top);
    return QRect(QPoint(x, y), panelSize);
}

bool screenChanged(std::optional<std::uint32_t> previous, std::optional<std::uint32_t> current) {
    // Without a previous screen nothing counts as changed, but going from a known screen to none
    // does.
    return previous.has_value() && previous != current;
}

} // namespace orvel::PanelPlacement
