/*
 * Shows the first run as three pages in one fixed-size view, with a footer whose buttons change
 * with the page. All pages are built up front and placed by hand in pageArea_; showStep picks the
 * visible one and animates the change. A timer calls refresh, which asks the permission functions
 * again and lets updatePermissions adjust the paste card, the clipboard note and the footer.
 * Navigation goes from a button, or Return standing in for one, through go to showStep, and the
 * last button passes the login choice to the finish callback.
 */
#include "OrvelUI/Onboarding/OnboardingView.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/Access/AccessWords.h"
#include "OrvelUI/Onboarding/OnboardingParts.h"
#include "OrvelUI/Panel/ViewTransition.h"
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/CalloutView.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabels.h"
#include "OrvelUI/Shared/Tr.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace orvel {
namespace {

constexpr int pagePadding = 32;
constexpr int footerPadding = 20;
constexpr int iconSide = 96;
constexpr int welcomeTextWidth = 400;
constexpr double successCardOpacity = 0.08;
constexpr double badgeOpacity = 0.1;

QString product() {
    return QString::fromUtf8(Brand::name.data(), qsizetype(Brand::name.size()));
}

QString pasteKeys() {
    return QString::fromStdString(KeyCodes::displayText(KeyCodes::ansiV, KeyCodes::ctrlMask));
}

QLabel* wrapped(const QString& text, const QFont& font, ThemeColor colour, QWidget* parent) {
    QLabel* label = ThemedLabels::label(text, font, colour, parent);
    label->setWordWrap(true);
    return label;
}

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// The privacy badge: a lock and the promise, in the success colour on a faint capsule of it.
QWidget* privacyBadge(QWidget* parent) {
    auto* badge = new CardFrame(14, [] { return withAlpha(Theme::success.current(), badgeOpacity); }, parent);
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(ThemedLabels::symbol("lock.shield.fill", 13, Theme::success, badge));
    row->addWidget(ThemedLabels::label(ui::Tr::tr("No tracking. Everything stays on this computer."),
                                       Fonts::system(12.5, QFont::Medium), Theme::success, badge));
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

} // namespace

OnboardingView::OnboardingView(QStringList keyCaps, std::function<void(bool)> finish, Permissions permissions,
                               Step step, std::optional<bool> trusted, QWidget* parent)
    : QWidget(parent), finish_(std::move(finish)), permissions_(std::move(permissions)), step_(step) {
    setFixedSize(width, height);
    // A given value wins over the probe for the first state only: refresh overwrites it at the
    // first poll. Without a probe, pasting counts as not available.
    trusted_ = trusted ? *trusted : (permissions_.canPaste && permissions_.canPaste());
    // The clipboard defaults the other way: without a probe it counts as unrestricted.
    pasteboard_ = permissions_.clipboard ? permissions_.clipboard() : PasteboardAccess::unrestricted;

    pageArea_ = new QWidget(this);
    // The order has to match allSteps, because page() finds a widget by the step's position there.
    pages_[0] = buildWelcome(keyCaps);
    pages_[1] = buildPermissions();
    pages_[2] = buildReady(keyCaps);
    QWidget* footer = buildFooter();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pageArea_, 1);
    column->addWidget(footer);
    // The pages are in no layout, so eventFilter has to hand them the area's size whenever it
    // changes.
    pageArea_->installEventFilter(this);
    // Laid out now: a snapshot draws the view without ever showing it.
    column->activate();

    updatePermissions();
    // step_ already holds this step, so leaving and entering are the same page and showStep
    // returns without animating. It takes the page's geometry from pageArea_, which is why the
    // layout has to be activated first.
    showStep(step_, false);

    // The poll runs whichever page is showing, so the paste state is already current when the
    // permissions page is reached.
    poll_.setInterval(pollIntervalMs);
    connect(&poll_, &QTimer::timeout, this, &OnboardingView::refresh);
    poll_.start();
    // qOverload picks the update() without arguments; the repaint reads the colours of the new
    // appearance.
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

int OnboardingView::index() const {
    const auto found = std::ranges::find(allSteps, step_);
    // An unknown step counts as the first one.
    return found == allSteps.end() ? 0 : static_cast<int>(found - allSteps.begin());
}

bool OnboardingView::openAtLogin() const {
    return login_->isChecked();
}

QWidget* OnboardingView::page(Step step) const {
    // There is no fallback as in index(): step must be in allSteps, or the position lies past the
    // last page.
    return pages_[static_cast<std::size_t>(std::ranges::find(allSteps, step) - allSteps.begin())];
}

QWidget* OnboardingView::buildWelcome(const QStringList& keyCaps) {
    auto* page = new QWidget(pageArea_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    column->setSpacing(16);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setFixedSize(iconSide, iconSide);
    icon->setPixmap(applicationIcon(iconSide, devicePixelRatioF()));
    icon->setScaledContents(true);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* title =
        ThemedLabels::label(ui::Tr::tr("Welcome to %1").arg(product()),
                            Fonts::withDesign(Fonts::system(28, QFont::DemiBold), Fonts::Design::rounded),
                            Theme::textPrimary, page);
    column->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* text =
        wrapped(ui::Tr::tr("Everything you copy, one keystroke away. Copy as usual, and whenever you need "
                           "something again, press"),
                Fonts::system(14), Theme::textSecondary, page);
    text->setAlignment(Qt::AlignHCenter);
    text->setFixedWidth(welcomeTextWidth);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addWidget(new KeyCapRow(keyCaps, page), 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(privacyBadge(page), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Builds both versions of the paste card and of the clipboard note at once. updatePermissions then
// shows one of each pair, so a state change while the page is open needs no rebuilding.
QWidget* OnboardingView::buildPermissions() {
    auto* page = new QWidget(pageArea_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    column->setSpacing(14);
    column->addWidget(
        stepTitle("hand.point.up.left", ui::Tr::tr("Let %1 paste for you").arg(product()), page));
    column->addWidget(
        wrapped(ui::Tr::tr("When you pick an item, %1 puts it back where you were and presses %2 for "
                           "you. On X11 the X server allows this through its XTEST extension.")
                    .arg(product(), pasteKeys()),
                Fonts::system(13.5), Theme::textSecondary, page));
    auto* bullets = new QVBoxLayout;
    bullets->setSpacing(6);
    bullets->addWidget(bullet(
        ui::Tr::tr("%1 only presses %2, right after you choose an item.").arg(product(), pasteKeys()), page));
    bullets->addWidget(bullet(ui::Tr::tr("It never reads what you type or what’s on your screen."), page));
    column->addLayout(bullets);

    // Pasting into other applications: the X server's XTEST extension.
    pasteCard_ = new CardFrame(12,
                               [this] {
                                   // Read at paint time, so a change of trusted_ needs
                                   // pasteCard_->update() to show, which updatePermissions calls.
                                   return trusted_ ? withAlpha(Theme::success.current(), successCardOpacity)
                                                   : Theme::surface.current();
                               },
                               page);
    auto* card = new QVBoxLayout(pasteCard_);
    card->setContentsMargins(14, 14, 14, 14);
    pasteOn_ = new QWidget(pasteCard_);
    auto* on = new QHBoxLayout(pasteOn_);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(6);
    on->addWidget(ThemedLabels::symbol("checkmark.circle.fill", 15, Theme::success, pasteOn_));
    on->addWidget(ThemedLabels::label(ui::Tr::tr("Pasting into other apps is on. You’re good to go."),
                                      Fonts::system(13.5, QFont::DemiBold), Theme::success, pasteOn_),
                  1);
    card->addWidget(pasteOn_);
    pasteOff_ = new QWidget(pasteCard_);
    auto* off = new QVBoxLayout(pasteOff_);
    off->setContentsMargins(0, 0, 0, 0);
    off->setSpacing(8);
    off->addWidget(wrapped(
        ui::Tr::tr("This X server offers no XTEST extension, so %1 can copy but not paste.").arg(product()),
        Fonts::system(13.5, QFont::DemiBold), Theme::textPrimary, pasteOff_));
    auto* waiting = new QHBoxLayout;
    waiting->setSpacing(6);
    // Turns only while pasteOff_ is on screen, because hiding a parent hides the spinner too and
    // stops its timer.
    waiting->addWidget(new Spinner(pasteOff_), 0, Qt::AlignTop);
    waiting->addWidget(
        wrapped(ui::Tr::tr("Turn on XTEST in your X server (Xorg and Xwayland include it), then come "
                           "back. This updates by itself."),
                Fonts::system(12), Theme::textTertiary, pasteOff_),
        1);
    off->addLayout(waiting);
    card->addWidget(pasteOff_);
    column->addWidget(pasteCard_);

    // Reading the clipboard: no permission on X11, unless a stand-in state says otherwise.
    clipboardWarning_ = new QWidget(page);
    auto* warning = new QHBoxLayout(clipboardWarning_);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(10);
    warning->addWidget(ThemedLabels::symbol("doc.on.clipboard", 15, Theme::warning, clipboardWarning_), 0, Qt::AlignTop);
    auto* warningText = new QVBoxLayout;
    warningText->setSpacing(4);
    warningText->addWidget(ThemedLabels::label(ui::Tr::tr("The system also limits clipboard access"),
                                               Fonts::system(12.5, QFont::DemiBold), Theme::textPrimary,
                                               clipboardWarning_));
    // The words depend on the kind of restriction, so updatePermissions sets them when pasteboard_
    // needs attention.
    clipboardExplanation_ = wrapped({}, Fonts::system(12), Theme::textSecondary, clipboardWarning_);
    warningText->addWidget(clipboardExplanation_);
    warning->addLayout(warningText, 1);
    column->addWidget(clipboardWarning_);
    clipboardFine_ = new QWidget(page);
    auto* fine = new QHBoxLayout(clipboardFine_);
    fine->setContentsMargins(0, 0, 0, 0);
    fine->setSpacing(10);
    fine->addWidget(ThemedLabels::symbol("doc.on.clipboard", 15, Theme::success, clipboardFine_), 0, Qt::AlignTop);
    fine->addWidget(wrapped(ui::Tr::tr("Reading what you copy needs no permission on X11."),
                            Fonts::system(12.5), Theme::textSecondary, clipboardFine_),
                    1);
    column->addWidget(clipboardFine_);
    column->addStretch(1);
    return page;
}

QWidget* OnboardingView::buildReady(const QStringList& keyCaps) {
    auto* page = new QWidget(pageArea_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(ThemedLabels::symbol("checkmark.circle.fill", 54, Theme::success, page), 0, Qt::AlignHCenter);
    column->addWidget(
        ThemedLabels::label(ui::Tr::tr("You’re all set"),
                            Fonts::withDesign(Fonts::system(28, QFont::DemiBold), Fonts::Design::rounded),
                            Theme::textPrimary, page),
        0, Qt::AlignHCenter);
    column->addWidget(
        ThemedLabels::label(ui::Tr::tr("Press this in any app to bring back anything you copied:"),
                            Fonts::system(14), Theme::textSecondary, page),
        0, Qt::AlignHCenter);
    column->addWidget(new KeyCapRow(keyCaps, page), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    login_ = new QCheckBox(ui::Tr::tr("Open %1 when I log in").arg(product()), page);
    login_->setFont(Fonts::system(13.5, QFont::Medium));
    // Ticked every time the window opens, whatever is registered now.
    login_->setChecked(true);
    column->addWidget(login_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* OnboardingView::buildFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(footerPadding, footerPadding, footerPadding, footerPadding);
    row->setSpacing(10);
    dots_ = new PageDots(static_cast<int>(allSteps.size()), footer);
    row->addWidget(dots_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    back_ = new SecondaryButton(ui::Tr::tr("Back"), footer);
    getStarted_ = new PrimaryButton(ui::Tr::tr("Get Started"), footer);
    skip_ = new SecondaryButton(ui::Tr::tr("Skip for Now"), footer);
    continue_ = new PrimaryButton(ui::Tr::tr("Continue"), footer);
    finishButton_ = new PrimaryButton(ui::Tr::tr("Finish"), footer);
    // All five share one row, and hidden widgets take no room in a layout, so showing and hiding
    // alone rearranges the footer. The list type is spelled out because the buttons have different
    // classes.
    for (QPushButton* button : std::initializer_list<QPushButton*>{back_, getStarted_, skip_, continue_, finishButton_}) {
        row->addWidget(button);
    }
    connect(back_, &QPushButton::clicked, this, [this] { go(-1); });
    connect(getStarted_, &QPushButton::clicked, this, [this] { go(1); });
    // Skipping makes the same move as Continue; it is offered while Continue is disabled because
    // pasting is unavailable.
    connect(skip_, &QPushButton::clicked, this, [this] { go(1); });
    connect(continue_, &QPushButton::clicked, this, [this] { go(1); });
    connect(finishButton_, &QPushButton::clicked, this, [this] {
        // The box is read at the click, so its last state counts. Closing the window is left to
        // the callback.
        if (finish_) {
            finish_(login_->isChecked());
        }
    });
    return footer;
}

QPushButton* OnboardingView::backButton() const { return back_; }
QPushButton* OnboardingView::getStartedButton() const { return getStarted_; }
QPushButton* OnboardingView::skipButton() const { return skip_; }
QPushButton* OnboardingView::continueButton() const { return continue_; }
QPushButton* OnboardingView::finishButton() const { return finishButton_; }

// Finds the button Return stands for. On the permissions page without pasting, Get Started and
// Finish are hidden and Continue is disabled, so the result is null and Return does nothing. Skip
// is not in the list, so Return never skips the page.
QPushButton* OnboardingView::defaultButton() const {
    for (QPushButton* button : std::initializer_list<QPushButton*>{getStarted_, continue_, finishButton_}) {
        // isHidden reports the button's own hidden flag, so this also works before the window has
        // been shown, when isVisible would be false.
        if (!button->isHidden() && button->isEnabled()) {
            return button;
        }
    }
    return nullptr;
}

void OnboardingView::pressDefault() {
    if (QPushButton* button = defaultButton()) {
        button->click();
    }
}

void OnboardingView::go(int delta) {
    const int last = static_cast<int>(allSteps.size()) - 1;
    // At the ends the step stays put: from index 2, a delta of 1 gives 3 and clamps back to 2, and
    // showStep then has nothing to animate.
    const int target = std::clamp(index() + delta, 0, last);
    showStep(allSteps[static_cast<std::size_t>(target)], true);
}

void OnboardingView::refresh() {
    trusted_ = permissions_.canPaste && permissions_.canPaste();
    pasteboard_ = permissions_.clipboard ? permissions_.clipboard() : PasteboardAccess::unrestricted;
    updatePermissions();
}

// Applies trusted_ and pasteboard_ to the widgets. refresh calls it at each poll, and showStep
// calls it after changing step_, because Skip also depends on the page. When pasting becomes
// available on the permissions page, the card changes, Skip disappears and Continue becomes
// enabled without the user doing anything in this window.
void OnboardingView::updatePermissions() {
    pasteOn_->setVisible(trusted_);
    pasteOff_->setVisible(!trusted_);
    pasteCard_->update();
    const bool attention = needsAttention(pasteboard_);
    clipboardWarning_->setVisible(attention);
    clipboardFine_->setVisible(!attention);
    if (attention) {
        clipboardExplanation_->setText(AccessWords::explanation(pasteboard_));
    }
    // The footer follows the permission only on its own page.
    const bool onPermissions = step_ == Step::permissions;
    skip_->setVisible(onPermissions && !trusted_);
    // Set on the other pages too, where showStep keeps the button hidden, so it is right on
    // arrival.
    continue_->setEnabled(trusted_);
}

void OnboardingView::showStep(Step step, bool animated) {
    // Has to be looked up before step_ changes, or the old page would be lost.
    QWidget* leaving = page(step_);
    QWidget* entering = page(step);
    step_ = step;
    dots_->setCurrent(index());
    back_->setVisible(index() > 0);
    getStarted_->setVisible(step == Step::welcome);
    continue_->setVisible(step == Step::permissions);
    finishButton_->setVisible(step == Step::ready);
    updatePermissions();

    // During quick clicks a third page can still be fading out. Going from welcome through
    // permissions to ready within one fade, the welcome page is hidden here at once.
    for (QWidget* each : pages_) {
        if (each != entering && each != leaving) {
            each->hide();
        }
    }
    // Puts the page at the full area, wherever an earlier slide left it; raise then lets it cover
    // the leaving one.
    entering->setGeometry(pageArea_->rect());
    entering->show();
    entering->raise();
    if (!animated || leaving == entering) {
        // When the step is unchanged the page must not be hidden, because it is also the one just
        // shown.
        if (leaving != entering) {
            leaving->hide();
        }
        return;
    }
    // The new page comes in from the trailing edge while it fades in; the old one only fades.
    const Motion motion = Brand::softSpring();
    ViewTransition::fade(*leaving, 1, 0, motion, [leaving, this] {
        // The user may have gone back before this runs; the page is then the current one again and
        // has to stay.
        if (leaving != page(step_)) {
            leaving->hide();
        }
    });
    ViewTransition::fade(*entering, 0, 1, motion);
    // Owned by the page, so it cannot outlive the widget it moves, and deleted by itself when it
    // stops.
    auto* slide = new QVariantAnimation(entering);
    // Starting at the area's width puts the page just beyond its right edge. Duration and curve
    // come from the same motion as the fades, to keep the movements together.
    slide->setStartValue(pageArea_->width());
    slide->setEndValue(0);
    slide->setDuration(motion.durationMs);
    slide->setEasingCurve(motion.curve);
    connect(slide, &QVariantAnimation::valueChanged, entering,
            [entering](const QVariant& x) { entering->move(x.toInt(), 0); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    // Buttons and the checkbox pass Return on to here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        pressDefault();
        // Returning without the base call keeps the event accepted, so it does not travel on to
        // the window.
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::windowBackground.current());
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pageArea_ && event->type() == QEvent::Resize) {
        // Hidden pages are sized as well, so they fit when their turn comes.
        for (QWidget* each : pages_) {
            each->setGeometry(pageArea_->rect());
        }
    }
    // The resize is only observed here: the base result lets pageArea_ handle it too.
    return QWidget::eventFilter(watched, event);
}

} // namespace orvel
