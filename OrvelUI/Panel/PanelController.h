#pragma once

#include <QImage>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelAI/Vocabulary/AIRequest.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Windows/RunningApplication.h"
#include "OrvelServices/PanelModel/AIResultState.h"
#include "OrvelServices/PanelModel/PaletteItem.h"
#include "OrvelUI/Panel/PanelActions.h"
#include "OrvelUI/Panel/PanelPreview.h"
#include "OrvelServices/PanelModel/SnippetRow.h"
#include "OrvelServices/Secrets/Redactor.h"
#endif

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;
class QScrollArea;
class QAbstractScrollArea;
class QTimer;
class QWidget;

namespace orvel {

class ActiveWindow;
class LockService;
class OrvelPanel;
class PanelContextActions;
class PanelViewModel;
struct PanelKey;
class Preferences;
class Url;

// The search panel's one long-lived controller: owns the panel window and its content, opens it
// on the pointer's screen, measures each opening, closes it (faded or at once, and when another
// application takes the keyboard), and binds the views' actions. The application controller
// makes exactly one at launch, prewarms it, and calls show() or toggle() when the user asks for
// the panel. Main thread only; every deferred step holds the controller weakly.
class PanelController final : public QObject {
    Q_OBJECT
public:
    // How long an animated close lets the content play its exit before the panel goes.
    static constexpr std::chrono::milliseconds closeDelay{130};
    // How long a lost keyboard may go nowhere before the panel takes it for a click elsewhere.
    static constexpr std::chrono::milliseconds refocusGrace{100};

    // Everything must outlive the controller. `activeWindow` tells which application had the
    // keyboard before the panel (the one a paste goes back to).
    PanelController(PanelViewModel& model, Preferences& preferences, PasteService& pasteService,
                    LockService& locker, ActiveWindow& activeWindow, QObject* parent = nullptr);
    ~PanelController() override;

    // ---- Opening and closing ----

    // Opens the panel on the pointer's screen with the keyboard in its search field. An opening
    // while an animated close is pending cancels that close.
    void show();
    // The global shortcut: a visible panel goes at once, a hidden one opens.
    void toggle();
    // Renders the panel once, invisibly, so the first opening builds nothing.
    void prewarm();
    // Closes a visible panel: at once, or after the content's exit (closeDelay) unless the user
    // asks for reduced motion.
    void close(bool animated);
    // Removes the panel at once: cancels a pending close, clears overlay and palette.
    void orderOutNow();
    // What the hand-offs to another window use: preview hidden, keys released, panel gone.
    // Leaves a hidden panel alone.
    void dismissImmediately();
    bool isVisible() const;

    // ---- Placement and measurement ----

    // Places the panel on its screen; true when the screen differs from the previous placement's.
    bool placePanel();
    // One turn after show(): presents the content and ends the open measurement.
    void finishOpen(bool screenChanged);
    // Every measured opening in milliseconds, oldest first.
    const std::vector<double>& openDurations() const { return openDurations_; }
    // From show() to the first paint of the panel's content, one per opening that painted.
    const std::vector<double>& firstPaintDurations() const { return firstPaintDurations_; }

    // ---- Content ----

    // Opens the preview of the selected clip, or closes it when it is up; nothing without a
    // selected clip.
    void togglePreview();
    // The preview window, handed in by the program once both exist (the preview's library sits
    // above this one). The panel keeps it: its focus counts as the panel's, its keys are the
    // panel's, its resizes are remembered, and it goes with the panel.
    void setPreview(std::unique_ptr<PanelPreview> preview);
    PanelPreview* preview() const { return preview_.get(); }
    // After the preview window went: the keyboard back into the search field of a visible panel.
    void previewDidClose();
    void presentAIResult(AIResultState state);
    // The scroll area whose content is tallest in `view`'s tree (the result list); none when the
    // tree has no scroll area with content.
    static QAbstractScrollArea* scrollViews(QWidget* view);
    // Shows the panel when hidden, then writes its content as PNG at `scale` (none: the
    // screen's). Only a failed file write is an error.
    std::expected<void, std::string> writeSnapshot(const std::filesystem::path& file,
                                                   std::optional<double> scale = std::nullopt);
    // Writes `view` as it looks now as a PNG of its size times `scale`; without a scale, the
    // scale of the screen of a shown window, else 2. Only a failed file write is an error.
    static std::expected<void, std::string> renderPNG(QWidget& view, const std::filesystem::path& file,
                                                      std::optional<double> scale = std::nullopt);

    // ---- Keys ----

    void installKeyMonitor();
    void removeKeyMonitor();
    bool hasKeyMonitor() const { return keyMonitor_ != nullptr; }
    // Every key of the panel (and its preview) passes here before the search field sees it:
    // true when a command used it, false when it belongs to the field.
    bool panelKeyDown(const QKeyEvent& event);
    // The palette's keys while it is open; true when the key was used.
    bool paletteKeyDown(const QKeyEvent& event);
    // Moves the selected clips to the trash; nothing without a selection.
    void deleteSelection();

    // ---- What the views' actions reach ----

    PanelActions actions();
    // The hand-offs. Pastes the clips into the previous application (one clip: its items; a
    // plain paste: its text).
    void commit(const std::vector<ClipHeader>& clips, bool plain, std::optional<PasteService::SeparatorKey> separator,
                std::optional<RunningApplication> target);
    void copy(const ClipHeader& clip, bool toast);
    void pasteSnippet(const SnippetRow& row);
    void open();
    // Opens the clip's file, link, a new e-mail or the page it came from (only web, mail and file
    // addresses); false when it has none of them.
    bool openClip(const ClipHeader& clip);
    // Without an e-mail program (no xdg-email, or it finds no composer) the toast says so.
    static constexpr std::string_view noMailProgramMessage =
        QT_TRANSLATE_NOOP("OrvelUI", "No e-mail program is set up");
    static constexpr double noMailProgramSeconds = 2.5;
    void share(const ClipHeader& clip);
    std::unique_ptr<QMimeData> dragProvider(const ClipHeader& clip);
    void openActions();
    void aiPaste();
    void aiCopy();
    void openAI();
    void transform();

    // ---- Hand-off timing ----

    // The paste follows the panel's going by this much; a clip's restore follows the paste by
    // restoreDelay, generated text's by textRestoreDelay; the caret moves caretDelay after a
    // generated text's paste.
    static constexpr std::chrono::milliseconds pasteDelay{30};
    static constexpr std::chrono::milliseconds restoreDelay{600};
    static constexpr std::chrono::milliseconds textRestoreDelay{800};
    static constexpr std::chrono::milliseconds caretDelay{150};
    // The clip's text: the first plain text among its items, else its preview text.
    std::optional<std::string> clipText(const ClipHeader& clip) const;

    // ---- What the palette makes of a clip, and generated text ----

    // Puts the text on the clipboard and confirms with the toast; the panel stays open.
    void copyText(const std::string& text, const std::string& toast);
    void copyRecognizedText(const ClipHeader& clip);
    void copyMarkdownLink(const ClipHeader& clip, const Url& url);
    void copySourceLink(const ClipHeader& clip);
    // Covers what is sensitive in an image clip, off the main thread, into a new clip.
    void redact(const ClipHeader& clip);
    void showQRCode(const ClipHeader& clip);
    // Pastes the text into the previous application, then presses Left `caretMoves` times.
    void pasteText(const std::string& text, int caretMoves);
    // "[label](url)", the label's brackets and backslashes escaped.
    static std::string markdownLink(const ClipHeader& clip, const Url& url);
    // Left presses from the caret's UTF-16 offset to the end: one per user-perceived character.
    static int caretMovesAfter(std::string_view text, std::optional<std::int64_t> cursorOffset);
    // The arguments of the e-mail composer for a clip: its file, link, picture or text; none
    // when it has nothing to send.
    std::optional<QStringList> emailArguments(const ClipHeader& clip) const;

    // ---- State others read and write ----

    PanelViewModel& model() const { return model_; }
    LockService& locker() const { return locker_; }
    OrvelPanel& panel() const { return *panel_; }
    QLineEdit* searchField() const { return searchField_; }
    const std::optional<RunningApplication>& previousApp() const { return previousApp_; }
    void setPreviousApp(std::optional<RunningApplication> app) { previousApp_ = std::move(app); }
    bool isPrewarmed() const { return isPrewarmed_; }
    bool hasPendingClose() const;
    const std::optional<std::uint32_t>& lastScreenID() const { return lastScreenID_; }

    // While true, losing the keyboard does not close the panel (a password prompt, a dialog).
    bool holdOpen = false;
    // Developer modes: losing the keyboard never closes the panel.
    bool keepOpen = false;

    // Assigned by the application controller; each holds that controller weakly.
    std::function<void()> didWritePasteboard;
    std::function<void(PasteService::CopyOnlyReason)> onCopyOnly;
    std::function<void(const std::vector<ClipHeader>&)> onStartStack;
    std::function<void()> onWillShow;
    std::function<void(std::optional<std::string>)> openSettings;
    std::function<std::vector<PaletteItem>(const ClipHeader&, const std::string&)> aiItems;
    std::function<void(const AIRequest&)> aiRun;
    // Cancels the running AI task; set by the AI controller while one runs.
    std::function<void()> aiTask;
    // The snippet rows of the Snippets scope, read at each opening.
    std::function<std::vector<SnippetRow>()> snippetRows;
    // The snippet editor on a stored snippet (its id), else on a new one (with a body when one is
    // given). Deleting a snippet from the store.
    std::function<void(std::optional<Uuid>, std::optional<std::string> body)> openSnippetEditor;
    std::function<void(const Uuid&)> deleteSnippet;
    // Shows files in the file manager.
    std::function<void(const std::vector<std::string>&)> revealFiles;

    // The desktop at the hand-offs, replaceable in tests. Opening a URL (QDesktopServices);
    // starting the e-mail composer with arguments (xdg-email, never through a shell; false when
    // it did not start); the QR
    // code picture (the preview library's qrCodeImage, handed in by the program); the QR
    // alert (a modal message box); the redaction of an image file (runs off the main thread).
    std::function<bool(const QUrl&)> openURL;
    std::function<bool(const QStringList&)> startEmail;
    std::function<std::optional<QImage>(const QString& text, double side)> qrCodeImage;
    std::function<void(const QString& message, const QString& detail, const QImage& code)> runQRAlert;
    std::function<std::optional<Redactor::Result>(const Url&)> redactImage;

private:
    class KeyMonitor;
    class PaintProbe;

    void buildContent();
    // The settings and snippets an opening shows, then the model's fresh start.
    void prepareModel();
    void panelResignedKey();
    void previewResignedKey();
    // The end of both resign rules: closes the panel unless one of its windows has the keyboard
    // (or a newer opening came).
    void closeUnlessRefocused(std::uint64_t generation, bool mayWait);
    bool ownsWindow(const QWidget* window) const;
    void readPreviousApp();
    void applyScreenSharing();
    void forceRedraw();
    void warmBackingStore();
    void endOpenMeasurement();
    void contentPainted();
    void runAI(const ClipHeader& clip, AIAction action, std::optional<AITone> tone,
               std::optional<std::string> targetLanguage);
    void selectOnly(std::int64_t id);
    void focusSearchField();
    // Asks for the owner's password with `reason`, holding the panel open meanwhile; `retry`
    // runs only after a successful unlock. The panel gets the keyboard back either way.
    void unlockAndRetry(std::string reason, std::function<void()> retry);
    void pasteLists(std::vector<std::vector<ClipItem>> lists, std::vector<std::string> texts, bool allTextual,
                    bool plain, std::optional<PasteService::SeparatorKey> separator,
                    std::optional<RunningApplication> target, std::vector<std::int64_t> ids,
                    std::vector<ClipItem> saved);
    std::optional<bool> snippetKeyDown(const PanelKey& key);
    bool aiResultKeyDown(const PanelKey& key);
    bool commandKeyDown(const PanelKey& key);
    void escapeChain();
    bool caretAtEdge(bool right) const;
    // The preview while the panel has one: hides it at once when shown; false when it was not.
    bool hidePreviewIfShown(bool animated);
    PanelContextActions& contextActions();
    static std::uint64_t uptimeNanoseconds();

    PanelViewModel& model_;
    Preferences& preferences_;
    PasteService& pasteService_;
    LockService& locker_;
    ActiveWindow& activeWindow_;
    std::unique_ptr<OrvelPanel> panel_;
    // Declared after the panel: the preview, transient for it, goes first.
    std::unique_ptr<PanelPreview> preview_;
    QPointer<QLineEdit> searchField_;
    std::unique_ptr<KeyMonitor> keyMonitor_;
    PanelContextActions* contextActions_ = nullptr;
    std::optional<RunningApplication> previousApp_;
    std::uint64_t openStartedAt_ = 0;
    bool openRunning_ = false;
    bool awaitingFirstPaint_ = false;
    std::vector<double> openDurations_;
    std::vector<double> firstPaintDurations_;
    bool isPrewarmed_ = false;
    QTimer* closingWork_ = nullptr;
    std::optional<std::uint32_t> lastScreenID_;
    bool screenSharingNoted_ = false;
    // Counts show() calls: a lost keyboard that an opening has overtaken closes nothing.
    std::uint64_t showGeneration_ = 0;
    // Whether the panel held the keyboard since the last show(): until it has, a lost keyboard
    // is the previous showing's (hiding takes it too, and its news can arrive after a reopening).
    bool activeSinceShow_ = false;
};

} // namespace orvel
