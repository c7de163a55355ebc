/*
 * Lets a developer adjust the drawn notch live and keep the result. A button or key calls a step,
 * which goes through setAdjust or setRadius; those change values_ and call apply, which writes the
 * settings, redraws the pulse panel from them and refreshes the labels. values_ is the one state
 * that the controls, the settings and the panel follow. open has to run first to find the notch
 * and build both windows; before that the steps only store their numbers.
 */
#include "OrvelUI/Notch/NotchCalibration.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/Notch/NotchPulseView.h"
#include "OrvelUI/Notch/NotchShape.h"
#include "OrvelUI/Notch/NotchShelfController.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Tr.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace orvel {
namespace {

using ui::Tr;

const Logger log("notch");

QLabel* secondaryLabel(const QString& text, double points, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Fonts::system(points));
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

NotchCalibration::NotchCalibration(UserDefaults& defaults, std::ostream& out, QObject* parent)
    : QObject(parent), defaults_(defaults), out_(out) {
    // Starts from what is stored, so reopening the window does not undo an earlier calibration.
    const NotchMeasures stored = NotchMeasures::read(defaults_);
    values_.adjust = stored.widthAdjust;
    values_.radius = stored.storedRadius > 0 ? stored.storedRadius : defaultRadius;
}

// Defined here because the header only forward-declares NotchPulseView, and unique_ptr needs the
// full type to delete it.
NotchCalibration::~NotchCalibration() = default;

std::string NotchCalibration::widthText(double gap, double adjust) {
    // The strip below the pulse's 6-point ears, against the gap between the menu-bar areas.
    const double strip = gap + NotchMeasures::extraWidth + adjust - 12;
    return Tr::tr("%1 pt  (gap %2, %3)")
        .arg(QString::fromStdString(fmt::format("{:.1f}", strip)),
             QString::fromStdString(fmt::format("{:.0f}", gap)),
             QString::fromStdString(fmt::format("{:+.1f}", strip - gap)))
        .toStdString();
}

std::string NotchCalibration::savedText(double adjust, double radius) {
    return Tr::tr("Saved: width %1 pt, corners %2 pt. Reopen Tavra Pre-Prod to see it.")
        .arg(QString::fromStdString(fmt::format("{:+.1f}", adjust)),
             QString::fromStdString(fmt::format("{:.0f}", radius)))
        .toStdString();
}

bool NotchCalibration::open() {
    std::optional<QRectF> notch;
    for (const QScreen* screen : QGuiApplication::screens()) {
        notch = NotchShelfController::notchRect(*screen);
        if (notch) {
            break;
        }
    }
    if (!notch) {
        out_ << noNotchLine << '\n' << std::flush;
        return false;
    }
    notch_ = *notch;
    // The reader captures the settings object itself, not this, and reads it anew on each call, so
    // the panel can pick up what apply has written.
    pulsePanel_ = NotchShelfController::makePulsePanel(
        notch_, pulse_, [&defaults = defaults_] { return NotchMeasures::read(defaults); });
    // Comes after the panel is made, so that the first frame is set. controls_ is still null here,
    // so refreshControls returns at once, and buildControls fills the labels at its end.
    apply();
    buildControls();
    // Centred under the notch: a notch centre at x 756 gives a left edge of 756 - 190 = 566, and a
    // notch bottom at 32 gives a top of 172.
    controls_->move(static_cast<int>(std::round(notch_.center().x() - controlsWidth / 2)),
                    static_cast<int>(std::round(notch_.bottom() + controlsBelowNotch)));
    controls_->show();
    controls_->raise();
    controls_->activateWindow();
    return true;
}

// The settings are written before the frame is set, because the panel reads its measures from them
// and not from values_. In the other order it could draw the previous numbers.
void NotchCalibration::apply() {
    defaults_.set(NotchMeasures::widthAdjustKey, values_.adjust);
    defaults_.set(NotchMeasures::bottomRadiusKey, values_.radius);
    if (pulsePanel_) {
        // Drawn again from the numbers just stored.
        pulsePanel_->setFrame(values_.held ? NotchPulseTimeline::held() : PulseFrame{});
    }
    refreshControls();
}

// setHeld does nothing when the hold is already off, so apply is called here as well to redraw in
// either case.
void NotchCalibration::replay() {
    setHeld(false);
    apply();
    // After the rebuilt view is in place.
    QMetaObject::invokeMethod(this, [this] { pulse_.increment(); }, Qt::QueuedConnection);
}

void NotchCalibration::save() {
    try {
        UserDefaults preProduction(preProductionDomain, defaults_.filePath().parent_path());
        preProduction.set(NotchMeasures::widthAdjustKey, values_.adjust);
        preProduction.set(NotchMeasures::bottomRadiusKey, values_.radius);
    } catch (const std::exception& error) {
        log.error("the pre-production settings cannot be written: {}", error.what());
    }
    values_.saved = savedText(values_.adjust, values_.radius);
    out_ << *values_.saved << '\n' << std::flush;
    refreshControls();
    emit valuesChanged();
}

void NotchCalibration::setAdjust(double adjust) {
    // Bounded where the drawing would stop reading the stored number.
    adjust = std::clamp(adjust, -NotchMeasures::maximumWidthAdjust, NotchMeasures::maximumWidthAdjust);
    // Tested after the clamp: at the limit, another press gives the same number, and nothing is
    // stored, redrawn or announced.
    if (adjust == values_.adjust) {
        return;
    }
    values_.adjust = adjust;
    // The message quotes the saved numbers, which no longer match.
    values_.saved.reset();
    apply();
    emit valuesChanged();
}

// Does not clamp; tighter and rounder do that before they call. At 24, rounder passes min(25, 24)
// = 24, and the call ends at the first test.
void NotchCalibration::setRadius(double radius) {
    if (radius == values_.radius) {
        return;
    }
    values_.radius = radius;
    values_.saved.reset();
    apply();
    emit valuesChanged();
}

void NotchCalibration::narrower() {
    setAdjust(values_.adjust - widthStep);
}
void NotchCalibration::wider() {
    setAdjust(values_.adjust + widthStep);
}
void NotchCalibration::tighter() {
    setRadius(std::max(values_.radius - 1, minimumRadius));
}
void NotchCalibration::rounder() {
    setRadius(std::min(values_.radius + 1, maximumRadius));
}

// Reached from the check box and from replay. The save message stays, since holding the strip
// changes neither saved number.
void NotchCalibration::setHeld(bool held) {
    if (held == values_.held) {
        return;
    }
    values_.held = held;
    apply();
    emit valuesChanged();
}

void NotchCalibration::buildControls() {
    // No Qt parent: controls_ alone owns the window, and the window owns its children, so the
    // label pointers kept as members are valid only as long as it lives.
    controls_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    QWidget& window = *controls_;
    window.setWindowTitle(Tr::tr("Notch calibration"));
    // Closing this panel must not count as closing the last window, which by default ends a Qt
    // application.
    window.setAttribute(Qt::WA_QuitOnClose, false);
    window.setFixedWidth(static_cast<int>(controlsWidth));
    window.setMinimumHeight(static_cast<int>(controlsHeight));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    column->addWidget(
        secondaryLabel(Tr::tr("Look at where the black strip leaves the notch. Its sides should "
                              "run straight down out of the camera housing: no step in, no step "
                              "out."),
                       12, &window));

    // Builds one row, with the name and value on the left and two buttons on the right. value is a
    // reference to a member pointer, so the label made here is the one refreshControls fills
    // later.
    const auto stepRow = [&](const QString& title, QLabel*& value, const QString& less, const QString& more,
                             void (NotchCalibration::*decrease)(), void (NotchCalibration::*increase)()) {
        auto* row = new QHBoxLayout;
        auto* pair = new QVBoxLayout;
        pair->setSpacing(2);
        auto* heading = new QLabel(title, &window);
        heading->setFont(Fonts::system(13, QFont::DemiBold));
        value = new QLabel(&window);
        value->setFont(Fonts::monospaced(11));
        pair->addWidget(heading);
        pair->addWidget(value);
        row->setSpacing(6);
        row->addLayout(pair, 1);
        auto* down = new SecondaryButton(less, &window);
        auto* up = new SecondaryButton(more, &window);
        down->setAccessibleName(less);
        up->setAccessibleName(more);
        connect(down, &QAbstractButton::clicked, this, decrease);
        connect(up, &QAbstractButton::clicked, this, increase);
        row->addWidget(down);
        row->addWidget(up);
        column->addLayout(row);
    };
    stepRow(Tr::tr("Width"), widthValue_, Tr::tr("Narrower"), Tr::tr("Wider"), &NotchCalibration::narrower,
            &NotchCalibration::wider);
    stepRow(Tr::tr("Bottom corners"), radiusValue_, Tr::tr("Tighter"), Tr::tr("Rounder"),
            &NotchCalibration::tighter, &NotchCalibration::rounder);

    auto* playRow = new QHBoxLayout;
    hold_ = new QCheckBox(Tr::tr("Hold the strip down"), &window);
    connect(hold_, &QCheckBox::toggled, this, &NotchCalibration::setHeld);
    auto* play = new SecondaryButton(Tr::tr("Play animation"), &window);
    play->setAccessibleName(Tr::tr("Play animation"));
    connect(play, &QAbstractButton::clicked, this, &NotchCalibration::replay);
    playRow->addWidget(hold_);
    playRow->addStretch();
    playRow->addWidget(play);
    column->addLayout(playRow);

    auto* saveRow = new QHBoxLayout;
    status_ = secondaryLabel(QString(), 10.5, &window);
    auto* saveButton = new PrimaryButton(Tr::tr("Save"), &window);
    saveButton->setAccessibleName(Tr::tr("Save"));
    connect(saveButton, &QAbstractButton::clicked, this, &NotchCalibration::save);
    saveRow->addWidget(status_, 1);
    saveRow->addStretch();
    saveRow->addWidget(saveButton);
    column->addLayout(saveRow);
    column->addStretch();

    // Bare keys, no modifiers.
    const auto key = [&](QKeySequence sequence, void (NotchCalibration::*step)()) {
        auto* shortcut = new QShortcut(sequence, &window);
        connect(shortcut, &QShortcut::activated, this, step);
    };
    key(QKeySequence(Qt::Key_Left), &NotchCalibration::narrower);
    key(QKeySequence(Qt::Key_Right), &NotchCalibration::wider);
    key(QKeySequence(Qt::Key_Down), &NotchCalibration::tighter);
    key(QKeySequence(Qt::Key_Up), &NotchCalibration::rounder);
    key(QKeySequence(Qt::Key_P), &NotchCalibration::replay);
    // Return and the keypad's Enter are separate keys in Qt, so each needs its own shortcut.
    key(QKeySequence(Qt::Key_Return), &NotchCalibration::save);
    key(QKeySequence(Qt::Key_Enter), &NotchCalibration::save);
    refreshControls();
}

// The single place where values_ reaches the widgets. It does nothing until buildControls has made
// them.
void NotchCalibration::refreshControls() {
    if (!controls_) {
        return;
    }
    widthValue_->setText(QString::fromStdString(widthText(notch_.width(), values_.adjust)));
    radiusValue_->setText(Tr::tr("%1 pt").arg(QString::fromStdString(fmt::format("{:.0f}", values_.radius))));
    status_->setText(values_.saved ? QString::fromStdString(*values_.saved) : Tr::tr(hintText));
    // Without the blocker, setChecked could emit toggled and call setHeld from inside a refresh.
    const QSignalBlocker quiet(hold_);
    hold_->setChecked(values_.held);
}

} // namespace orvel
