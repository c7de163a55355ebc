#include "OrvelUI/Panel/PanelController.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Windows/ActiveWindow.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelView.h"
#include "OrvelUI/Panel/PanelPlacement.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Shared/PointerScreen.h"

#include <QAbstractScrollArea>
#include <QBackingStore>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel {
namespace {

const Logger log("panel");

std::optional<std::uint32_t> displayNumber(const QScreen& screen) {
    const QString name = screen.name();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(qHash(name));
}

} // namespace

// The panel's keys while it is open: the palette's keys while the palette shows, Escape steps
// back, the arrows move the focus, Return pastes. Keys meant for other windows pass untouched.
class PanelController::KeyMonitor final : public QObject {
public:
    explicit KeyMonitor(PanelController& owner) : owner_(owner) { qApp->installEventFilter(this); }
    ~KeyMonitor() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(target);
        if (widget == nullptr || !owner_.ownsWindow(widget->window())) {
            return false;
        }
        return owner_.panelKeyDown(*static_cast<QKeyEvent*>(event));
    }

private:
    PanelController& owner_;
};

void PanelController::installKeyMonitor() {
    if (!keyMonitor_) {
        keyMonitor_ = std::make_unique<KeyMonitor>(*this);
    }
}

void PanelController::removeKeyMonitor() { keyMonitor_.reset(); }

// Notes the first paint of the panel after each show().
class PanelController::PaintProbe final : public QObject {
public:
    explicit PaintProbe(PanelController& owner) : QObject(&owner), owner_(owner) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            owner_.contentPainted();
        }
        return false;
    }

private:
    PanelController& owner_;
};

PanelController::PanelController(PanelViewModel& model, Preferences& preferences, PasteService& pasteService,
                                 LockService& locker, ActiveWindow& activeWindow, QObject* parent)
    : QObject(parent), model_(model), preferences_(preferences), pasteService_(pasteService), locker_(locker),
      activeWindow_(activeWindow), panel_(std::make_unique<OrvelPanel>()) {
    buildContent();
    panel_->installEventFilter(new PaintProbe(*this));
    closingWork_ = new QTimer(this);
    closingWork_->setSingleShot(true);
    closingWork_->setTimerType(Qt::PreciseTimer);
    closingWork_->setInterval(closeDelay);
    connect(closingWork_, &QTimer::timeout, this, &PanelController::orderOutNow);
    panel_->onResignKey = [weak = QPointer<PanelController>(this)] {
        if (weak) {
            weak->panelResignedKey();
        }
    };
    panel_->onBecomeKey = [weak = QPointer<PanelController>(this)] {
        if (weak) {
            weak->activeSinceShow_ = true;
        }
    };
}

PanelController::~PanelController() {
    removeKeyMonitor();
    if (preview_) {
        preview_->setOnResignKey(nullptr);
        preview_->setOnResizeEnded(nullptr);
    }
    panel_->onResignKey = nullptr;
    panel_->onBecomeKey = nullptr;
}

void PanelController::buildContent() {
    auto* content = new PanelView(model_, actions(), &model_.library().assets(), [this] {
        return QString::fromStdString(KeyCodes::displayText(preferences_.shortcut().keyCode, preferences_.shortcut().modifiers));
    });
    panel_->setContent(content);
}

bool PanelController::isVisible() const { return panel_->isVisible(); }

bool PanelController::hasPendingClose() const { return closingWork_->isActive(); }

std::uint64_t PanelController::uptimeNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// ---- Opening ----

void PanelController::show() {
    openStartedAt_ = uptimeNanoseconds();
    openRunning_ = true;
    ++showGeneration_;
    activeSinceShow_ = false;
    awaitingFirstPaint_ = true;
    // An opening inside a fading close's delay would otherwise be ordered out by that close a
    // moment after it appeared.
    closingWork_->stop();
    readPreviousApp();
    if (onWillShow) {
        onWillShow();
    }
    applyScreenSharing();
    prepareModel();
    const bool changed = placePanel();
    model_.setIsPresented(false);
    panel_->setWindowOpacity(1);
    panel_->show();
    panel_->raise();
    panel_->activate();
    focusSearchField();
    installKeyMonitor();
    QTimer::singleShot(0, this, [this, changed] { finishOpen(changed); });
}

void PanelController::prepareModel() {
    if (snippetRows) {
        model_.setSnippetRows(snippetRows());
    }
    model_.setRowButtons(preferences_.rowButtons());
    model_.setShowExcerpts(preferences_.showExcerpts());
    model_.willOpen();
}

void PanelController::toggle() {
    if (isVisible() && !hasPendingClose()) {
        dismissImmediately();
        return;
    }
    show();
}

void PanelController::readPreviousApp() {
    std::optional<RunningApplication> frontmost = activeWindow_.frontmostApplication();
    // One of our own windows in front (settings, say): the application remembered before stays.
    if (frontmost && frontmost->processIdentifier == static_cast<std::int32_t>(::getpid())) {
        return;
    }
    previousApp_ = std::move(frontmost);
}

void PanelController::applyScreenSharing() {
    // Any X11 client can read the screen: the setting is kept but cannot be honoured.
    if (preferences_.hideFromScreenSharing() && !screenSharingNoted_) {
        screenSharingNoted_ = true;
        log.notice("hiding the panel from screen sharing is not possible on X11; the setting has no effect");
    }
}

void PanelController::prewarm() {
    if (!isVisible()) {
        // With the settings an opening applies, or the first opening rebuilds every row.
        prepareModel();
        model_.setIsPresented(true);
        // The native window, the style, the fonts and the rows are built now and drawn once into
        // an image; nothing is mapped. (Mapping the window off screen and taking it down again
        // made the first real opening slower under X11, not faster.) The desktop's application
        // names are read once too.
        activeWindow_.frontmostApplication();
        // Placed where it opens: a first opening that moved the window would wait for the
        // server's answer to that move before its content is presented.
        panel_->winId();
        placePanel();
        if (QWindow* window = panel_->windowHandle()) {
            // A hidden widget's move stays with the widget until it is shown; the first showing
            // would then configure the native window and wait for the server's answer to that.
            window->setGeometry(panel_->geometry());
            // Showing a window sets its cursor; the first time, the arrow is read from the theme.
            window->setCursor(panel_->cursor());
        }
        panel_->ensurePolished();
        if (QLayout* layout = panel_->layout()) {
            layout->activate();
        }
        QImage scratch(panel_->size(), QImage::Format_ARGB32_Premultiplied);
        panel_->render(&scratch);
        warmBackingStore();
        model_.setIsPresented(false);
    }
    isPrewarmed_ = true;
}

void PanelController::warmBackingStore() {
    // The window's buffer is made and its pages touched now, not at the first paint: nothing is
    // flushed, so nothing reaches the screen, and the first exposure repaints all of it anyway.
    QBackingStore* store = panel_->backingStore();
    if (store == nullptr) {
        return;
    }
    const QRect area(QPoint(), panel_->size());
    store->resize(area.size());
    store->beginPaint(area);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, Qt::transparent);
    }
    store->endPaint();
}

bool PanelController::placePanel() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QRect> frames;
    frames.reserve(static_cast<std::size_t>(screens.size()));
    std::optional<int> primary;
    for (int i = 0; i < screens.size(); ++i) {
        frames.push_back(screens[i]->geometry());
        if (screens[i] == QGuiApplication::primaryScreen()) {
            primary = i;
        }
    }
    const QByteArray override = qgetenv("ORVEL_SCREEN");
    const bool overrideSet = qEnvironmentVariableIsSet("ORVEL_SCREEN");
    const QPoint pointer = PointerScreen::pointerPosition();
    const auto index = PanelPlacement::chooseScreen(
        frames, pointer, primary,
        overrideSet ? std::optional<std::string_view>(std::string_view(override.constData(), override.size()))
                    : std::nullopt);
    if (!index) {
        return false; // no screen at all: the panel stays where it was
    }
    QScreen* screen = screens[*index];
    const QRect frame = PanelPlacement::frame(screen->availableGeometry(), pointer, preferences_.panelPosition());
    const std::optional<std::uint32_t> number = displayNumber(*screen);
    const bool changed = PanelPlacement::screenChanged(lastScreenID_, number);
    lastScreenID_ = number;
    if (QWindow* window = panel_->windowHandle(); window != nullptr && window->screen() != screen) {
        window->setScreen(screen);
    }
    panel_->move(frame.topLeft());
    if (changed) {
        forceRedraw();
    }
    return changed;
}

void PanelController::forceRedraw() {
    if (QLayout* layout = panel_->layout()) {
        layout->invalidate();
        layout->activate();
    }
    panel_->update();
    for (QWidget* child : panel_->findChildren<QWidget*>()) {
        child->update();
    }
    if (panel_->isVisible()) {
        panel_->repaint();
    }
}

void PanelController::finishOpen(bool screenChanged) {
    model_.setIsPresented(true);
    if (screenChanged) {
        forceRedraw();
    }
    endOpenMeasurement();
}

void PanelController::endOpenMeasurement() {
    openRunning_ = false;
    const double ms = static_cast<double>(uptimeNanoseconds() - openStartedAt_) / 1'000'000.0;
    openDurations_.push_back(ms);
    log.debug("panel open {:.1f} ms", ms);
}

void PanelController::contentPainted() {
    if (!awaitingFirstPaint_ || !panel_->isVisible()) {
        return;
    }
    awaitingFirstPaint_ = false;
    firstPaintDurations_.push_back(static_cast<double>(uptimeNanoseconds() - openStartedAt_) / 1'000'000.0);
}

// ---- Closing ----

void PanelController::panelResignedKey() {
    if (holdOpen || keepOpen || !activeSinceShow_) {
        return;
    }
    // The next turn, when the window that took the keyboard is known. Hiding the panel takes
    // the keyboard from it too; when the panel opened again meanwhile, that loss is old news.
    QTimer::singleShot(0, this, [this, generation = showGeneration_] { closeUnlessRefocused(generation, true); });
}

bool PanelController::ownsWindow(const QWidget* window) const {
    return window != nullptr && (window == panel_.get() || (preview_ && window == preview_->window()));
}

void PanelController::previewResignedKey() {
    if (holdOpen || keepOpen) {
        return;
    }
    // The next turn, when the window that took the keyboard is known: focus moving back to the
    // panel (or to a dialog of ours) keeps everything open, and so does the preview's own hiding
    // (the panel takes the keyboard back after it).
    QTimer::singleShot(0, this, [this, generation = showGeneration_] {
        if (preview_ && preview_->window()->isVisible() && QApplication::activeWindow() == nullptr) {
            closeUnlessRefocused(generation, true);
        }
    });
}

void PanelController::closeUnlessRefocused(std::uint64_t generation, bool mayWait) {
    if (generation != showGeneration_) {
        return;
    }
    QWidget* active = QApplication::activeWindow();
    if (ownsWindow(active)) {
        return;
    }
    // Between the panel and its preview the keyboard passes through "no window" for a moment:
    // look again shortly before taking that for a click into another application.
    if (active == nullptr && mayWait) {
        QTimer::singleShot(refocusGrace, this, [this, generation] { closeUnlessRefocused(generation, false); });
        return;
    }
    close(true);
}

void PanelController::close(bool animated) {
    if (!isVisible()) {
        return;
    }
    if (preview_) {
        preview_->hide(false);
    }
    removeKeyMonitor();
    if (!animated || Appearance::current().reduceMotion()) {
        orderOutNow();
        return;
    }
    model_.setIsPresented(false);
    closingWork_->start();
}

void PanelController::orderOutNow() {
    closingWork_->stop();
    panel_->hide();
    if (model_.overlay() != Overlay::none) {
        model_.setOverlay(Overlay::none);
    }
    model_.setPalette(std::nullopt);
    model_.setIsPresented(false);
}

void PanelController::dismissImmediately() {
    if (!isVisible()) {
        return;
    }
    hidePreviewIfShown(false);
    removeKeyMonitor();
    orderOutNow();
}

// ---- Content ----

void PanelController::togglePreview() {
    const auto& id = model_.selectedID();
    if (!id) {
        return;
    }
    const auto& results = model_.results();
    const bool listed = std::ranges::any_of(results, [&](const ClipHeader& clip) { return clip.id == *id; });
    if (!listed || !preview_) {
        return;
    }
    if (preview_->isUp()) {
        preview_->hide(true);
    } else {
        preview_->show();
    }
}

void PanelController::setPreview(std::unique_ptr<PanelPreview> preview) {
    if (preview_) {
        preview_->setOnResignKey(nullptr);
        preview_->setOnResizeEnded(nullptr);
    }
    preview_ = std::move(preview);
    if (!preview_) {
        return;
    }
    preview_->setOnResignKey([weak = QPointer<PanelController>(this)] {
        if (weak) {
            weak->previewResignedKey();
        }
    });
    preview_->setOnResizeEnded([weak = QPointer<PanelController>(this)] {
        if (weak && weak->preview_) {
            weak->preview_->saveSize();
        }
    });
}

void PanelController::previewDidClose() {
    if (!isVisible()) {
        return;
    }
    panel_->raise();
    panel_->activate();
    focusSearchField();
}

void PanelController::presentAIResult(AIResultState state) {
    model_.setAIResult(std::move(state));
    if (model_.overlay() != Overlay::aiResult) {
        model_.setOverlay(Overlay::aiResult);
    }
    focusSearchField();
}

void PanelController::focusSearchField() {
    if (searchField_) {
        searchField_->setFocus(Qt::OtherFocusReason);
    }
}

QAbstractScrollArea* PanelController::scrollViews(QWidget* view) {
    if (view == nullptr) {
        return nullptr;
    }
    QAbstractScrollArea* best = nullptr;
    int bestHeight = 0;
    const auto consider = [&](QWidget* widget) {
        auto* area = qobject_cast<QAbstractScrollArea*>(widget);
        if (area == nullptr) {
            return;
        }
        const int height = area->verticalScrollBar()->maximum() + area->viewport()->height();
        if (best == nullptr ? height > 0 : height > bestHeight) {
            best = area;
            bestHeight = height;
        }
    };
    consider(view);
    // findChildren walks depth first, each widget before its children, in their stored order.
    for (QWidget* child : view->findChildren<QWidget*>()) {
        consider(child);
    }
    return best;
}

std::expected<void, std::string> PanelController::writeSnapshot(const std::filesystem::path& file,
                                                                std::optional<double> scale) {
    if (!isVisible()) {
        show();
    }
    return renderPNG(*panel_, file, scale);
}

std::expected<void, std::string> PanelController::renderPNG(QWidget& view, const std::filesystem::path& file,
                                                            std::optional<double> scale) {
    view.ensurePolished();
    if (QLayout* layout = view.layout()) {
        layout->activate();
    }
    double factor = 2;
    if (scale) {
        factor = *scale;
    } else if (const QWidget* window = view.window(); window->isVisible() && window->windowHandle() != nullptr) {
        factor = window->windowHandle()->devicePixelRatio();
    }
    const int width = static_cast<int>(view.width() * factor);
    const int height = static_cast<int>(view.height() * factor);
    if (width <= 0 || height <= 0) {
        return {};
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    image.setDevicePixelRatio(factor);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return {};
    }
    QFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(png) != png.size()) {
        return std::unexpected("could not write " + file.string() + ": " + out.errorString().toStdString());
    }
    return {};
}

} // namespace orvel
