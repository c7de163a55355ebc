/*
 * Shows one callout at a time beside the tray icon, or a toast when there is no icon or screen to
 * place it by. showRunning() and showWelcome() look up the icon's rectangle and pass it to their
 * "At" forms, which dismiss what is open, build the view and give it to present(). The list of
 * open callouts and a single removal timer are shared by all of them: present() adds to the list
 * and starts the timer, and dismiss(), called directly or by the timer, undoes both.
 */
#include "OrvelUI/Shared/MenuBarCallout.h"

#include "OrvelUI/Shared/CalloutCard.h"
#include "OrvelUI/Shared/HUD.h"
#include "OrvelUI/Shared/RunningToast.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <vector>

namespace orvel::MenuBarCallout {
namespace {

constexpr const char* fallbackSymbol = "checkmark.circle";
constexpr const char* welcomeFallbackSymbol = "menubar.arrow.up.rectangle";

// Guarded pointers, since a view may be destroyed before dismiss() empties the list. Such an entry
// still counts in openCount() and reads as null in lastOpen().
std::vector<QPointer<CalloutView>>& openCallouts() {
    static std::vector<QPointer<CalloutView>> list;
    return list;
}

// Made on first use and never deleted, so it is not torn down among the statics after the
// application object has gone. One timer is enough, because each new callout dismisses the last.
QTimer& pendingRemoval() {
    static QTimer* timer = [] {
        auto* t = new QTimer;
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, [] { dismiss(); });
        return t;
    }();
    return *timer;
}

// nullopt means there is nothing to point at and sends the callers to the toast.
std::optional<QRect> iconRect(QSystemTrayIcon* icon) {
    if (icon == nullptr || !icon->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return std::nullopt;
    }
    // The icon's own window, once docked, is where the server has it; Qt's geometry of a window
    // another client took in can still read as its first place.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0 && widget->isVisible()) {
            if (const auto rect = WindowChrome::serverGeometry(*widget)) {
                return rect;
            }
        }
    }
    return icon->geometry();
}

// The screen of the icon: the one holding its centre, else the first it overlaps.
QScreen* screenOf(const QRect& icon) {
    if (QScreen* screen = QGuiApplication::screenAt(icon.center())) {
        return screen;
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(icon)) {
            return screen;
        }
    }
    return nullptr;
}

// Places, shows and registers a callout; false when there is no screen to show it on.
bool present(CalloutView* view, const QRect& icon, WindowPlacement::CalloutMetrics metrics, double seconds,
             bool fadeIn) {
    // The view belongs to this function from here on: without a screen it is deleted, so a caller
    // must not touch it after false.
    QScreen* screen = screenOf(icon);
    if (screen == nullptr) {
        delete view;
        return false;
    }
    const bool points = WindowPlacement::canPointAt(icon, screen->geometry());
    // The arrow takes its row before the size is read.
    view->setArrow(points ? (icon.center().y() < screen->geometry().center().y() ? WindowPlacement::CalloutArrow::up
                                                                                  : WindowPlacement::CalloutArrow::down)
                          : WindowPlacement::CalloutArrow::none,
                   std::nullopt);
    const auto placed =
        WindowPlacement::callout(icon, screen->geometry(), screen->availableGeometry(), view->sizeHint(), metrics);
    // The first arrow was a guess from the icon's half of the screen, needed for the size; this is
    // the side and position the placement settled on.
    view->setArrow(placed.arrow, placed.arrowX);
    view->setGeometry(placed.frame);
    view->setWindowTitle(QStringLiteral("Tavra"));

    // Window opacity needs a compositor, so without one the callout appears at once at full
    // opacity.
    const bool fades = fadeIn && WindowChrome::compositing();
    view->setWindowOpacity(fades ? 0 : 1);
    view->show();
    view->raise();
    if (fades) {
        // With no start value set, the animation begins at the window's current opacity, 0. As the
        // view's child it also ends with the view.
        auto* animation = new QPropertyAnimation(view, "windowOpacity", view);
        animation->setDuration(runningFadeInMs);
        animation->setEndValue(1.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    openCallouts().emplace_back(view);
    // 3.2 seconds become 3200 ms; a negative time becomes 0 and dismisses on the next pass of the
    // event loop.
    pendingRemoval().start(std::max(0, static_cast<int>(seconds * 1000)));
    return true;
}

// The toast is not put in the list and does not start the timer, so dismiss() does not reach it.
void fallback(const QString& message, const char* symbol, double seconds) {
    HUD::shared().show(message, symbol, seconds);
}

} // namespace

void showRunningAt(std::optional<QRect> icon, const QString& shortcut, bool again) {
    // Has to come before present(): it empties the list and stops the timer, both of which
    // present() then sets up for the new callout.
    dismiss();
    if (icon) {
        auto* view = new RunningToast(shortcut, again);
        WindowChrome::makeFloating(*view, true);
        if (present(view, *icon, WindowPlacement::runningToastMetrics, runningSeconds, true)) {
            return;
        }
    }
    fallback(again ? ui::Tr::tr("Tavra is already running") : ui::Tr::tr("Tavra is running"), fallbackSymbol,
             fallbackRunningSeconds);
}

void showWelcomeAt(std::optional<QRect> icon, const QString& shortcut, double duration) {
    dismiss();
    if (icon) {
        // "Got it" dismisses from a queued call: the card is not taken down inside its own click.
        auto* view = new CalloutCard(shortcut, [] { QTimer::singleShot(0, [] { dismiss(); }); });
        WindowChrome::makeFloating(*view, false);
        if (present(view, *icon, WindowPlacement::calloutCardMetrics, duration, false)) {
            return;
        }
    }
    fallback(ui::Tr::tr("Tavra lives in your system tray. Press %1 anywhere.").arg(shortcut),
             welcomeFallbackSymbol, fallbackWelcomeSeconds);
}

void showRunning(QSystemTrayIcon* below, const QString& shortcut, bool again) {
    showRunningAt(iconRect(below), shortcut, again);
}

void showWelcome(QSystemTrayIcon* below, const QString& shortcut, double duration) {
    showWelcomeAt(iconRect(below), shortcut, duration);
}

void dismiss() {
    // A timeout left over from an earlier callout would otherwise take down the next one too
    // early.
    pendingRemoval().stop();
    std::vector<QPointer<CalloutView>> taken;
    // Emptying the list first makes openCount() 0 at once, while the old views are still fading,
    // and keeps a second dismiss() from fading them again.
    taken.swap(openCallouts());
    for (const QPointer<CalloutView>& view : taken) {
        if (view == nullptr) {
            continue;
        }
        if (!WindowChrome::compositing()) {
            view->hide();
            view->deleteLater();
            continue;
        }
        // The fade starts from the present opacity, so a callout dismissed halfway through fading
        // in does not flash to full first.
        auto* animation = new QPropertyAnimation(view, "windowOpacity", view);
        animation->setDuration(fadeOutMs);
        animation->setEndValue(0.0);
        QObject::connect(animation, &QPropertyAnimation::finished, view, [v = view.data()] {
            v->hide();
            // Deleted later, not here: the animation sending this signal is a child of the view
            // and would be destroyed during its own signal.
            v->deleteLater();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

int openCount() { return static_cast<int>(openCallouts().size()); }

QWidget* lastOpen() { return openCallouts().empty() ? nullptr : openCallouts().back().data(); }

bool removalPending() { return pendingRemoval().isActive(); }

} // namespace orvel::MenuBarCallout
