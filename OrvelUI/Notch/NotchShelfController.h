#pragma once

#include "OrvelUI/Notch/NotchPulseState.h"
#include "OrvelUI/Notch/NotchShape.h"
#include "OrvelUI/Notch/NotchShelfActions.h"
#include "OrvelUI/Notch/NotchShelfState.h"

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelPlatform/Windows/RunningApplication.h"
#endif

#include <QElapsedTimer>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QScreen;

namespace orvel {

class ActiveWindow;
class NotchPulseView;
class NotchShelfPanel;
class NotchShelfView;
class NotchTriggerPanel;
class PanelController;
class PanelPreview;
class PanelViewModel;
class Preferences;
class UserDefaults;

// The notch shelf: over every notch an input window that opens the shelf when the pointer rests
// on it (or clicks it) and a "Copied" pulse panel; the one shelf panel, placed under the notch
// that fired, with its pointer watch, key handling and preview; and the steps behind the
// shelf's actions, which reuse the search panel's paste, copy and drag. Made once at launch;
// rebuild() builds the windows for the current screens and the "notchShelf" setting, and again
// whenever either changes. Without a notched screen, or with the setting off, it holds no window
// and runs no timer. Main thread only; every deferred step holds the controller weakly.
class NotchShelfController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds hoverDelay{140};
    static constexpr std::chrono::milliseconds closeDelay{340};
    static constexpr std::chrono::milliseconds pointerInterval{80};
    static constexpr double outsideSeconds = 0.3;
    static constexpr double pointerSlack = 8;

    // The shelf needs the search panel's model of its own (`model`, a second one over the same
    // library), the panel's controller and the active-window service; without them only the
    // pulse runs. `defaults` is the standard settings domain. All must outlive the controller.
    NotchShelfController(PanelViewModel* model, PanelController* panelController, ActiveWindow* activeWindow,
                         Preferences& preferences, UserDefaults& defaults, QObject* parent = nullptr);
    NotchShelfController(Preferences& preferences, UserDefaults& defaults, QObject* parent = nullptr)
        : NotchShelfController(nullptr, nullptr, nullptr, preferences, defaults, parent) {}
    ~NotchShelfController() override;

    // The notch of a screen, in global coordinates; none without one.
    static std::optional<QRectF> notchRect(const QScreen& screen);
    static bool hasNotchedScreen();
    // A click-through pulse panel around the notch rectangle, bound to the state; not shown.
    static std::unique_ptr<NotchPulseView> makePulsePanel(const QRectF& notch, NotchPulseState& pulse,
                                                          std::function<NotchMeasures()> measures);

    // Recreates the trigger and pulse windows for the current screens and setting.
    void rebuild();
    // Plays the pulse on every notch; nothing while disabled or while the shelf is open.
    void pulse();
    // Closes the shelf, after its closing animation when `animated`.
    void collapse(bool animated);
    // Opens the shelf under the notch of `screen`.
    void open(QScreen* screen);
    // The pointer entered or left a notch.
    void hover(QScreen* screen);
    void cancelHover();
    // The history changed: an open shelf shows it at once; a closed one reads it at its opening.
    void libraryDidChange();

    // ---- What the shelf does with a clip ----
    void paste(const ClipHeader& clip, bool plain);
    void copy(const ClipHeader& clip);
    void deleteClip(const ClipHeader& clip);
    void undoDelete();
    void togglePreview();
    // The preview's open: the clip's file, link, e-mail or page, then the shelf closes; nothing
    // (the shelf stays) when the clip has none.
    void openClip(const ClipHeader& clip);

    // ---- The preview's actions, on the selected clip; nothing without one ----
    void openSelected();
    // Its file in the file manager; the shelf closes. Nothing for a clip without a file.
    void revealSelected();
    // "Send by E-mail…": the composer with the clip's file, link, picture or text; the shelf
    // closes. With nothing to send, nothing happens and the shelf stays.
    void shareSelected();
    // The previous (-1) or next (+1) card.
    void step(int by);
    // Asks for the password that opens the locked items; the shelf stays open while it is asked.
    void unlock();
    // After the preview went: the keyboard back to an open shelf.
    void previewDidClose();
    // The shelf's keys; true when the key was used.
    bool handleKey(const QKeyEvent& event);

    // ---- State ----
    NotchShelfState& state() { return state_; }
    NotchPulseState& pulseState() { return pulse_; }
    bool isEnabled() const { return isEnabled_; }
    std::vector<NotchPulseView*> pulses() const;
    std::vector<NotchTriggerPanel*> triggers() const;
    NotchShelfPanel* shelf() const { return shelf_.get(); }
    NotchShelfView* shelfView() const;
    const QRectF& shelfRect() const { return shelfRect_; }
    const std::optional<RunningApplication>& target() const { return target_; }
    bool hasPendingHover() const { return hoverWork_.isActive(); }
    bool isWatchingPointer() const { return pointerTimer_.isActive(); }
    bool hasKeyMonitor() const { return keyMonitor_ != nullptr; }
    PanelPreview* preview() const { return preview_.get(); }
    NotchMeasures measures() const;
    // From each opening to the shelf's first frame, in milliseconds.
    const std::vector<double>& firstFrameDurations() const { return firstFrameDurations_; }

    // Set by the application: open the search panel, open the settings (General), the panel
    // shortcut in the desktop's words, and the shelf's preview (made at its first use).
    std::function<void()> openPanel;
    std::function<void()> openSettings;
    std::function<QString()> shortcutText;
    std::function<std::unique_ptr<PanelPreview>()> makePreview;

private:
    class KeyMonitor;

    void watchScreens();
    NotchShelfPanel& makeShelf();
    NotchShelfActions makeActions();
    void startPointerTimer();
    void checkPointer();
    void installKeyMonitor();
    void removeKeyMonitor();
    void shelfResignedKey();
    std::optional<ClipHeader> selectedClip() const;
    PanelPreview* ensurePreview();
    bool previewIsUp() const;

    PanelViewModel* model_;
    PanelController* panelController_;
    ActiveWindow* activeWindow_;
    Preferences& preferences_;
    UserDefaults& defaults_;
    NotchShelfState state_;
    NotchPulseState pulse_;
    std::vector<std::unique_ptr<NotchTriggerPanel>> triggers_;
    std::vector<std::unique_ptr<NotchPulseView>> pulses_;
    std::unique_ptr<NotchShelfPanel> shelf_;
    std::unique_ptr<PanelPreview> preview_;
    QRectF shelfRect_;
    std::optional<RunningApplication> target_;
    QTimer hoverWork_;
    QPointer<QScreen> hoverScreen_;
    QTimer pointerTimer_;
    std::optional<QElapsedTimer> outsideSince_;
    QTimer closingWork_;
    std::unique_ptr<KeyMonitor> keyMonitor_;
    QPointer<QLineEdit> searchField_;
    bool isEnabled_ = false;
    // An unlock prompt has the keyboard: the shelf does not close for it.
    bool holdOpen_ = false;
    bool watchingScreens_ = false;
    bool watchingSetting_ = false;
    bool screensChangeQueued_ = false;
    QElapsedTimer openClock_;
    bool awaitingFirstFrame_ = false;
    std::vector<double> firstFrameDurations_;
};

} // namespace orvel
