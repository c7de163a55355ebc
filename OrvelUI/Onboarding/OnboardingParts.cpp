/*
 * Paints and assembles the small widgets of the first-run pages. The painted ones take their size
 * and their drawing from the same constants, so the two have to change together. Theme colours are
 * fetched while painting, which means a repaint is enough to pick up a new appearance. The free
 * functions build rows out of labels and a CardFrame, and leave ownership to the Qt parent.
 */
#include "OrvelUI/Onboarding/OnboardingParts.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/ThemedLabels.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace orvel {
namespace {

constexpr double capRadius = 10;
constexpr int capEdge = 2;          // the hard shadow under each cap
constexpr double capEdgeOpacity = 0.06;
constexpr int capTextPadding = 12;  // each side of a word wider than the cap
constexpr int titleCircle = 36;
constexpr int dotHeight = 6;
constexpr int dotWide = 18;
constexpr int dotSpacing = 6;
constexpr int spinnerStepMs = 80;

// Measuring in capWidth and drawing in paintEvent both use this font; a difference could let words
// run past their caps.
QFont capFont() {
    return Fonts::withDesign(Fonts::system(22, QFont::DemiBold), Fonts::Design::rounded);
}

} // namespace

KeyCapRow::KeyCapRow(QStringList keys, QWidget* parent) : QWidget(parent), keys_(std::move(keys)) {
    // Screen readers get the painted keys as one name, with a plus sign between them.
    setAccessibleName(keys_.join(QLatin1Char('+')));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A word 20 wide needs 20 + 24 = 44 and gets the minimum of 46; one 40 wide gets 64.
int KeyCapRow::capWidth(const QString& key) const {
    return std::max(capSide, QFontMetrics(capFont()).horizontalAdvance(key) + 2 * capTextPadding);
}

QSize KeyCapRow::sizeHint() const {
    int width = 0;
    for (const QString& key : keys_) {
        // A width of 0 marks the first cap, which has no gap before it. Three caps of 46 make 46 +
        // 52 + 52 = 150, and the height is 46 + 2 = 48 to hold the edge.
        width += (width == 0 ? 0 : spacing) + capWidth(key);
    }
    return {width, keys_.isEmpty() ? 0 : capSide + capEdge};
}

void KeyCapRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(capFont());
    int x = (width() - sizeHint().width()) / 2;
    for (const QString& key : keys_) {
        const QRectF cap(x, 0, capWidth(key), capSide);
        QColor edge(Qt::black);
        edge.setAlphaF(capEdgeOpacity);
        // Painted first and 2 lower, so the cap then covers all but a thin strip at the bottom.
        painter.fillPath(WindowChrome::roundedRect(cap.translated(0, capEdge), capRadius), edge);
        const QPainterPath shape = WindowChrome::roundedRect(cap, capRadius);
        painter.fillPath(shape, Theme::surface.current());
        painter.setPen(QPen(Theme::hairline.current(), 1));
        // A pen 1 wide straddles its path, so the outline moves in by half a pixel to stay inside
        // the cap, and the radius shrinks to match.
        painter.drawPath(WindowChrome::roundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), capRadius - 0.5));
        painter.setPen(Theme::textPrimary.current());
        painter.drawText(cap, Qt::AlignCenter, key);
        x += int(cap.width()) + spacing;
    }
}

QWidget* symbolCircle(std::string_view symbol, int side, double points, QWidget* parent) {
    auto* circle = new CardFrame(side / 2.0, [] { return Theme::accentSoft.current(); }, parent);
    circle->setFixedSize(side, side);
    auto* inner = new QHBoxLayout(circle);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(ThemedLabels::symbol(symbol, points, Theme::accent, circle), 0, Qt::AlignCenter);
    return circle;
}

QWidget* stepTitle(std::string_view symbol, const QString& title, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(symbolCircle(symbol, titleCircle, 18, row));
    QLabel* text = ThemedLabels::label(
        title, Fonts::withDesign(Fonts::system(22, QFont::DemiBold), Fonts::Design::rounded), Theme::textPrimary, row);
    layout->addWidget(text, 1);
    row->setAccessibleName(title);
    return row;
}

QWidget* bullet(const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* mark = ThemedLabels::symbol("checkmark", 10, Theme::accent, row);
    QLabel* words = ThemedLabels::label(text, Fonts::system(13), Theme::textPrimary, row);
    words->setWordWrap(true);
    // The mark sits on the text's first line.
    const int firstLine = QFontMetrics(words->font()).height();
    layout->addWidget(mark, 0, Qt::AlignTop);
    mark->setContentsMargins(0, std::max(0, (firstLine - mark->height()) / 2), 0, 0);
    mark->setFixedHeight(firstLine);
    mark->setAlignment(Qt::AlignCenter);
    layout->addWidget(words, 1);
    return row;
}

PageDots::PageDots(int count, QWidget* parent) : QWidget(parent), count_(count) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The index is not range checked: one outside 0 to count - 1 leaves every dot narrow.
void PageDots::setCurrent(int index) {
    if (index != current_) {
        current_ = index;
        update();
    }
}

QSize PageDots::sizeHint() const {
    // One wide dot and the rest narrow: three dots need 18 + 2 * (6 + 6) = 42, whichever is
    // current.
    return {dotWide + (count_ - 1) * (dotHeight + dotSpacing), dotHeight};
}

void PageDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double y = (height() - dotHeight) / 2.0;
    double x = 0;
    for (int i = 0; i < count_; ++i) {
        const double w = i == current_ ? dotWide : dotHeight;
        const QColor colour = i == current_ ? Theme::accent.current() : Theme::surfacePressed.current();
        painter.fillPath(WindowChrome::roundedRect(QRectF(x, y, w, dotHeight), dotHeight / 2.0), colour);
        x += w + dotSpacing;
    }
}

CardFrame::CardFrame(double radius, std::function<QColor()> fill, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(std::move(fill)) {}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // fill_ must hold a function, since calling an empty one throws. It runs on each paint, so a
    // caller whose colour depends on its own state has to call update() after a change.
    painter.fillPath(WindowChrome::roundedRect(QRectF(rect()), radius_), fill_());
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    timer_.setInterval(spinnerStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 80 ms make a full turn in about 960 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::textTertiary.current(), 1.6, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // Qt counts arcs in sixteenths of a degree, counterclockwise when positive, so the negated
    // start angle turns the arc clockwise.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) {
    // Tied to visibility, so a spinner on a hidden page causes no repaints. The angle is kept
    // across hiding.
    timer_.start();
}

void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

} // namespace orvel
