/*
 * Builds a fixed-width card with a header, a body and a footer, and redraws it from one
 * AIResultState at a time. The constructor creates the child widgets once and ends with an empty
 * setState, so later updates change only text, visibility, tooltips and colours. setState stores
 * the state, fills the labels, picks the text body or the error body, then calls applyColours,
 * which reads the stored copy and so has to come after it. A change of appearance calls
 * applyColours alone. Clicks on the footer buttons reach the caller's functions through the event
 * queue.
 */
#include "OrvelUI/Panel/AIResultView.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelUI/Panel/EmptyStateView.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {
namespace {

using ui::Tr;

constexpr int headerPaddingX = 14;
constexpr int headerPaddingY = 10;
constexpr int footerPaddingY = 8;
constexpr double separatorOpacity = 0.5;
constexpr double bodyPoints = 13.5;
constexpr int partialHeight = 74;
// The secondary style looks the same when disabled; a button that refuses clicks should not.
constexpr double disabledOpacity = 0.45;

const QString ellipsis = QStringLiteral("\u2026");

// QColor::name() writes #rrggbb, so a theme colour's alpha is dropped here; the separators need
// theirs and use the ARGB form instead.
QString colour(const ThemeColor& c) { return QStringLiteral("color: %1;").arg(c.current().name()); }

// A small spinning arc beside "Writing…"; it turns only while shown.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        timer_.setInterval(40);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // Twelve ticks of 30 degrees make one turn, about 480 ms at the 40 ms interval. The
            // remainder keeps the angle between 0 and 330.
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2 px pen reaches 1 px to each side of its path. An inset of 1.5 keeps the ring
        // inside the 14 px widget with half a pixel left for antialiasing.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QColor track = Theme::textSecondary.current();
        track.setAlphaF(0.25);
        painter.setPen(QPen(track, 2));
        painter.drawEllipse(box);
        painter.setPen(QPen(Theme::textSecondary.current(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. Negating the start
        // makes the 100 degree arc turn clockwise as angle_ grows.
        painter.drawArc(box, -angle_ * 16, 100 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

QWidget* separator(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // Makes the widget paint the stylesheet background that applyColours gives it, which is all
    // that is visible of the line.
    line->setAttribute(Qt::WA_StyledBackground);
    return line;
}

QPlainTextEdit* textView(QWidget* parent, double points) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setFont(Fonts::system(points));
    // A click in the text leaves keyboard focus where it was; selecting with the mouse still works
    // through the interaction flags below.
    view->setFocusPolicy(Qt::NoFocus);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    view->viewport()->setAutoFillBackground(false);
    view->document()->setDocumentMargin(10);
    return view;
}

// Replaces the shown text; a text that only grew is appended, so a reader's scroll stays put.
void showText(QPlainTextEdit& view, const QString& text) {
    const QString shown = view.toPlainText();
    // Leaving early on equal text keeps the reader's selection and scroll position when setState
    // runs for some other change.
    if (shown == text) {
        return;
    }
    // Every string starts with the empty string, so a first text has to be excluded here and takes
    // the full replacement below. With "Hel" shown and "Hello" given, only "lo" is inserted; a
    // shown ellipsis is no prefix of the answer, so it is replaced.
    if (!shown.isEmpty() && text.startsWith(shown)) {
        QScrollBar* bar = view.verticalScrollBar();
        // Has to be read before the insertion, which can raise the maximum and make a bar at the
        // end look as if it were scrolled up.
        const bool atEnd = bar->value() == bar->maximum();
        // A separate cursor edits the document, so the view's own cursor need not be moved to the
        // end and a selection is not replaced.
        QTextCursor end(view.document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(shown.size()));
        if (atEnd) {
            bar->setValue(bar->maximum());
        }
        return;
    }
    view.setPlainText(text);
}

void setUsable(QPushButton& button, bool usable) {
    button.setEnabled(usable);
    if (usable) {
        // Passing null removes the effect and deletes it, as the button owns the effect set on it.
        button.setGraphicsEffect(nullptr);
        return;
    }
    // setState may disable the same button many times during one run; the effect already in place
    // is kept instead of being rebuilt each time.
    if (button.graphicsEffect() == nullptr) {
        auto* dim = new QGraphicsOpacityEffect(&button);
        dim->setOpacity(disabledOpacity);
        button.setGraphicsEffect(dim);
    }
}

} // namespace

bool AIResultView::canKeep(const AIResultState& state) { return state.canKeep(); }

QString AIResultView::displayedText(const AIResultState& state) {
    // The ellipsis needs both conditions: a run that ended without text gives an empty string, not
    // a sign that more is coming.
    return state.text.empty() && state.isRunning ? ellipsis : toQString(state.text);
}

AIResultView::AIResultView(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(headerPaddingX, headerPaddingY, headerPaddingX, headerPaddingY);
    header->setSpacing(8);
    sparkles_ = new QLabel(this);
    title_ = new QLabel(this);
    title_->setFont(Fonts::withDesign(Fonts::system(14, QFont::DemiBold), Fonts::Design::rounded));
    // Plain text format shows the state's strings literally; otherwise QLabel could take a string
    // that looks like markup for rich text.
    title_->setTextFormat(Qt::PlainText);
    // Icon and name share one container, so the single tooltip and accessible name set in setState
    // cover both.
    providerBox_ = new QWidget(this);
    auto* providerRow = new QHBoxLayout(providerBox_);
    providerRow->setContentsMargins(0, 0, 0, 0);
    providerRow->setSpacing(4);
    providerIcon_ = new QLabel(providerBox_);
    provider_ = new QLabel(providerBox_);
    provider_->setFont(Fonts::system(11));
    provider_->setTextFormat(Qt::PlainText);
    providerRow->addWidget(providerIcon_);
    providerRow->addWidget(provider_);
    header->addWidget(sparkles_);
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(providerBox_);
    column->addLayout(header);

    separators_[0] = separator(this);
    column->addWidget(separators_[0]);

    text_ = textView(this, bodyPoints);
    text_->setFixedHeight(bodyHeight);
    text_->setAccessibleName(Tr::tr("Result"));
    column->addWidget(text_);

    errorBox_ = new QWidget(this);
    // Same height as the text body, so the card keeps its height when setState swaps one for the
    // other.
    errorBox_->setFixedHeight(bodyHeight);
    auto* errorColumn = new QVBoxLayout(errorBox_);
    errorColumn->setContentsMargins(headerPaddingX, 0, headerPaddingX, 8);
    errorColumn->setSpacing(4);
    error_ = new EmptyStateView({}, errorBox_);
    incomplete_ = new QLabel(
        Tr::tr("Incomplete \u2014 stopped before the end, so it can\u2019t be pasted or saved"), errorBox_);
    incomplete_->setFont(Fonts::system(11, QFont::DemiBold));
    partial_ = textView(errorBox_, 12);
    partial_->setFixedHeight(partialHeight);
    partial_->setAccessibleName(Tr::tr("Incomplete result"));
    // The stretch gives the message the height that the strip and the partial text leave over, and
    // the whole box when both are hidden.
    errorColumn->addWidget(error_, 1);
    errorColumn->addWidget(incomplete_);
    errorColumn->addWidget(partial_);
    column->addWidget(errorBox_);

    separators_[1] = separator(this);
    column->addWidget(separators_[1]);

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(headerPaddingX, footerPaddingY, headerPaddingX, footerPaddingY);
    spinner_ = new Spinner(this);
    writing_ = new QLabel(Tr::tr("Writing\u2026"), this);
    writing_->setFont(Fonts::system(11.5));
    usage_ = new QLabel(this);
    usage_->setFont(Fonts::system(11));
    usage_->setTextFormat(Qt::PlainText);
    discard_ = new SecondaryButton(Tr::tr("Discard"), this);
    save_ = new SecondaryButton(Tr::tr("Save as New Item"), this);
    paste_ = new PrimaryButton(Tr::tr("Paste"), this);
    // The buttons can be clicked but don't take keyboard focus from the widget that has it.
    for (QPushButton* button : {discard_, save_, paste_}) {
        button->setFocusPolicy(Qt::NoFocus);
    }
    footer->addWidget(spinner_);
    footer->addSpacing(2);
    footer->addWidget(writing_);
    footer->addWidget(usage_);
    footer->addStretch(1);
    footer->addWidget(discard_);
    footer->addWidget(save_);
    footer->addWidget(paste_);
    column->addLayout(footer);

    // Each button's run may close the card and clear the result it was made for.
    const auto later = [this](const std::function<void()>& action) {
        // The closure holds its own copy of the function, so it doesn't depend on actions_ when
        // the click comes.
        return [this, action] {
            if (action) {
                // The queued call runs after the click handler has returned. With this card as the
                // context object, a call still waiting is dropped if the card is destroyed first.
                QMetaObject::invokeMethod(this, action, Qt::QueuedConnection);
            }
        };
    };
    connect(discard_, &QPushButton::clicked, this, later(actions_.discard));
    connect(save_, &QPushButton::clicked, this, later(actions_.copy));
    connect(paste_, &QPushButton::clicked, this, later(actions_.paste));
    connect(&Appearance::current(), &Appearance::changed, this, &AIResultView::applyColours);

    // Gives every widget a defined text, visibility and colour before the first real result. It
    // has to stay last, since setState touches all the children made above.
    setState({});
}

void AIResultView::setState(const AIResultState& state) {
    // showsError, showsIncomplete and showsProgress answer from this copy too.
    state_ = state;
    title_->setText(toQString(state.title));
    provider_->setText(toQString(state.providerName));
    providerBox_->setToolTip(state.leavesDevice
                                 ? Tr::tr("This item was sent to %1").arg(toQString(state.providerName))
                                 : Tr::tr("Processed on this computer"));
    // Built from the label and tooltip just set, so it must follow them. It gives assistive tools
    // the same news of where the text was processed that the tooltip gives on hover.
    providerBox_->setAccessibleName(provider_->text() + QStringLiteral(", ") + providerBox_->toolTip());

    const bool failed = state.error.has_value();
    // Exactly one of the two bodies is visible after these two lines.
    text_->setVisible(!failed);
    errorBox_->setVisible(failed);
    if (failed) {
        error_->setContent({QStringLiteral("exclamationmark.triangle"), Tr::tr("Couldn\u2019t finish"),
                            toQString(*state.error)});
        const bool partial = !state.text.empty();
        incomplete_->setVisible(partial);
        partial_->setVisible(partial);
        // Also runs when the failed run wrote nothing: the empty text clears a fragment left from
        // an earlier failure, which bodyText would otherwise still return.
        showText(*partial_, toQString(state.text));
    } else {
        showText(*text_, displayedText(state));
    }

    spinner_->setVisible(state.isRunning);
    writing_->setVisible(state.isRunning);
    usage_->setVisible(state.usage.has_value());
    usage_->setText(state.usage ? toQString(*state.usage) : QString());
    const bool keep = canKeep(state);
    setUsable(*save_, keep);
    setUsable(*paste_, keep);
    applyColours();
}

void AIResultView::applyColours() {
    // Before any state is stored, the card takes the look of work done on this computer.
    const bool leaves = state_ && state_->leavesDevice;
    const ThemeColor& providerColour = leaves ? Theme::warning : Theme::textSecondary;
    // Symbols are drawn for the screen's pixel ratio at the time of this call, so they stay sharp
    // on scaled displays.
    const qreal ratio = devicePixelRatioF();
    sparkles_->setPixmap(Symbols::pixmap("sparkles", QSize(15, 15), Theme::accent.current(), ratio));
    providerIcon_->setPixmap(
        Symbols::pixmap(leaves ? "icloud" : "laptopcomputer", QSize(12, 12), providerColour.current(), ratio));
    title_->setStyleSheet(colour(Theme::textPrimary));
    provider_->setStyleSheet(colour(providerColour));
    writing_->setStyleSheet(colour(Theme::textSecondary));
    usage_->setStyleSheet(colour(Theme::textTertiary));
    incomplete_->setStyleSheet(colour(Theme::warning));
    // These views' stylesheet sets only a background, so their text colour comes from the palette.
    // The hidden view is coloured too and is ready when setState shows it.
    for (QPlainTextEdit* view : {text_, partial_}) {
        QPalette colours = view->palette();
        colours.setColor(QPalette::Text, Theme::textPrimary.current());
        colours.setColor(QPalette::Base, Qt::transparent);
        view->setPalette(colours);
    }
    QColor rule = Theme::hairline.current();
    // Replaces whatever alpha the theme colour had. The #aarrggbb form below carries it into the
    // stylesheet.
    rule.setAlphaF(separatorOpacity);
    for (QWidget* line : separators_) {
        line->setStyleSheet(QStringLiteral("background: %1;").arg(rule.name(QColor::HexArgb)));
    }
}

// The width is fixed; the layout's own hint would be narrower.
QSize AIResultView::sizeHint() const { return {width, QWidget::sizeHint().height()}; }

// The hidden view can still hold text from an earlier state, so the choice follows the stored
// error, as setState's does.
QString AIResultView::bodyText() const { return showsError() ? partial_->toPlainText() : text_->toPlainText(); }

bool AIResultView::showsError() const { return state_ && state_->error.has_value(); }

bool AIResultView::showsIncomplete() const {
    // showsError is true only when state_ holds a value, so the test order guards the access on
    // the right.
    return showsError() && !state_->text.empty();
}

QString AIResultView::providerToolTip() const { return providerBox_->toolTip(); }

bool AIResultView::showsProgress() const { return state_ && state_->isRunning; }

} // namespace orvel
