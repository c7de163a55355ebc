/*
 * Assembles the code card: a header row, a divider and the text view, laid over a rounded
 * background that the pane paints itself. setInput() keeps the highlighted text and the plain
 * text, passing the first to the text view and counting and copying from the second. Wrapping and
 * the copied state are plain flags, and each change to them, like a change of theme, ends in
 * applyAppearance(), which derives the header's icons and colours anew.
 */
#include "OrvelUI/Panel/CodePane.h"

#include "OrvelUI/Panel/CodeCounts.h"
#include "OrvelUI/Panel/CodeTextView.h"
#include "OrvelUI/Panel/SyntaxPalette.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

namespace CodePaneColors {
namespace {
// Resolves the theme colour at the moment of the call, so callers must ask again after a theme
// change rather than keep the result.
QColor now(const ThemeColor& colour) { return colour.current(); }
} // namespace
QColor chipText() { return now(Theme::accent); }
// The chip's fill has the values #E6E9F2 / #262A36, which the theme holds as accentSoft.
QColor chipFill() { return now(Theme::accentSoft); }
QColor counts() { return now(Theme::textTertiary); }
QColor control(bool active) { return now(active ? Theme::accent : Theme::textSecondary); }
QColor copyDone() { return now(Theme::success); }
QColor hairline() { return now(Theme::hairline); }
QColor background() { return now(SyntaxPalette::color(SyntaxHighlighter::TokenRole::background)); }
} // namespace CodePaneColors

namespace {

constexpr int outerPadding = 14;
constexpr int cornerRadius = 12;
constexpr int headerHeight = 36;

// Reads its colour on each paint, so update() is enough to recolour it, while the labels and
// buttons need new style sheets.
class Hairline final : public QWidget {
public:
    using QWidget::QWidget;
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), CodePaneColors::hairline());
    }
};

// Gives "#RRGGBB" for use in a style sheet; any alpha in the colour is dropped.
QString colourText(const QColor& colour) { return colour.name(QColor::HexRgb); }

} // namespace

CodePane::CodePane(QWidget* parent) : QWidget(parent) {
    writeText = [](const QString& text) {
        // One plain string and nothing else: no rich text and no marker type.
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    };

    chip_ = new QLabel(this);
    chip_->setFont(Fonts::system(11, QFont::DemiBold));
    counts_ = new QLabel(this);
    counts_->setFont(Fonts::system(11.5));
    wrap_ = new QToolButton(this);
    wrap_->setCheckable(true);
    wrap_->setAutoRaise(true);
    wrap_->setText(ui::Tr::tr("Wrap"));
    wrap_->setToolTip(ui::Tr::tr("Wrap long lines"));
    wrap_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    wrap_->setFont(Fonts::system(11.5, QFont::Medium));
    copy_ = new QToolButton(this);
    copy_->setAutoRaise(true);
    copy_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copy_->setFont(Fonts::system(11.5, QFont::Medium));
    divider_ = new Hairline(this);
    divider_->setFixedHeight(1);
    text_ = new CodeTextView(this);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 0, 14, 0);
    header->setSpacing(10);
    header->addWidget(chip_);
    header->addWidget(counts_);
    header->addStretch(1);
    header->addWidget(wrap_);
    header->addWidget(copy_);
    auto* headerBox = new QWidget(this);
    headerBox->setLayout(header);
    headerBox->setFixedHeight(headerHeight);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    stack->setSpacing(0);
    stack->addWidget(headerBox);
    stack->addWidget(divider_);
    stack->addWidget(text_, 1);

    connect(wrap_, &QToolButton::toggled, this, &CodePane::setWraps);
    connect(copy_, &QToolButton::clicked, this, &CodePane::copyCode);
    connect(&Appearance::current(), &Appearance::changed, this, &CodePane::applyAppearance);
    // The first call also gives the copy button its text and both buttons their icons, so it has
    // to come after all the child widgets exist.
    applyAppearance();
}

void CodePane::setInput(const SyntaxHighlighter::Highlight& highlight, const std::optional<std::string>& language,
                        const std::string& raw) {
    highlight_ = highlight;
    raw_ = raw;
    // Without a language id the chip shows the display name for "code".
    chip_->setText(QString::fromStdString(SyntaxHighlighter::languageDisplayName(language.value_or("code"))));
    counts_->setText(CodeCounts::countsText(raw));
    text_->setInput(highlight_, wraps_);
}

void CodePane::setWraps(bool wraps) {
    wraps_ = wraps;
    // Setting the button emits toggled(), which enters this method again with the same value; the
    // check then finds them equal and ends the recursion. After a user's click the button already
    // matches and the branch is skipped.
    if (wrap_->isChecked() != wraps) wrap_->setChecked(wraps);
    // The highlight is the one already shown, so the text view changes only its wrap mode and
    // keeps its contents.
    text_->setInput(highlight_, wraps_);
    applyAppearance();
}

void CodePane::copyCode() {
    // Copies the stored plain text and not the view's contents, where each kind of line break has
    // been turned into a line feed.
    if (writeText) writeText(QString::fromStdString(raw_));
    setCopied(true);
    // Each click resets the feedback on its own, 1.5 s after it.
    QPointer<CodePane> self(this);
    // Passing `this` as the context ties the timer to the pane: if the pane is destroyed first,
    // the lambda does not run.
    QTimer::singleShot(copiedDuration, this, [self] {
        if (self) self->setCopied(false);
    });
}

void CodePane::setCopied(bool copied) {
    copied_ = copied;
    applyAppearance();
}

void CodePane::applyAppearance() {
    chip_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 3px 8px; }")
                             .arg(colourText(CodePaneColors::chipText()), colourText(CodePaneColors::chipFill())));
    counts_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(colourText(CodePaneColors::counts())));
    const QColor wrapColour = CodePaneColors::control(wraps_);
    wrap_->setIcon(Symbols::icon("text.word.spacing", wrapColour));
    wrap_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(colourText(wrapColour)));
    // Success outranks the normal colour while copied_ is set; the text and icon below switch on
    // the same flag, so the three change together.
    const QColor copyColour = copied_ ? CodePaneColors::copyDone() : CodePaneColors::control(false);
    copy_->setText(copied_ ? ui::Tr::tr("Copied") : ui::Tr::tr("Copy code"));
    copy_->setIcon(Symbols::icon(copied_ ? "checkmark" : "doc.on.doc", copyColour));
    copy_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(colourText(copyColour)));
    divider_->update();
    update();
}

void CodePane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is inset by the same padding as the layout's margins, so the header and text lie on
    // it and the strip around it stays unpainted.
    const QRectF card = QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(shape, CodePaneColors::background());
    // The border lies inside the card's edge.
    QPainterPath border;
    // Insetting by half the 0.5-wide pen makes the stroke run from the card's edge to 0.5 inside
    // it.
    border.addRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius, cornerRadius);
    painter.strokePath(border, QPen(CodePaneColors::hairline(), 0.5));
}

} // namespace orvel
