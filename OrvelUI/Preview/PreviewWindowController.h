#pragma once

#include "OrvelUI/Panel/PanelPreview.h"
#include "OrvelUI/Preview/PreviewActions.h"
#include "OrvelUI/Preview/PreviewPlacement.h"
#include "OrvelUI/Preview/PreviewPresentation.h"
#include "OrvelUI/Preview/PreviewScreen.h"

#include <QObject>
#include <QRect>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QTimer;

namespace orvel {

class LockService;
class PanelViewModel;
class PreviewWindow;
class UserDefaults;

// Owns the floating preview of one clip beside the window that opened it (the search panel) or
// below it (the shelf): makes the window and hosts the preview screen in it, places it on the
// anchor's screen, remembers the size the user gave it, shows it without taking the keyboard
// and hides it after a short exit. It knows nothing of clips: the screen reads the selection from
// the model, and every command goes to the owner's actions. Main thread only; each deferred step
// holds the controller weakly.
class PreviewWindowController final : public QObject, public PanelPreview {
    Q_OBJECT
public:
    using Placement = PreviewPlacement::Placement;

    // The settings key of the saved size, shared by every preview.
    static constexpr std::string_view sizeKey = "previewWindowSize";
    // How long the content's exit plays before the window goes.
    static constexpr std::chrono::milliseconds closeDelay{160};

    // The owner's inputs, fixed at construction. The model, locker and settings must outlive the
    // controller; the closures must do nothing once their owner is gone.
    struct Source {
        PanelViewModel& model;
        LockService& locker;
        // Where the preview is placed against, in screen coordinates; read at every placement.
        std::function<QRect()> anchor;
        Placement placement = Placement::beside;
        // The owner's `close` is never used: the preview's close is the controller's own hide.
        PreviewActions actions;
        // After a hide has taken the window away.
        std::function<void()> didClose;
        // The settings file the saved size lives in.
        UserDefaults& defaults;
        // The window the preview stays above (its transient); none for a free-standing one.
        QWidget* owner = nullptr;
        // The view of each clip; none: the screen's placeholder.
        PreviewScreen::ContentFactory content;
    };

    explicit PreviewWindowController(Source source, QObject* parent = nullptr);
    ~PreviewWindowController() override;

    // Places the window and orders it in without taking the keyboard; the content animates in
    // on the next turn unless a hide came first. A pending close is abandoned.
    void show() override;
    // Starts the content's exit and takes the window away closeDelay later (at once when not
    // animated or under Reduce Motion), then calls didClose. Nothing when the window is not up.
    void hide(bool animated) override;
    bool isUp() const override;
    QWidget* window() const override;
    // Writes the window's current size under sizeKey.
    void saveSize() override;
    void setOnResignKey(std::function<void()> handler) override;
    void setOnResizeEnded(std::function<void()> handler) override;

    PreviewPresentation& presentation() { return presentation_; }
    PreviewWindow& previewWindow() const { return *window_; }
    PreviewScreen& screen() const { return *screen_; }
    bool hasPendingClose() const;

    // The saved size when it is usable (see PreviewPlacement::parseSize), else nullopt.
    std::optional<QSizeF> savedSize() const;

private:
    void position();
    void finishClose();

    Source source_;
    PreviewPresentation presentation_;
    std::unique_ptr<PreviewWindow> window_;
    PreviewScreen* screen_ = nullptr;
    QTimer* closeWork_ = nullptr;
    // Bumped by every show and hide: a show's next-turn step runs only when nothing came after it.
    std::uint64_t generation_ = 0;
};

} // namespace orvel
