/*
 * Runs the shelf under the camera notch, from the pointer resting on a trigger window to a clip
 * being pasted, copied or deleted. rebuild() creates the trigger and pulse windows and starts
 * following the setting and the screens. A trigger starts the hover delay or calls open(), which
 * picks the paste target, prepares the model, shows the panel collapsed and expands it one
 * event-loop turn later. The key filter, the pointer watch and the focus handling all consult
 * state_.expanded(), so they stay idle until that turn. Closing goes through collapse(), which
 * stops the timers and the filter, then hides the panel at once or after a delay.
 */
#include "OrvelUI/Notch/NotchShelfController.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelPlatform/Windows/ActiveWindow.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Notch/NotchPulseView.h"
#include "OrvelUI/Notch/NotchScreens.h"
#include "OrvelUI/Notch/NotchShelfPanels.h"
#include "OrvelUI/Notch/NotchShelfView.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelUI/Panel/PanelKey.h"
#include "OrvelUI/Panel/PanelPreview.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <unistd.h>

#include <cmath>
#include <utility>

namespace orvel {
namespace {

using ui::Tr;

const Logger log("notch");

// Z has no name among the key codes; the rest do.
constexpr std::uint16_t keyZ = 6;

} // namespace

// Every key pressed in the shelf or its preview passes here first while the shelf is open.
class NotchShelfController::KeyMonitor final : public QObject {
public:
    // Installed on the application object, so it sees events before the search field or a card
    // does. The constructor and destructor pair the registration with the monitor's lifetime.
    explicit KeyMonitor(NotchShelfController& owner) : owner_(owner) { qApp->installEventFilter(this); }
    ~KeyMonitor() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !owner_.state_.expanded()) {
            return false;
        }
        // Qt delivers a key press to the native window object first and then to the focused
        // widget. Skipping targets that are not widgets keeps one press from being handled twice.
        auto* widget = qobject_cast<QWidget*>(target);
        if (widget == nullptr) {
            return false;
        }
        const QWidget* window = widget->window();
        const QWidget* preview = owner_.preview_ ? owner_.preview_->window() : nullptr;
        // Keys in other windows of the application, such as the settings, pass through untouched.
        // The null check matters because the preview does not exist before its first use.
        if (window != owner_.shelf_.get() && (preview == nullptr || window != preview)) {
            return false;
        }
        // handleKey() can collapse the shelf, which destroys this monitor while the call is still
        // running. Nothing after it may touch a member. True stops the event here; false lets it
        // go on to the focused widget.
        return owner_.handleKey(*static_cast<QKeyEvent*>(event));
    }

private:
    NotchShelfController& owner_;
};

NotchShelfController::NotchShelfController(PanelViewModel* model, PanelController* panelController,
                                           ActiveWindow* activeWindow, Preferences& preferences,
                                           UserDefaults& defaults, QObject* parent)
    : QObject(parent), model_(model), panelController_(panelController), activeWindow_(activeWindow),
      preferences_(preferences), defaults_(defaults) {
    // Single shot: one rest of 140 ms on a notch gives one opening. The screen is held by a
    // QPointer, so one unplugged during the delay reads as null and nothing opens.
    hoverWork_.setSingleShot(true);
    hoverWork_.setInterval(hoverDelay);
    connect(&hoverWork_, &QTimer::timeout, this, [this] {
        if (hoverScreen_) {
            open(hoverScreen_);
        }
    });
    pointerTimer_.setInterval(pointerInterval);
    connect(&pointerTimer_, &QTimer::timeout, this, &NotchShelfController::checkPointer);
    // Hides the panel 340 ms after an animated collapse(), leaving the view that long to draw its
    // closing.
    closingWork_.setSingleShot(true);
    closingWork_.setInterval(closeDelay);
    connect(&closingWork_, &QTimer::timeout, this, [this] {
        // A reopening in between keeps the shelf.
        if (!state_.expanded() && shelf_) {
            shelf_->hide();
        }
    });
}

// Takes the filter off the application before the members it reads through its owner go. Defined
// here because the unique_ptr members need complete types, which the header only forward-declares.
NotchShelfController::~NotchShelfController() {
    removeKeyMonitor();
}

std::optional<QRectF> NotchShelfController::notchRect(const QScreen& screen) {
    return NotchScreens::notchRect(screen);
}

bool NotchShelfController::hasNotchedScreen() {
    return NotchScreens::hasNotchedScreen();
}

std::unique_ptr<NotchPulseView> NotchShelfController::makePulsePanel(const QRectF& notch, NotchPulseState& pulse,
                                                                     std::function<NotchMeasures()> measures) {
    auto panel = std::make_unique<NotchPulseView>(notch.size(), &pulse, std::move(measures));
    panel->setWindowTitle(Tr::tr("Tavra Pulse"));
    WindowChrome::makeFloating(*panel, true);
    const QRectF frame = NotchPulseView::panelRect(notch);
    // Rounds down rather than towards zero, so screens left of or above the origin behave like the
    // others: 700.5 gives 700 and -100.5 gives -101, where a plain cast would give -100.
    panel->move(static_cast<int>(std::floor(frame.left())), static_cast<int>(std::floor(frame.top())));
    return panel;
}

NotchMeasures NotchShelfController::measures() const {
    return NotchMeasures::read(defaults_);
}

// The pointers are borrowed: the next rebuild() destroys the panels behind them.
std::vector<NotchPulseView*> NotchShelfController::pulses() const {
    std::vector<NotchPulseView*> views;
    for (const auto& panel : pulses_) {
        views.push_back(panel.get());
    }
    return views;
}

std::vector<NotchTriggerPanel*> NotchShelfController::triggers() const {
    std::vector<NotchTriggerPanel*> panels;
    for (const auto& panel : triggers_) {
        panels.push_back(panel.get());
    }
    return panels;
}

// The cast relies on makeShelf() being the place that sets the content, and on it setting a
// NotchShelfView. Null until the first opening.
NotchShelfView* NotchShelfController::shelfView() const {
    return shelf_ ? static_cast<NotchShelfView*>(shelf_->content()) : nullptr;
}

// ---- Building ----

void NotchShelfController::rebuild() {
    // Every window of the last build goes; the shelf panel stays for the next opening.
    cancelHover();
    triggers_.clear();
    pulses_.clear();
    // A snapshot that pulse() reads; open() asks the preferences directly instead.
    isEnabled_ = preferences_.notchShelf();
    if (!watchingSetting_) {
        // From the first build on, a change of the setting builds again.
        watchingSetting_ = true;
        // Connected once, behind the flag: rebuild() runs again from this very handler, and a new
        // connection each time would multiply the rebuilds for one change.
        connect(&preferences_, &Preferences::changed, this, [this](Preferences::Setting setting) {
            if (setting == Preferences::Setting::notchShelf) {
                rebuild();
            }
        });
    }
    // With the setting off, an open shelf closes without animation and no windows are made.
    // Returning here also means that screens are not watched until the first build with the
    // setting on.
    if (!isEnabled_) {
        collapse(false);
        return;
    }
    // Without a model and a panel controller there is nothing for a trigger to open, so only the
    // pulse panels are built.
    const bool shelfPossible = model_ != nullptr && panelController_ != nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        const auto notch = notchRect(*screen);
        if (!notch) {
            continue;
        }
        if (shelfPossible) {
            auto trigger = std::make_unique<NotchTriggerPanel>(*notch);
            // The callbacks hold the controller and the screen weakly, since a screen can be
            // removed before the queued rebuild replaces its trigger.
            const QPointer<NotchShelfController> self(this);
            const QPointer<QScreen> at(screen);
            trigger->onEnter = [self, at] {
                if (self && at) {
                    self->hover(at);
                }
            };
            trigger->onExit = [self] {
                if (self) {
                    self->cancelHover();
                }
            };
            trigger->onClick = [self, at] {
                if (self && at) {
                    self->open(at);
                }
            };
            trigger->show();
            triggers_.push_back(std::move(trigger));
        }
        // All panels share the one pulse_, so a single increment reaches every notch. It is
        // declared before pulses_ and so outlives them on destruction. Capturing the bare
        // controller is possible because the controller owns the panels.
        pulses_.push_back(makePulsePanel(*notch, pulse_, [this] { return measures(); }));
    }
    watchScreens();
}

void NotchShelfController::watchScreens() {
    if (watchingScreens_ || qGuiApp == nullptr) {
        return;
    }
    // Registered once for the controller's life.
    watchingScreens_ = true;
    // Queued and coalesced: a removed screen is still listed while its signal runs, and one
    // change of arrangement sends several signals.
    const auto changed = [this] {
        // The first signal sets the flag and queues one rebuild; those that follow find it set and
        // return. Three signals in a row therefore cost one rebuild.
        if (std::exchange(screensChangeQueued_, true)) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the work, so a change that arrives during the rebuild queues
                // another one instead of being lost.
                screensChangeQueued_ = false;
                // Closed without animation, because shelfRect_ and the panel's position were
                // worked out for the old arrangement.
                collapse(false);
                rebuild();
            },
            Qt::QueuedConnection);
    };
    const auto watch = [this, changed](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, changed);
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    // A new screen needs its own geometry connection as well as a rebuild, as the loop above
    // covered only the screens present at that time.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [watch, changed](QScreen* screen) {
        watch(screen);
        changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
}

void NotchShelfController::pulse() {
    if (isEnabled_ && !state_.expanded() && !pulses_.empty()) {
        pulse_.increment();
    }
}

void NotchShelfController::libraryDidChange() {
    if (model_ != nullptr && state_.expanded()) {
        model_->libraryDidChange();
    }
}

// ---- Opening and closing ----

void NotchShelfController::hover(QScreen* screen) {
    // Starting a running timer begins the delay again, so moving from one notch to another counts
    // 140 ms from the second, and the last screen entered wins.
    hoverScreen_ = screen;
    hoverWork_.start();
}

void NotchShelfController::cancelHover() {
    hoverWork_.stop();
}

void NotchShelfController::open(QScreen* screen) {
    // Each refusal comes before any state changes, so a refused call leaves the timers, the target
    // and the model as they were. An expanded shelf is not moved to another screen.
    if (!preferences_.notchShelf() || state_.expanded() || screen == nullptr || model_ == nullptr ||
        panelController_ == nullptr) {
        return;
    }
    const auto notch = notchRect(*screen);
    if (!notch) {
        return;
    }
    // Started before the model and the panel are prepared, so the measured time to the first frame
    // includes that work.
    openClock_.start();
    awaitingFirstFrame_ = true;
    cancelHover();
    // A shelf reopened while it is closing, say 200 ms into the 340, must not be hidden by the
    // timer of the earlier collapse.
    closingWork_.stop();
    // The paste target: the application in front, unless it is this one (its settings window,
    // say): then the one remembered at the last opening.
    if (activeWindow_ != nullptr) {
        // Asked before the panel is shown and activated below, since after that this application
        // would be the one in front. When no application is in front, the old target is dropped
        // rather than kept.
        std::optional<RunningApplication> front = activeWindow_->frontmostApplication();
        if (!front || front->processIdentifier != static_cast<std::int32_t>(::getpid())) {
            target_ = std::move(front);
        }
    }
    state_.setTargetName(target_ ? target_->localizedName : std::nullopt);
    model_->setRowButtons(preferences_.rowButtons());
    model_->willOpen();
    state_.setNotchSize(notch->size());

    NotchShelfPanel& panel = shelf_ ? *shelf_ : makeShelf();
    const double h = notch->height() + NotchShelfView::rowsHeight;
    const double x = notch->center().x() - NotchShelfView::shelfWidth / 2;
    const double top = screen->geometry().top();
    // The visible body without its shadow, which checkPointer() tests. It is centred on the notch,
    // so a notch centred at x = 960 gives a left edge of 960 less half the shelf's width.
    shelfRect_ = QRectF(x, top, NotchShelfView::shelfWidth, h);
    if (preferences_.hideFromScreenSharing()) {
        log.debug("the shelf cannot be hidden from screen sharing on X11");
    }
    const double room = NotchShelfView::shadowRoom;
    // The window is larger than the body by the shadow's room on the left, right and bottom, but
    // not at the top, which stays flush with the screen edge. toAlignedRect() rounds outwards, so
    // fractions never cut the shelf.
    panel.setGeometry(QRectF(x - room, top, NotchShelfView::shelfWidth + 2 * room, h + room).toAlignedRect());

    // The panel appears collapsed and the queued step below expands it, so the view is given a
    // change of state after it is on screen.
    state_.setExpanded(false);
    panel.show();
    panel.raise();
    panel.activate();
    if (searchField_) {
        searchField_->setFocus();
    }
    const QPointer<NotchShelfController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The shelf may have been hidden between the showing and this step, for example by a
            // change of screens; expanding it then would leave an open state without a visible
            // panel.
            if (!self || !self->shelf_ || !self->shelf_->isVisible()) {
                return;
            }
            self->state_.setExpanded(true);
            self->shelf_->activate();
            // Focus is asked for a second time only if the first request, made right after
            // showing, did not take.
            if (self->searchField_ && !self->searchField_->hasFocus()) {
                self->searchField_->setFocus();
            }
        },
        Qt::QueuedConnection);
    startPointerTimer();
    installKeyMonitor();
}

// Runs at the first opening only; later ones reuse the panel. The view's callbacks read measures
// and shortcutText when called, so the application may set shortcutText after the shelf is made.
NotchShelfPanel& NotchShelfController::makeShelf() {
    shelf_ = std::make_unique<NotchShelfPanel>();
    auto* view = new NotchShelfView(
        *model_, state_, makeActions(), [this] { return measures(); },
        [this] { return shortcutText ? shortcutText() : QString(); });
    shelf_->setContent(view);
    view->onPainted = [this] {
        // Only the first paint after open() is recorded, as the exchange clears the flag.
        // Nanoseconds become milliseconds: 16,700,000 gives 16.7.
        if (std::exchange(awaitingFirstFrame_, false)) {
            firstFrameDurations_.push_back(static_cast<double>(openClock_.nsecsElapsed()) / 1e6);
        }
    };
    const QPointer<NotchShelfController> self(this);
    shelf_->onResignKey = [self] {
        if (self) {
            // Queued, so that the window gaining the keyboard is already the active one when
            // shelfResignedKey() asks which it is.
            QMetaObject::invokeMethod(self, [self] { if (self) self->shelfResignedKey(); }, Qt::QueuedConnection);
        }
    };
    return *shelf_;
}

NotchShelfActions NotchShelfController::makeActions() {
    const QPointer<NotchShelfController> self(this);
    NotchShelfActions actions;
    actions.paste = [self](const ClipHeader& clip) { if (self) self->paste(clip, false); };
    actions.pastePlain = [self](const ClipHeader& clip) { if (self) self->paste(clip, true); };
    actions.copy = [self](const ClipHeader& clip) { if (self) self->copy(clip); };
    actions.deleteClip = [self](const ClipHeader& clip) { if (self) self->deleteClip(clip); };
    actions.undoDelete = [self] { if (self) self->undoDelete(); };
    actions.drag = [self](const ClipHeader& clip) {
        return self && self->panelController_ ? self->panelController_->dragProvider(clip) : std::make_unique<QMimeData>();
    };
    // Kept in a QPointer, which turns null by itself if the field is destroyed; users of
    // searchField_ check for that.
    actions.searchFieldCreated = [self](QLineEdit* field) { if (self) self->searchField_ = field; };
    actions.openPanel = [self] {
        if (self) {
            self->collapse(false);
            if (self->openPanel) {
                self->openPanel();
            }
        }
    };
    actions.openSettings = [self] {
        if (self) {
            self->collapse(false);
            if (self->openSettings) {
                self->openSettings();
            }
        }
    };
    return actions;
}

void NotchShelfController::shelfResignedKey() {
    if (!state_.expanded() || holdOpen_) {
        return;
    }
    // The keyboard moving into the shelf's own preview keeps it open.
    const QWidget* active = QApplication::activeWindow();
    const QWidget* preview = preview_ ? preview_->window() : nullptr;
    // The null check on the active window matters: when the keyboard goes to another application
    // both pointers can be null, and a bare comparison would take that for the preview and keep
    // the shelf open.
    if (active == shelf_.get() || (active != nullptr && active == preview)) {
        return;
    }
    collapse(true);
}

// Also used as a plain reset: with no visible shelf it still stops the timers, removes the key
// filter and clears the expanded state.
void NotchShelfController::collapse(bool animated) {
    if (previewIsUp()) {
        preview_->hide(false);
    }
    cancelHover();
    pointerTimer_.stop();
    outsideSince_.reset();
    removeKeyMonitor();
    if (shelf_ && shelf_->isVisible()) {
        // The state changes first and the panel stays visible for the closing delay. Without
        // animation, or with reduced motion, the timer of an earlier animated close is stopped and
        // the panel goes at once.
        state_.setExpanded(false);
        if (animated && !Appearance::current().reduceMotion()) {
            closingWork_.start();
        } else {
            closingWork_.stop();
            shelf_->hide();
        }
        return;
    }
    state_.setExpanded(false);
}

// ---- Pointer watch ----

void NotchShelfController::startPointerTimer() {
    outsideSince_.reset();
    pointerTimer_.start();
}

// The shelf closes once the pointer has been outside for more than 300 ms. With a check every 80
// ms, the first one outside starts the clock and those at 80, 160 and 240 ms do nothing; the one
// at 320 ms closes.
void NotchShelfController::checkPointer() {
    if (!state_.expanded()) {
        return;
    }
    const QPointF p = QCursor::pos();
    // A margin of 8 on every side forgives small overshoots. The preview gets the same margin, so
    // the pointer may rest on it as well.
    bool inside = shelfRect_.adjusted(-pointerSlack, -pointerSlack, pointerSlack, pointerSlack).contains(p);
    if (!inside && previewIsUp() && preview_->window() != nullptr) {
        inside = QRectF(preview_->window()->frameGeometry())
                     .adjusted(-pointerSlack, -pointerSlack, pointerSlack, pointerSlack)
                     .contains(p);
    }
    // A held mouse button, as during a drag out of the shelf, or text in the search keeps the
    // shelf open wherever the pointer is. The clock is then reset, so the full time outside is
    // needed again afterwards.
    const bool keepOpen = inside || QGuiApplication::mouseButtons() != Qt::NoButton || !model_->query().empty();
    if (keepOpen) {
        outsideSince_.reset();
        return;
    }
    if (!outsideSince_) {
        outsideSince_.emplace();
        outsideSince_->start();
    } else if (outsideSince_->elapsed() > outsideSeconds * 1000) {
        collapse(true);
    }
}

// ---- Keys ----

void NotchShelfController::installKeyMonitor() {
    keyMonitor_ = std::make_unique<KeyMonitor>(*this);
}

void NotchShelfController::removeKeyMonitor() {
    keyMonitor_.reset();
}

// Returns the clip by value, so callers can go on using it after they collapse the shelf or change
// the selection.
std::optional<ClipHeader> NotchShelfController::selectedClip() const {
    return model_ != nullptr ? model_->selected() : std::nullopt;
}

bool NotchShelfController::handleKey(const QKeyEvent& event) {
    if (model_ == nullptr) {
        return false;
    }
    const PanelKey key = PanelKey::from(event);
    if (!key.keyCode) {
        return false;
    }
    // An empty query decides who owns several keys: plain Space and Delete, and Ctrl+Z, act on
    // clips only then and otherwise go to the search field.
    const bool queryEmpty = model_->query().empty();
    const bool commandAlone = key.only(KeyCodes::ctrlMask);
    switch (*key.keyCode) {
    case KeyCodes::returnKey:
    case KeyCodes::keypadEnter:
        // Shift pastes as plain text. The key counts as used even with nothing selected, so it
        // does not reach the search field.
        if (const auto clip = selectedClip()) {
            paste(*clip, key.has(KeyCodes::shiftMask));
        }
        return true;
    case KeyCodes::tab: model_->cycleFilter(!key.has(KeyCodes::shiftMask)); return true;
    case KeyCodes::space:
        if (key.only(KeyCodes::shiftMask) || (key.modifiers == 0 && queryEmpty)) {
            togglePreview();
            return true;
        }
        return false;
    case KeyCodes::deleteKey:
        if (commandAlone || (key.modifiers == 0 && queryEmpty)) {
            if (const auto clip = selectedClip()) {
                deleteClip(*clip);
            }
            return true;
        }
        return false;
    case KeyCodes::escape:
        // Each press undoes one layer. With the preview up and "abc" in the search, the first
        // press hides the preview, the second clears the text and the third closes the shelf.
        if (previewIsUp()) {
            preview_->hide(true);
        } else if (queryEmpty) {
            collapse(true);
        } else {
            model_->setQuery("");
        }
        return true;
    case KeyCodes::leftArrow:
    case KeyCodes::upArrow: model_->moveSelection(-1, false); return true;
    case KeyCodes::rightArrow:
    case KeyCodes::downArrow: model_->moveSelection(1, false); return true;
    case keyZ:
        // With nothing to restore, the key is passed on as unused.
        if (commandAlone && queryEmpty && !model_->library().lastTrashed().empty()) {
            model_->undoDelete();
            return true;
        }
        return false;
    case KeyCodes::ansiC:
        // Text selected in the search field takes precedence: the key is then left for the field's
        // own copy.
        if (commandAlone && (searchField_ == nullptr || !searchField_->hasSelectedText())) {
            if (const auto clip = selectedClip()) {
                collapse(true);
                if (panelController_) {
                    panelController_->copy(*clip, true);
                }
                return true;
            }
        }
        return false;
    default: return false;
    }
}

// ---- What the shelf does with a clip ----

void NotchShelfController::paste(const ClipHeader& clip, bool plain) {
    const std::optional<RunningApplication> into = target_;
    // Closed without animation, so the panel is already hidden when commit() runs with the target.
    collapse(false);
    if (panelController_) {
        panelController_->commit({clip}, plain, std::nullopt, into);
    }
}

void NotchShelfController::copy(const ClipHeader& clip) {
    collapse(true);
    if (panelController_) {
        panelController_->copy(clip, true);
    }
}

void NotchShelfController::deleteClip(const ClipHeader& clip) {
    if (model_ == nullptr) {
        return;
    }
    // deleteSelected() works on the selection, so it is first narrowed to this clip; otherwise
    // other selected clips could be deleted along with it.
    model_->setSelectedIDs({});
    model_->setSelectedID(clip.id);
    model_->deleteSelected();
    // The preview closes only when nothing is left selected after the deletion.
    if (previewIsUp() && !selectedClip()) {
        preview_->hide(true);
    }
}

void NotchShelfController::undoDelete() {
    if (model_ != nullptr && !model_->library().lastTrashed().empty()) {
        model_->undoDelete();
    }
}

void NotchShelfController::openClip(const ClipHeader& clip) {
    // Opens first and closes after, unlike copy(), because the result tells whether the clip had
    // anything to open.
    if (panelController_ && panelController_->openClip(clip)) {
        collapse(true);
    }
}

void NotchShelfController::openSelected() {
    if (const auto clip = selectedClip()) {
        openClip(*clip);
    }
}

void NotchShelfController::revealSelected() {
    const auto clip = selectedClip();
    // Everything is checked before collapse(), so a clip without a file leaves the shelf as it is.
    if (!clip || !clip->metadata.firstFilePath || panelController_ == nullptr) {
        return;
    }
    collapse(true);
    if (panelController_->revealFiles) {
        panelController_->revealFiles({*clip->metadata.firstFilePath});
    }
}

void NotchShelfController::shareSelected() {
    const auto clip = selectedClip();
    // emailArguments() serves here as the test for something to send, ahead of closing the shelf.
    if (!clip || panelController_ == nullptr || !panelController_->emailArguments(*clip)) {
        return;
    }
    collapse(true);
    panelController_->share(*clip);
}

void NotchShelfController::step(int by) {
    if (model_ != nullptr) {
        model_->moveSelection(by, false);
    }
}

void NotchShelfController::unlock() {
    if (panelController_ == nullptr) {
        return;
    }
    // Set before the prompt appears, because the prompt takes the keyboard and shelfResignedKey()
    // would otherwise close the shelf. The callback clears it whether or not the unlocking
    // succeeded.
    holdOpen_ = true;
    panelController_->locker().unlock(LockService::unlockItemsReason, [self = QPointer(this)](bool) {
        if (self) {
            self->holdOpen_ = false;
            self->previewDidClose(); // the keyboard back to the shelf
        }
    });
}

void NotchShelfController::previewDidClose() {
    // Does nothing on a closed shelf, so a preview that goes after the shelf has closed does not
    // bring it back to the front.
    if (state_.expanded() && shelf_) {
        shelf_->raise();
        shelf_->activate();
        if (searchField_) {
            searchField_->setFocus();
        }
    }
}

// Made by the application's factory at the first request and then kept. Null while no factory is
// set, which togglePreview() allows for.
PanelPreview* NotchShelfController::ensurePreview() {
    if (!preview_ && makePreview) {
        preview_ = makePreview();
    }
    return preview_.get();
}

bool NotchShelfController::previewIsUp() const {
    return preview_ && preview_->isUp();
}

void NotchShelfController::togglePreview() {
    if (!selectedClip()) {
        return;
    }
    if (previewIsUp()) {
        preview_->hide(true);
    } else if (PanelPreview* preview = ensurePreview()) {
        preview->show();
    }
}

} // namespace orvel
