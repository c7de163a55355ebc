/*
 * Plays and paints the pulse: a tick change calls start(), which reads the measures and the Reduce
 * Motion setting, and the timer then calls step() until the timeline returns an invisible frame.
 * step() goes by elapsed time, not by counted timeouts, so a late timer skips frames instead of
 * slowing the pulse. present() shapes, shows or hides the panel and asks for a repaint, and
 * paintEvent() draws the stored frame. setFrame() stops the timer and shows one fixed frame
 * through the same path.
 */
#include "OrvelUI/Notch/NotchPulseView.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Notch/NotchPulseState.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

using ui::Tr;

// Shared by the drop's body and its outline; with different ears the traced line would leave the
// drop's edge.
constexpr double ear = 6;
constexpr double traceInset = 1.5;      // the trace frame is this much inside the grown drop
constexpr double labelBottomPadding = 6;
constexpr double labelSpacing = 5;
constexpr double labelRise = 6;
QString copiedText() {
    return Tr::tr("Copied");
}

} // namespace

QColor notchAccentColor() {
    return QColor::fromRgbF(0.608f, 0.655f, 0.859f, 1.0f);
}

NotchPulseView::NotchPulseView(QSizeF notchSize, NotchPulseState* pulse, std::function<NotchMeasures()> measures,
                               QWidget* parent)
    : QWidget(parent), notchSize_(notchSize), pulse_(pulse), readMeasures_(std::move(measures)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    const QRectF panel = panelRect(QRectF(QPointF(0, 0), notchSize));
    // Rounded up so that a fractional size cannot cut into the margins; a notch of 200 by 32 gives
    // 232 by 66.
    resize(static_cast<int>(std::ceil(panel.width())), static_cast<int>(std::ceil(panel.height())));
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(frameIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &NotchPulseView::step);
    if (readMeasures_) {
        measures_ = readMeasures_();
    }
    if (pulse_) {
        // The tick is noted without calling start(), so a view made after earlier pulses does not
        // replay the last one.
        playing_ = pulse_->tick();
        connect(pulse_, &NotchPulseState::tickChanged, this, &NotchPulseView::start);
    }
}

NotchPulseView::~NotchPulseView() = default;

QRectF NotchPulseView::panelRect(const QRectF& notch) {
    return {notch.left() - sideMargin, notch.top(), notch.width() + 2 * sideMargin, notch.height() + bottomMargin};
}

void NotchPulseView::setFrame(const PulseFrame& frame) {
    timer_.stop();
    if (readMeasures_) {
        measures_ = readMeasures_();
    }
    frame_ = frame;
    present();
}

void NotchPulseView::start() {
    if (!pulse_) {
        return;
    }
    playing_ = pulse_->tick();
    if (readMeasures_) {
        measures_ = readMeasures_();
    }
    reducedAtStart_ = Appearance::current().reduceMotion();
    // Drops the setting kept from the previous pulse, so that frameAt() reads it again when this
    // one hides.
    reducedAtHide_.reset();
    clock_.start();
    // At time 0 the hide flag has no effect, so the start flag fills both places. This frame is
    // already visible, which lets present() show the panel.
    frame_ = NotchPulseTimeline::at(0, reducedAtStart_, reducedAtStart_);
    timer_.start();
    present();
}

// The first call at or past 1.45 s fixes the hide flag and later calls reuse it, so a setting
// changed during the hide cannot make the drop jump. This holds for calls from outside the timer
// too.
PulseFrame NotchPulseView::frameAt(double t) {
    if (t >= NotchPulseTimeline::hideStart && !reducedAtHide_) {
        reducedAtHide_ = Appearance::current().reduceMotion();
    }
    return NotchPulseTimeline::at(t, reducedAtStart_, reducedAtHide_.value_or(reducedAtStart_));
}

void NotchPulseView::step() {
    frame_ = frameAt(static_cast<double>(clock_.nsecsElapsed()) / 1e9);
    if (!frame_.visible) {
        timer_.stop();
    }
    present();
}

void NotchPulseView::present() {
    if (isWindow()) {
        if (!frame_.visible) {
            hide();
            return;
        }
        // Without a compositor the panel cannot be see-through around the drop, so its window
        // shape follows the drop at each frame.
        if (!WindowChrome::compositing()) {
            WindowChrome::shapeTo(*this, NotchShape{ear, measures_.fillRadius()}.path(dropRect(frame_)));
        }
        if (!isVisible()) {
            show();
            raise();
        }
    }
    update();
}

// Centred in the widget and hanging from its top edge: a notch 32 high at grow 0.5 gives 32 + 24 ×
// 0.5 = 44.
QRectF NotchPulseView::dropRect(const PulseFrame& frame) const {
    const double w = measures_.drawnWidth(notchSize_.width());
    const double h = notchSize_.height() + NotchPulseTimeline::dropGrowth * frame.grow;
    return {(width() - w) / 2, 0, w, h};
}

// Cuts out the stretch between two fractions of the outline's length, using a flattened copy that
// stores each point's distance from the start. With a length of 300, 0.25 to 0.75 yields the piece
// from 75 to 225.
QPainterPath NotchPulseView::trimmedTrace(const QRectF& rect, double radius, double from, double to) {
    if (trace_.rect != rect || trace_.radius != radius) {
        // The outline's length does not change within a pulse: flatten it once.
        trace_ = {rect, radius, {}, {}};
        const QPainterPath outline = NotchOutline{ear, radius}.path(rect);
        const QList<QPolygonF> polygons = outline.toSubpathPolygons();
        double total = 0;
        for (const QPolygonF& polygon : polygons) {
            for (const QPointF& point : polygon) {
                if (!trace_.points.empty()) {
                    total += std::hypot(point.x() - trace_.points.back().x(), point.y() - trace_.points.back().y());
                }
                trace_.points.push_back(point);
                trace_.lengths.push_back(total);
            }
        }
    }
    QPainterPath path;
    if (trace_.points.size() < 2 || to <= from) {
        return path;
    }
    const double total = trace_.lengths.back();
    const double a = std::clamp(from, 0.0, 1.0) * total;
    const double b = std::clamp(to, 0.0, 1.0) * total;
    const auto pointAt = [this](double length) {
        // Finds the first point at or beyond the length and interpolates from the one before it.
        // The index is at least 1 so that a predecessor exists, and coinciding points (span 0)
        // skip the division.
        const auto it = std::lower_bound(trace_.lengths.begin(), trace_.lengths.end(), length);
        const std::size_t i = std::clamp<std::size_t>(static_cast<std::size_t>(it - trace_.lengths.begin()), 1,
                                                      trace_.points.size() - 1);
        const double span = trace_.lengths[i] - trace_.lengths[i - 1];
        const double f = span > 0 ? (length - trace_.lengths[i - 1]) / span : 0;
        return trace_.points[i - 1] + (trace_.points[i] - trace_.points[i - 1]) * std::clamp(f, 0.0, 1.0);
    };
    path.moveTo(pointAt(a));
    for (std::size_t i = 0; i < trace_.points.size(); ++i) {
        // Strictly between, because both cut points are added separately.
        if (trace_.lengths[i] > a && trace_.lengths[i] < b) {
            path.lineTo(trace_.points[i]);
        }
    }
    path.lineTo(pointAt(b));
    return path;
}

void NotchPulseView::paintPulse(QPainter& painter) {
    paintPulse(painter, frame_);
}

void NotchPulseView::paintPulse(QPainter& painter, const PulseFrame& frame) {
    if (!frame.visible) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF drop = dropRect(frame);
    const QPainterPath body = NotchShape{ear, measures_.fillRadius()}.path(drop);
    // Keeps the glow and the label inside the drop while it is still short; restore() at the end
    // takes the clip off the caller's painter.
    painter.setClipPath(body);
    painter.fillPath(body, Qt::black);

    const QColor accent = notchAccentColor();
    if (frame.opacity > 0 && frame.progress > 0) {
        const double w = drop.width() - 2 * traceInset;
        // The height uses the full growth, not frame.grow, so the rectangle stays the same through
        // a pulse and trimmedTrace() can reuse its points.
        const QRectF traceRect(drop.left() + traceInset, drop.top(), w,
                               notchSize_.height() + NotchPulseTimeline::dropGrowth - traceInset);
        // The outline is symmetric, so 0.5 is the bottom centre and the trace spreads equally both
        // ways: progress 0.5 covers 0.25 to 0.75.
        const QPainterPath trace =
            trimmedTrace(traceRect, measures_.outlineRadius(), 0.5 - frame.progress / 2, 0.5 + frame.progress / 2);
        QLinearGradient gradient(traceRect.left(), 0, traceRect.right(), 0);
        QColor faded = accent;
        faded.setAlphaF(0.35f);
        gradient.setStops({{0, faded}, {0.25, accent}, {0.5, Qt::white}, {0.75, accent}, {1, faded}});
        const QBrush brush(gradient);
        painter.setBrush(Qt::NoBrush);
        // The glow: wider, fainter strokes under the line stand in for a blur of radius 3.
        constexpr struct { double width; double alpha; } glow[] = {{8.5, 0.12}, {5.5, 0.22}, {2.5, 0.55}};
        for (const auto& ring : glow) {
            painter.setOpacity(frame.opacity * ring.alpha);
            painter.setPen(QPen(brush, ring.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(trace);
        }
        painter.setOpacity(frame.opacity);
        painter.setPen(QPen(brush, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(trace);
    }

    if (frame.label > 0) {
        const QFont font = Fonts::system(11.5, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const double symbol = 10.5;
        const double textWidth = metrics.horizontalAdvance(copiedText());
        const double rowWidth = symbol + labelSpacing + textWidth;
        const double rowHeight = std::max(symbol, metrics.height());
        // The label settles downwards: at label 0.5 it sits 3 points above its resting place, and
        // it rises again as it fades out.
        const double bottom = drop.bottom() - labelBottomPadding - (1 - frame.label) * labelRise;
        const double left = drop.center().x() - rowWidth / 2;
        const double top = bottom - rowHeight;
        const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
        if (check_.isNull() || check_.devicePixelRatio() != ratio) {
            check_ = Symbols::pixmap("checkmark.circle.fill", QSize(11, 11), accent, std::max<qreal>(ratio, 2));
        }
        painter.setOpacity(frame.label);
        // size() counts device pixels, so the source rectangle covers the whole pixmap at whatever
        // ratio it has.
        painter.drawPixmap(QRectF(left, top + (rowHeight - symbol) / 2, symbol, symbol), check_,
                           QRectF(QPointF(0, 0), QSizeF(check_.size())));
        QColor text = Qt::white;
        text.setAlphaF(0.92f);
        painter.setPen(text);
        painter.setFont(font);
        painter.drawText(QRectF(left + symbol + labelSpacing, top, textWidth + 1, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, copiedText());
    }
    painter.restore();
}

void NotchPulseView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isWindow()) {
        // Source replaces the pixels; blending a transparent fill would change nothing and leave
        // an old frame standing. The pulse's translucent strokes need SourceOver again.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), WindowChrome::compositing() ? QColor(Qt::transparent) : QColor(Qt::black));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    paintPulse(painter);
}

} // namespace orvel
