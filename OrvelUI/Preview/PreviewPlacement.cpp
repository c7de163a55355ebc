/*
 * Works out the preview window's size, position and screen by arithmetic alone, keeping no state
 * between calls. A saved text goes through parseSize into an optional size, requestedSize puts a
 * default in its place when it is empty, and frame fits that to the free area and picks the side.
 * chooseScreen stands apart and answers with an index into the list it was given.
 */
#include "OrvelUI/Preview/PreviewPlacement.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvel::PreviewPlacement {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<double> number(std::string_view text) {
    text = trimmed(text);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "820px" stops at the "p" and is refused. The finite test is
    // needed because from_chars also reads "inf" and "nan", and a nan would pass the test against
    // zero.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale, so a size survives sizeText and parseSize unchanged: 820.0 becomes "820".
std::string numberText(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

} // namespace

std::optional<QSizeF> parseSize(std::string_view text) {
    text = trimmed(text);
    // The length test comes first because front() and back() are undefined on empty text.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
        return std::nullopt;
    }
    text = text.substr(1, text.size() - 2);
    // Only the first comma splits. In "{1, 2, 3}" the height's text is " 2, 3", which number()
    // refuses at the second comma.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const auto width = number(text.substr(0, comma));
    const auto height = number(text.substr(comma + 1));
    if (!width || !height) {
        return std::nullopt;
    }
    return QSizeF(*width, *height);
}

std::string sizeText(QSizeF size) { return "{" + numberText(size.width()) + ", " + numberText(size.height()) + "}"; }

QSizeF requestedSize(const std::optional<QSizeF>& saved, Placement placement, const QRectF& anchor) {
    if (saved) {
        return *saved;
    }
    if (placement == Placement::below) {
        return defaultBelowSize;
    }
    // An anchor 700 high gives 820, while one 400 high gives only 520 and so takes the default of
    // 600.
    return {defaultBesideWidth, std::max(defaultBesideHeight, anchor.height() + besideExtraHeight)};
}

Result frame(const QRectF& visible, const QRectF& anchor, QSizeF requested, Placement placement) {
    double w = requested.width();
    double h = requested.height();
    Result result;
    if (placement == Placement::below) {
        w = std::max(std::min(visible.width() - 80, w), minimumSize.width());
        h = std::max(std::min(visible.bottom() - anchor.bottom() - 20, h), minimumSize.height());
        double x = anchor.center().x() - w / 2;
        x = std::max(x, visible.left() + edgeMargin);
        x = std::min(x, visible.right() - w - edgeMargin); // the right-hand limit wins
        result.frame = QRectF(x, anchor.bottom() + belowGap, w, h);
        result.side = PreviewSide::center;
        return result;
    }
    h = std::max(std::min(h, visible.height() - 40), minimumSize.height());
    // With a screen from 0 to 1920 and an anchor ending at 1300, right is 600: a requested width
    // of 820 is cut to 600 and the frame runs from 1312 to 1912.
    const double right = visible.right() - anchor.right() - besideGap - edgeMargin;
    const double left = anchor.left() - visible.left() - besideGap - edgeMargin;
    double x = 0;
    double y = anchor.top(); // top edges aligned
    if (right >= sideRoom) {
        w = std::max(std::min(w, right), minimumSize.width());
        x = anchor.right() + besideGap;
        result.side = PreviewSide::right;
    } else if (left >= sideRoom) {
        w = std::max(std::min(w, left), minimumSize.width());
        x = anchor.left() - besideGap - w;
        result.side = PreviewSide::left;
    } else {
        w = std::max(std::min(w, visible.width() - 80), minimumSize.width());
        x = visible.center().x() - w / 2;
        y = visible.center().y() - h / 2;
        result.side = PreviewSide::center;
    }
    // Kept inside vertically; the top margin wins when the screen is too short for both.
    y = std::min(y, visible.bottom() - h - edgeMargin);
    y = std::max(y, visible.top() + edgeMargin);
    result.frame = QRectF(x, y, w, h);
    return result;
}

// List order decides when the anchor spans two screens, not the larger overlap. A primary index
// outside the list counts as none.
std::optional<int> chooseScreen(std::span<const QRect> screens, const QRect& anchor, std::optional<int> primary) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].intersects(anchor)) {
            return static_cast<int>(i);
        }
    }
    if (primary && *primary >= 0 && static_cast<std::size_t>(*primary) < screens.size()) {
        return primary;
    }
    return std::nullopt;
}

} // namespace orvel::PreviewPlacement
