/*
 * Builds the search panel, the notch shelf, the tray menu and the AI controller, and ties them to
 * the application controller with callbacks. The constructor only installs hooks; the parts appear
 * when the controller calls wireWindows, which runs build() and, within it, buildNotch().
 * Callbacks read the library, the preferences and the stack when they are called, so they see the
 * current state. Many capture bare references, which makes the order of the members, and so of
 * their destruction, part of the design.
 */
#include "Tavra/AppWindows.h"

#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/AI/AIPanel.h"
#include "OrvelServices/Access/PasteboardAccessStatus.h"
#include "OrvelUI/App/AccessAttention.h"
#include "OrvelUI/App/AppController.h"
#include "OrvelUI/App/ClearHistoryAlert.h"
#include "OrvelUI/App/RecentPaste.h"
#include "OrvelUI/App/StatusMenu.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Notch/NotchLaunch.h"
#include "OrvelUI/Notch/NotchShelfController.h"
#include "OrvelUI/Notch/NotchShelfPanels.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Preview/FileActions.h"
#include "OrvelUI/Preview/PanelPreviewBinding.h"
#include "OrvelUI/Preview/PreviewDocument.h"
#include "OrvelUI/Preview/PreviewWindowController.h"
#include "OrvelUI/Preview/QRCode.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelServices/Snippets/SnippetService.h"
#include "OrvelUI/Shared/MenuBarCallout.h"
#include "OrvelServices/Stack/PasteStackController.h"

#include <QCoreApplication>
#include <QDateTime>

#include <iostream>

namespace orvel {

// The panel as the AI controller sees it: its model, the result overlay, the running task.
struct PanelAIAdapter final : AIPanel {
    // Keeps a bare reference, so the adapter must not outlive the panel.
    explicit PanelAIAdapter(PanelController& panel) : panel(panel) {}
    PanelViewModel& model() override { return panel.model(); }
    void presentAIResult(AIResultState result) override { panel.presentAIResult(std::move(result)); }
    // Handed out by reference, so the caller can fill or empty the slot itself; the panel's cancel
    // hook in build() looks at the same slot.
    std::optional<AITask>& aiTask() override { return task; }

    PanelController& panel;
    std::optional<AITask> task;
};

AppWindows::AppWindows(AppController& controller) : controller_(controller) {
    // These hooks are in place before build() has made the panel and its model. Until then showing
    // does nothing and isVisible answers false.
    controller.panel = AppController::PanelHooks{
        .show = [this] { if (panel_) panel_->show(); },
        .isVisible = [this] { return panel_ && panel_->isVisible(); },
        .closeNow = [this] { if (panel_) panel_->orderOutNow(); },
        .prewarm = [this] { if (panel_) panel_->prewarm(); },
        .libraryDidChange = [this] { if (model_) model_->libraryDidChange(); },
    };
    controller.populateStatusMenu = [this](QMenu& menu) {
        if (status_) {
            status_->populate(menu);
        }
    };
    // The controller decides when the windows are made; nothing is built in this constructor.
    controller.wireWindows = [this](AppController& c) { build(c); };
    controller.notch = AppController::NotchHooks{
        .launch = [this] {
            if (notch_) {
                NotchLaunch::run(controller_.arguments(), {*notch_, controller_.defaults(), std::cout,
                                                           [] { QCoreApplication::quit(); }});
            }
        },
        .pulse = [this] { if (notch_) notch_->pulse(); },
        .libraryDidChange = [this] { if (notch_) notch_->libraryDidChange(); },
    };
    controller.wireSettings = [this](SettingsContext& context) {
        // A bare pointer that this object goes on owning. It is null if the settings are wired
        // before build() has made the AI controller.
        context.ai = ai_.get();
        // The file manager shows the folder or file selected in the folder that holds it.
        // The data folder opens itself; an exported file shows selected in its folder.
        context.revealFolder = [](const std::filesystem::path& folder) {
            DesktopFileActions::showFolders({QString::fromStdString(folder.string())});
        };
        context.revealFile = [](const std::filesystem::path& file) {
            DesktopFileActions::revealFiles({QString::fromStdString(file.string())});
        };
        context.hasNotchedScreen = [] { return NotchShelfController::hasNotchedScreen(); };
    };
}

// The controller outlives the windows: its hooks must not reach them afterwards.
AppWindows::~AppWindows() {
    // A destructor's body runs before the members are destroyed, so the hooks are already gone
    // when the panel, the shelf and the menu go.
    controller_.panel = {};
    controller_.populateStatusMenu = {};
    controller_.wireWindows = {};
    controller_.notch = {};
    controller_.wireSettings = {};
}

// Needs the library to exist, as the pointer is dereferenced at once. The order of the steps
// matters: the panel takes the model, the AI adapter takes the panel, buildNotch() wraps a
// callback set here, and the tray menu's actions use the recent pastes.
void AppWindows::build(AppController& c) {
    ClipLibrary& library = *c.library();
    model_ = std::make_unique<PanelViewModel>(library);
    panel_ = std::make_unique<PanelController>(*model_, c.preferences(), c.pasteService(), c.locker(),
                                               c.activeWindow());
    // The panel's preview, beside it; the panel keeps it.
    files_ = std::make_unique<DesktopFileActions>();
    Preferences& preferences = c.preferences();
    // The preview captures this reference. files_ is declared before panel_ and so is destroyed
    // after it.
    FileActions& files = *files_;
    panel_->setPreview(PanelPreviewBinding::make(
        *panel_, c.defaults(), files,
        [&library, &preferences, &files](const ClipHeader& clip, const PreviewScreen& screen) -> QWidget* {
            return new PreviewDocument(clip, library, &screen.locker(), screen.actions(),
                                       {.linkPreviews = preferences.linkPreviews(), .fileActions = &files});
        }));
    panel_->qrCodeImage = &qrCodeImage;
    // Ctrl+, and the palette's settings entries, on the section they name.
    panel_->openSettings = [&c](std::optional<std::string> section) { c.openSettings(std::move(section)); };
    // Snippets: the Snippets scope's rows, the editor (Ctrl+N, Ctrl+E, Save as Snippet) and Delete.
    if (SnippetController* snippets = c.snippets()) {
        // A QPointer turns null when its object is deleted, so the callbacks then give no rows or
        // do nothing instead of reaching a dead controller.
        QPointer<SnippetController> weak(snippets);
        panel_->snippetRows = [weak] { return weak ? weak->snippetRows() : std::vector<SnippetRow>{}; };
        panel_->openSnippetEditor = [weak](std::optional<Uuid> id, std::optional<std::string> body) {
            if (weak) {
                weak->open(id, std::move(body));
            }
        };
        panel_->deleteSnippet = [weak](const Uuid& id) {
            if (weak) {
                (void)weak->service().remove(id); // the rows read afterwards show what is left
            }
        };
    }
    panel_->revealFiles = [](const std::vector<std::string>& paths) {
        QStringList list;
        for (const std::string& path : paths) {
            list << QString::fromStdString(path);
        }
        DesktopFileActions::revealFiles(list);
    };

    // Our own clipboard writes are not new copies, and a copy-only application is told why.
    const auto acknowledge = [&c] {
        if (c.monitor()) {
            c.monitor()->acknowledgeCurrentContents();
        }
    };
    panel_->didWritePasteboard = acknowledge;
    // The banner and the restore decision follow the clipboard-access state, read again as the
    // panel opens.
    AccessAttention::follow(c.access(), *model_);
    // buildNotch() wraps this callback in its own, so it has to be set before that call; assigning
    // it again afterwards would drop the closing of the shelf.
    panel_->onWillShow = [&c] { c.access().refresh(); };
    panel_->onCopyOnly = [](PasteService::CopyOnlyReason reason) {
        RecentPaste::showCopyOnlyNotice(PasteService::Outcome::copiedOnly(reason));
    };

    // AI: the controller runs actions into the panel, which it holds weakly.
    ai_ = std::make_unique<AIController>(c.defaults());
    // This shared pointer keeps the adapter alive, since the controller and the cancel hook hold
    // it weakly. It is declared after panel_, so the adapter goes before the panel it refers to.
    aiPanel_ = std::make_shared<PanelAIAdapter>(*panel_);
    ai_->setPanel(aiPanel_);
    // Once the AI controller is gone, the palette gets an empty list and a run request does
    // nothing.
    QPointer<AIController> ai(ai_.get());
    panel_->aiItems = [ai](const ClipHeader& clip, const std::string& text) {
        return ai ? ai->paletteItems(clip, text) : std::vector<PaletteItem>{};
    };
    panel_->aiRun = [ai](const AIRequest& request) {
        if (ai) {
            ai->run(request);
        }
    };
    // While AI cannot run here, its entries lead to the AI settings.
    ai_->openAISettings = [this, &c] {
        if (panel_) {
            panel_->dismissImmediately();
        }
        c.openSettings(std::string("ai"));
    };
    // The adapter may be gone and its slot may be empty, so both are tested. Cancelling leaves the
    // task in the slot; this hook does not empty it.
    panel_->aiTask = [adapter = std::weak_ptr<PanelAIAdapter>(aiPanel_)] {
        if (const auto held = adapter.lock(); held && held->task) {
            held->task->cancel();
        }
    };

    // The Paste Stack from the panel's chosen clips (unlocked by the panel first).
    panel_->onStartStack = [&c, &library](const std::vector<ClipHeader>& clips) {
        // Looked up when the clips are chosen; without a stack the request is dropped.
        if (PasteStackController* stack = c.pasteStack()) {
            stack->start(PasteStackController::entries(clips, library));
        }
    };

    // Has to come after panel_, files_ and the panel's onWillShow, all of which it uses.
    buildNotch(c);

    // The tray menu and its recent pastes.
    recent_ = std::make_unique<RecentPaste>(RecentPaste::Wiring{
        .library = library,
        .pasteService = c.pasteService(),
        .activeWindow = c.activeWindow(),
        .scheduler = c.scheduler(),
        .isUnlocked = [&c] { return c.locker().isUnlocked(); },
        .unlock = [&c](std::string reason, std::function<void(bool)> done) {
            c.locker().unlock(std::move(reason), std::move(done));
        },
        .acknowledge = acknowledge,
        .notice = {},
    });
    // Apart from assets, which is a plain pointer into the library, the sources are callbacks, so
    // the menu gets the values of the moment it asks.
    StatusMenu::Sources sources;
    // The span owns nothing: it is a view of the library's own list and must not be kept across a
    // change to it.
    sources.headers = [&library]() -> std::span<const ClipHeader> { return library.headers(); };
    sources.isPaused = [&c] { return c.isPaused(); };
    sources.pauseEnds = [&c]() -> std::optional<QDateTime> {
        const auto end = c.pauseEnd();
        // The multiplication comes before the cast, so a fraction of a second is not lost: 12.5
        // seconds would give 12500 ms, not 12000. Without an end time there is no date to show.
        return end ? std::optional(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(end->unixSeconds() * 1000)))
                   : std::nullopt;
    };
    sources.unlockedUntil = [&c] { return c.locker().unlockedUntil(); };
    sources.pasteStack = [&c]() -> std::optional<StatusMenu::PasteStack> {
        const PasteStackController* stack = c.pasteStack();
        if (stack == nullptr) {
            return std::nullopt;
        }
        // The casts expect counts of zero or more; a negative one would become a huge number.
        return StatusMenu::PasteStack{static_cast<std::size_t>(stack->queue().total()),
                                      static_cast<std::size_t>(stack->queue().position()), stack->isActive()};
    };
    sources.assets = &library.assets();
    sources.accessWarning = [&c] { return AccessAttention::trayWarning(c.access()); };
    sources.shortcutText = [&c] {
        const Shortcut shortcut = c.preferences().shortcut();
        return QString::fromStdString(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers));
    };
    StatusMenu::Actions actions;
    actions.dismissCallout = [] { MenuBarCallout::dismiss(); };
    // recent_ needs no null test: it was made above and is declared before status_, so it outlives
    // the menu that calls this.
    actions.activateRecent = [this](std::int64_t id, bool copyOnly) { recent_->activate(id, copyOnly); };
    actions.openPanel = [&c] { c.openPanel(); };
    actions.openPasteboardSettings = [&c] { c.openSettings(std::string(AccessAttention::settingsSection)); };
    actions.pause = [&c](int minutes) { c.pause(minutes); };
    actions.resume = [&c] { c.resume(); };
    actions.toggleStack = [&c] {
        // The service is a callback that may be unset, and it is looked up at each use.
        if (c.services().toggleStack) {
            c.services().toggleStack();
        }
    };
    actions.relockNow = [&c] {
        c.locker().lock();
        // The menu draws on the unlock time, so it is rebuilt after the lock, not before.
        c.rebuildStatusMenu();
    };
    actions.confirmClearHistory = [&library] { confirmClearHistory(library); };
    actions.openSettings = [&c] { c.openSettings(); };
    actions.sendFeedback = [&c] { c.sendFeedback(); };
    actions.openWhatsNew = [&c] { c.openWhatsNew(); };
    status_ = std::make_unique<StatusMenu>(std::move(sources), std::move(actions));
}

// The notch shelf, after the panel whose paste, copy and drag it reuses, with its own model and a
// preview of its own below it.
void AppWindows::buildNotch(AppController& c) {
    ClipLibrary& library = *c.library();
    notchModel_ = std::make_unique<PanelViewModel>(library);
    // The shelf gets bare pointers to its model and to the panel. notch_ is the last member
    // declared, so it is destroyed before both.
    notch_ = std::make_unique<NotchShelfController>(notchModel_.get(), panel_.get(), &c.activeWindow(),
                                                    c.preferences(), c.defaults());
    NotchShelfController* notch = notch_.get();
    notch->openPanel = [&c] { c.openPanel(); };
    // Through the panel's hook, which the settings window sets.
    notch->openSettings = [this] {
        // The hook is looked up at the time of the call, so the one set last is the one that runs,
        // and an empty one is passed over.
        if (panel_ && panel_->openSettings) {
            panel_->openSettings(std::string("general"));
        }
    };
    notch->shortcutText = [&c] {
        const Shortcut shortcut = c.preferences().shortcut();
        return QString::fromStdString(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers));
    };
    // The search panel opening closes the shelf first.
    panel_->onWillShow = [notch, previous = std::move(panel_->onWillShow)] {
        notch->collapse(false);
        if (previous) {
            previous();
        }
    };
    Preferences& preferences = c.preferences();
    FileActions& files = *files_;
    PanelViewModel& model = *notchModel_;
    // A factory the shelf keeps, so all it captures by reference must live as long as the shelf.
    // The model does, as notchModel_ is declared before notch_.
    notch->makePreview = [notch, &c, &model, &library, &preferences, &files]() -> std::unique_ptr<PanelPreview> {
        // Asks for the selection when an action is used, not when the preview is made, so paste
        // and copy act on the clip selected at that moment and do nothing when there is none.
        const auto selected = [&model] { return model.selected(); };
        PreviewActions actions;
        actions.paste = [notch, selected] { if (auto clip = selected()) notch->paste(*clip, false); };
        // The flag is the only difference from the action above: true asks for plain text.
        actions.pastePlain = [notch, selected] { if (auto clip = selected()) notch->paste(*clip, true); };
        actions.copy = [notch, selected] { if (auto clip = selected()) notch->copy(*clip); };
        actions.open = [notch] { notch->openSelected(); };
        actions.reveal = [notch] { notch->revealSelected(); };
        actions.share = [notch] { notch->shareSelected(); };
        actions.previous = [notch] { notch->step(-1); };
        actions.next = [notch] { notch->step(1); };
        actions.unlock = [notch] { notch->unlock(); };
        // The same kind of document as in the panel's preview, but tied to the shelf: it follows
        // the shelf's model, sits below the shelf's rectangle, and reports its closing back to the
        // shelf.
        PreviewWindowController::Source source{
            .model = model,
            .locker = c.locker(),
            .anchor = [notch] { return notch->shelfRect().toAlignedRect(); },
            .placement = PreviewWindowController::Placement::below,
            .actions = std::move(actions),
            .didClose = [notch] { notch->previewDidClose(); },
            .defaults = c.defaults(),
            .owner = notch->shelf(),
            .content = [&library, &preferences, &files](const ClipHeader& clip, const PreviewScreen& screen) -> QWidget* {
                return new PreviewDocument(clip, library, &screen.locker(), screen.actions(),
                                           {.linkPreviews = preferences.linkPreviews(), .fileActions = &files});
            },
        };
        return std::make_unique<PreviewWindowController>(std::move(source));
    };
}

} // namespace orvel
