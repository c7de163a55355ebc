#include "Tavra/SnapshotMode.h"

#include "Tavra/AppWindows.h"
#include "Tavra/SnapshotScenes.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/App/AppController.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <fmt/format.h>

#include <cstdio>

namespace orvel {
namespace {

const Logger log("snapshot");

} // namespace

SnapshotRun::SnapshotRun(SnapshotOptions options, AppController& app, AppWindows& windows, PanelController& panel,
                         std::vector<SnapshotScene> scenes)
    : options_(std::move(options)), app_(app), windows_(windows), panel_(panel) {
    steps_.push_back(step([](SnapshotRun& run) { run.panel().show(); }));
    steps_.push_back({afterOpening, [](SnapshotRun& run) {
                          // The first image is the panel as it opens: no query, no scope yet.
                          if (auto written = run.panel().writeSnapshot(run.options().output); !written) {
                              log.notice("{}", written.error());
                          }
                      }});
    for (const SnapshotScene& scene : scenes) {
        if (scene.applies && scene.applies(options_) && scene.steps) {
            for (SnapshotStep& step : scene.steps(options_)) {
                steps_.push_back(std::move(step));
            }
        }
    }
    // The ordinary end: the start's own termination steps follow, and the status is 0.
    steps_.push_back(step([](SnapshotRun&) { QCoreApplication::quit(); }));
}

void SnapshotRun::start() {
    // The panel must not close when another window of ours takes the keyboard.
    panel_.keepOpen = true;
    waitForPrewarm();
}

PanelViewModel& SnapshotRun::model() const {
    return panel_.model();
}

void SnapshotRun::waitForPrewarm() {
    if (!panel_.isPrewarmed()) {
        QTimer::singleShot(prewarmPoll, this, &SnapshotRun::waitForPrewarm);
        return;
    }
    runNext();
}

void SnapshotRun::runNext() {
    if (next_ >= steps_.size()) {
        return;
    }
    const std::chrono::milliseconds wait = steps_[next_].wait;
    QTimer::singleShot(wait, Qt::PreciseTimer, this, [this] {
        SnapshotStep& step = steps_[next_++];
        if (step.run) {
            step.run(*this);
        }
        runNext();
    });
}

void SnapshotRun::capturePanel(std::string_view name) {
    // A missing folder or a read-only one loses this image only.
    if (auto written = panel_.writeSnapshot(options_.fileFor(name)); !written) {
        log.notice("{}", written.error());
    }
}

void SnapshotRun::renderView(QWidget& view, std::string_view name, bool asShown) {
    if (!asShown) {
        view.resize(view.sizeHint());
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = screen != nullptr ? screen->devicePixelRatio() : 1;
    if (auto written = PanelController::renderPNG(view, options_.fileFor(name), scale); !written) {
        log.notice("{}", written.error());
    }
}

void SnapshotRun::captureWindow(QWidget& window, std::string_view name) {
    if (auto written = PanelController::renderPNG(window, options_.fileFor(name)); !written) {
        log.notice("{}", written.error());
    }
}

void SnapshotRun::print(std::string_view line) {
    fmt::print("{}\n", line);
    std::fflush(stdout);
}

SnapshotStep SnapshotRun::step(std::function<void(SnapshotRun&)> run) {
    return {std::chrono::milliseconds(0), std::move(run)};
}

SnapshotStep SnapshotRun::panelCapture(std::string name) {
    return {settleBeforeCapture, [name = std::move(name)](SnapshotRun& run) { run.capturePanel(name); }};
}

std::unique_ptr<SnapshotMode> SnapshotMode::fromArguments(std::span<const std::string> arguments) {
    auto options = SnapshotOptions::parse(arguments);
    return options ? std::make_unique<SnapshotMode>(std::move(*options)) : nullptr;
}

SnapshotMode::SnapshotMode(SnapshotOptions options) : options_(std::move(options)) {}

SnapshotMode::~SnapshotMode() {
    if (appearance_ && &Appearance::current() == appearance_.get()) {
        Appearance::setCurrent(nullptr);
    }
}

void SnapshotMode::applyAppearance() {
    if (!options_.scheme) {
        return;
    }
    appearance_ = std::make_unique<FixedAppearance>(*options_.scheme);
    Appearance::setCurrent(appearance_.get());
}

void SnapshotMode::start(AppController& app, AppWindows& windows) {
    PanelController* panel = windows.panel();
    if (panel == nullptr || run_) {
        return;
    }
    run_ = std::make_unique<SnapshotRun>(options_, app, windows, *panel, snapshotScenes());
    run_->start();
}

} // namespace orvel
