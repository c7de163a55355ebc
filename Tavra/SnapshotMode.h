#pragma once

#include "OrvelUI/DevTools/SnapshotOptions.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace orvel {

class AppController;
class AppWindows;
class FixedAppearance;
class PanelController;
class PanelViewModel;
class SnapshotRun;

// One step of a scene: after `wait` (measured from the end of the step before), `run`.
struct SnapshotStep {
    std::chrono::milliseconds wait{0};
    std::function<void(SnapshotRun&)> run;
};

// A scene of the snapshot run: when its flags are given, its steps run in order. The scenes
// follow one another in the order of their table (SnapshotScenes.cpp).
struct SnapshotScene {
    std::string_view name;
    std::function<bool(const SnapshotOptions&)> applies;
    std::function<std::vector<SnapshotStep>(const SnapshotOptions&)> steps;
};

// The running application as the scenes drive it, and the captures they write. Every capture
// that cannot be made or written is skipped without a word; the run goes on.
// A QObject only so that its waits end with it.
class SnapshotRun final : public QObject {
public:
    // Before each panel capture by name, so the panel has settled after the change.
    static constexpr std::chrono::milliseconds settleBeforeCapture{600};
    static constexpr std::chrono::milliseconds afterOpening{600};
    static constexpr std::chrono::milliseconds prewarmPoll{100};

    SnapshotRun(SnapshotOptions options, AppController& app, AppWindows& windows, PanelController& panel,
                std::vector<SnapshotScene> scenes);

    // Waits for the prewarmed panel, opens it, writes the first image, runs the scenes and asks
    // the application to quit.
    void start();

    const SnapshotOptions& options() const { return options_; }
    AppController& app() const { return app_; }
    AppWindows& windows() const { return windows_; }
    PanelController& panel() const { return panel_; }
    PanelViewModel& model() const;

    // The panel window as it shows now (opened first when hidden), as `<base>.<name>.png`.
    void capturePanel(std::string_view name);
    // A widget in the application's appearance: one that is in no window at its size hint, a
    // window that is shown (`asShown`) at the size it has on screen.
    void renderView(QWidget& view, std::string_view name, bool asShown = false);
    // One line on standard output.
    void print(std::string_view line);

    // A step that runs at once.
    static SnapshotStep step(std::function<void(SnapshotRun&)> run);
    // A step that lets the panel settle, then captures it under `name`.
    static SnapshotStep panelCapture(std::string name);

private:
    void waitForPrewarm();
    void runNext();

    SnapshotOptions options_;
    AppController& app_;
    AppWindows& windows_;
    PanelController& panel_;
    std::vector<SnapshotStep> steps_;
    std::size_t next_ = 0;
};

// `tavra --snapshot <path>` inside the normal start: made before any window exists (it sets the
// appearance of --light/--dark), started once the launch has built everything.
class SnapshotMode {
public:
    // None when the arguments do not ask for a snapshot run.
    static std::unique_ptr<SnapshotMode> fromArguments(std::span<const std::string> arguments);
    explicit SnapshotMode(SnapshotOptions options);
    ~SnapshotMode();

    // The run's appearance, when --light or --dark asks for one; before the palette is applied.
    void applyAppearance();
    void start(AppController& app, AppWindows& windows);

private:
    SnapshotOptions options_;
    std::unique_ptr<FixedAppearance> appearance_;
    std::unique_ptr<SnapshotRun> run_;
};

} // namespace orvel
