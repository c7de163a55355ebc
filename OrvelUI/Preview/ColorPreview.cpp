/*
 * Shows one colour as a painted swatch beside a column of rows, one per text format, with a
 * contrast line below them. A click on a row goes to copy(), which writes the value through
 * `writeText`, records the format's name in `copied_` and repaints the rows. Each row asks a
 * callback during painting whether it is the copied one, so `copied_` is the single place that
 * holds this state. The static contrast functions feed both the swatch's label colour and the
 * contrast line.
 */
#include "OrvelUI/Preview/ColorPreview.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Preview/PreviewCardStyle.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

using ui::Tr;

// The lighter luminance goes on top, so the order of the arguments does not matter and the result
// is at least 1. White against black gives 1.05 / 0.05 = 21, equal luminances give 1.
double ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The big square of the colour, its hex value in its bottom-left corner.
class Swatch final : public QWidget {
public:
    explicit Swatch(const ColorValue& color, QWidget* parent) : QWidget(parent), color_(color) {
        setFixedSize(ColorPreview::swatchSide, ColorPreview::swatchSide);
        // The border colour depends on the theme, so a change of appearance needs a repaint even
        // though the swatch's colour stays the same.
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), ColorPreview::swatchRadius, ColorPreview::swatchRadius);
        QColor fill = QColor::fromRgbF(float(color_.red), float(color_.green), float(color_.blue));
        fill.setAlphaF(float(color_.alpha));
        painter.fillPath(shape, fill);
        QPainterPath border;
        // Inset by half a pixel because the pen is centred on the path: the 1 px line then lies
        // wholly inside the widget. The radius shrinks by the same half to stay concentric with
        // the fill.
        border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ColorPreview::swatchRadius - 0.5,
                              ColorPreview::swatchRadius - 0.5);
        painter.setPen(QPen(Theme::hairline.current(), 1));
        painter.drawPath(border);
        painter.setFont(Fonts::monospaced(15, QFont::DemiBold));
        painter.setPen(ColorPreview::swatchLabelColor(color_));
        painter.drawText(QRectF(rect()).adjusted(14, 14, -14, -14), Qt::AlignLeft | Qt::AlignBottom,
                         QString::fromStdString(color_.hex()));
    }

private:
    ColorValue color_;
};

// One format: its name, its value cut in the middle when too long, and a copy (or check) icon.
// The whole row is the button.
class FormatRow final : public QAbstractButton {
public:
    static constexpr int nameWidth = 70;
    static constexpr int iconSide = 13;

    FormatRow(QString name, QString value, std::function<bool()> isCopied, QWidget* parent)
        : QAbstractButton(parent), name_(std::move(name)), value_(std::move(value)), isCopied_(std::move(isCopied)) {
        setToolTip(Tr::tr("Copy %1").arg(name_));
        setAccessibleName(Tr::tr("Copy %1").arg(name_));
        // Not used by paintEvent(), which draws the name and value itself; it makes the value
        // available as the button's text.
        setText(value_);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

    // As wide as the whole value needs (within the column's limits): the layout gives the column
    // this width before the space around it grows, so values are cut only in a narrow window.
    QSize sizeHint() const override {
        const QFontMetrics mono(Fonts::monospaced(12.5));
        const int line = std::max(mono.height(), iconSide);
        // Mirrors the layout in paintEvent(): margin, name, gap, value, gap, icon, margin, which
        // is 119 px plus the value. A value 200 px wide asks for 319; one of 100 px would need 219
        // and is raised to 280; one of 400 px would need 519 and is held at 460. Change both
        // places together, fonts included.
        const int whole = 10 + nameWidth + 8 + mono.horizontalAdvance(value_) + 8 + iconSide + 10;
        return {std::clamp(whole, ColorPreview::minColumnWidth, ColorPreview::maxColumnWidth), line + 12};
    }
    // Narrower than the size hint, so the layout may squeeze the row and the value is then elided.
    QSize minimumSizeHint() const override { return {ColorPreview::narrowestColumnWidth, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Theme::surfaceMuted.current();
        fill.setAlphaF(isDown() ? 0.9f : 0.6f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, fill);

        const QRect inner = rect().adjusted(10, 6, -10, -6);
        painter.setFont(Fonts::system(11.5, QFont::DemiBold));
        painter.setPen(Theme::textSecondary.current());
        painter.drawText(QRect(inner.left(), inner.top(), nameWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         name_);

        // Asked on each paint and not stored, so the row must be repainted when the answer
        // changes.
        const bool copied = isCopied_();
        // QRect::right() is the last pixel inside, hence the + 1. In a row 300 px wide `inner`
        // spans 10 to 289 and the icon 277 to 289.
        const QRect icon(inner.right() - iconSide + 1, inner.center().y() - iconSide / 2, iconSide, iconSide);
        painter.drawPixmap(icon, Symbols::pixmap(copied ? "checkmark" : "doc.on.doc", icon.size(),
                                                 (copied ? Theme::success : Theme::textTertiary).current(),
                                                 devicePixelRatioF()));

        const QFont mono = Fonts::monospaced(12.5);
        painter.setFont(mono);
        painter.setPen(Theme::textPrimary.current());
        const int valueLeft = inner.left() + nameWidth + 8;
        // What is left between the name and the icon: 181 px in a row 300 px wide, 31 px in one of
        // 150. At the uncapped width computed in sizeHint() it equals the value's own width. The
        // lower bound keeps a very narrow row from passing a negative width.
        const int valueWidth = std::max(0, icon.left() - 8 - valueLeft);
        painter.drawText(QRect(valueLeft, inner.top(), valueWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(mono).elidedText(value_, Qt::ElideMiddle, valueWidth));
    }

private:
    QString name_;
    QString value_;
    std::function<bool()> isCopied_;
};

} // namespace

ColorPreview::Contrast ColorPreview::contrast(const ColorValue& color) {
    const ColorValue opaque(color.red, color.green, color.blue, 1);
    const double luminance = opaque.relativeLuminance();
    // White has luminance 1 and black 0. A colour of luminance 0.18 gives 1.05 / 0.23, about 4.57,
    // on white and 0.23 / 0.05 = 4.6 on black.
    return {ratio(luminance, 1), ratio(luminance, 0)};
}

QColor ColorPreview::swatchLabelColor(const ColorValue& color) {
    const Contrast c = contrast(color);
    // The ratio is symmetric, so `onBlack` also tells how well black text reads on the colour. At
    // luminance 0.18 black just wins, 4.6 to 4.57; a darker colour soon tips to white.
    QColor label = c.onBlack >= c.onWhite ? QColor(0, 0, 0) : QColor(255, 255, 255);
    label.setAlphaF(c.onBlack >= c.onWhite ? 0.75f : 0.92f);
    return label;
}

QString ColorPreview::contrastText(const ColorValue& color) {
    const Contrast c = contrast(color);
    // Both ratios are rounded to one decimal: white reads 1.0:1 on white and 21.0:1 on black.
    return Tr::tr("Contrast on white %1:1  \u00B7  on black %2:1")
        .arg(c.onWhite, 0, 'f', 1)
        .arg(c.onBlack, 0, 'f', 1);
}

ColorPreview::ColorPreview(const ColorValue& color, QWidget* parent) : QWidget(parent), color_(color) {
    // Set as a default that callers may replace later: copy() looks it up at each click, so a
    // replacement also takes effect for rows already built.
    writeText = [](const QString& text) {
        // One plain string and nothing else: no marker type, so the copy enters the history.
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear(QClipboard::Clipboard);
        clipboard->setText(text, QClipboard::Clipboard);
    };

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(28);
    // Together with the stretch at the end, this centres the swatch and the column as a group.
    row->addStretch(1);
    swatch_ = new Swatch(color_, this);
    row->addWidget(swatch_, 0, Qt::AlignVCenter);

    auto* column = new QWidget(this);
    column->setMinimumWidth(narrowestColumnWidth);
    column->setMaximumWidth(maxColumnWidth);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    for (const ColorValue::Format& format : color_.formats()) {
        const QString name = QString::fromStdString(format.name);
        const QString value = QString::fromStdString(format.value);
        // The name is captured by value because the loop's variable is gone when the row paints.
        // Before the first copy `copied_` is empty and equals no name, so no row shows the check
        // mark. Rows are told apart by name, so two formats sharing one would both be marked.
        auto* button = new FormatRow(name, value, [this, name] { return copied_ == name; }, column);
        connect(button, &QAbstractButton::clicked, this, [this, name, value] { copy(name, value); });
        rows_.push_back(button);
        list->addWidget(button);
    }
    contrast_ = PreviewCardStyle::label(contrastText(color_), Fonts::system(11.5), Theme::textTertiary, column);
    list->addWidget(contrast_);
    // No stretch of its own: the column keeps the width its values need (its size hint) and only
    // the space around it takes what is left, or gives way first when the window is narrow.
    row->addWidget(column, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void ColorPreview::copy(const QString& name, const QString& value) {
    if (writeText) {
        writeText(value);
    }
    copied_ = name;
    // The row copied before must lose its check mark and the new one gain it, so the rows are all
    // repainted.
    for (QAbstractButton* button : rows_) {
        button->update();
    }
}

} // namespace orvel
