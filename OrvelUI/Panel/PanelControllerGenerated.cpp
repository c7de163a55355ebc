// The panel controller's actions that make something from a clip: a text on the clipboard, a
// redacted copy of an image, a QR code; and the paste of generated text.
#include "OrvelUI/Panel/PanelController.h"

#include "OrvelCapture/PasteboardAccess.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelUI/Panel/ActionsCatalogue.h"
#include "OrvelUI/Panel/PanelContextActions.h"
#include "OrvelUI/Panel/QRCodeAlert.h"
#include "OrvelUI/Shared/ThemedAlert.h"
#include "OrvelUI/Shared/Tr.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace orvel {
namespace {

// Wraps the text's bytes in one clipboard item under the plain string type, the form that both
// copyText and pasteText hand to the paste service. The bytes go in as they stand, so line breaks
// are kept.
ClipItem oneTextItem(const std::string& text) {
    return ClipItem{{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}};
}

// A Markdown link label: brackets and backslashes would end or break the label.
std::string escapedLabel(std::string_view label) {
    std::string escaped;
    escaped.reserve(label.size());
    for (const char c : label) {
        // The backslash goes in ahead of the character it protects, so a label such as a[1] comes
        // out as a\[1\].
        if (c == '[' || c == ']' || c == '\\') {
            escaped.push_back('\\');
        }
        escaped.push_back(c);
    }
    return escaped;
}

} // namespace

// ---- Texts on the clipboard ----

void PanelController::copyText(const std::string& text, const std::string& toast) {
    // Unlike pasteText, this passes no target application: the text goes on the clipboard, and the
    // panel is not dismissed here.
    pasteService_.paste({oneTextItem(text)}, PasteboardWriter::Mode::original, std::nullopt, true);
    if (didWritePasteboard) {
        didWritePasteboard();
    }
    // The palette that started the copy closes before the toast appears, and the search field
    // takes the focus last, so typing continues in the search.
    model_.closeOverlay();
    model_.showToast(toast);
    focusSearchField();
}

// Copies the text that the library holds as recognized for this clip. If there is none, or it is
// empty, the method ends without a toast and leaves both the clipboard and the overlay as they
// were.
void PanelController::copyRecognizedText(const ClipHeader& clip) {
    const std::optional<std::string> text = model_.library().recognizedText(clip.id);
    if (!text || text->empty()) {
        return;
    }
    // Counts the non-empty lines for the toast; the copied text keeps its blank ones. For "a\n\nb"
    // the ends found are 1, 2 and 4 with starts 0, 2 and 3, so two lines count. A search that
    // finds no further line break is clamped to the text's size, which makes the next start pass
    // the end and stops the loop.
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start <= text->size()) {
        const std::size_t end = std::min(text->find('\n', start), text->size());
        if (end > start) {
            ++lines;
        }
        start = end + 1;
    }
    // The count is passed as Qt's plural number, so a translation can choose between its singular
    // and plural forms.
    copyText(*text, ui::Tr::tr("Copied %n line(s) of text", nullptr, static_cast<int>(lines)).toStdString());
}

// Labels the link with the page title if there is a non-empty one, else with the host, else with
// the whole address. The label alone is escaped: the title Docs [v2] gives [Docs \[v2\]] followed
// by the address in round brackets.
std::string PanelController::markdownLink(const ClipHeader& clip, const Url& url) {
    std::string label;
    if (const auto& title = clip.metadata.linkTitle; title && !title->empty()) {
        label = *title;
    } else if (const std::optional<std::string> host = url.host()) {
        label = *host;
    } else {
        label = url.absoluteString();
    }
    return "[" + escapedLabel(label) + "](" + url.absoluteString() + ")";
}

void PanelController::copyMarkdownLink(const ClipHeader& clip, const Url& url) {
    copyText(markdownLink(clip, url), ui::Tr::tr("Copied Markdown link").toStdString());
}

void PanelController::copySourceLink(const ClipHeader& clip) {
    // A clip without a recorded source address is left alone, with no toast and no change to the
    // overlay.
    if (const auto& url = clip.source.url) {
        copyText(url->absoluteString(), ui::Tr::tr("Copied source link").toStdString());
    }
}

// ---- Redaction ----

void PanelController::redact(const ClipHeader& clip) {
    // Closing comes before the search for an image, so the overlay goes away even when the clip
    // turns out to have none and the method returns early.
    model_.closeOverlay();
    std::optional<Url> image;
    // The stored preview asset is preferred. The clip's first file path is the fallback, also used
    // when the clip names an asset for which the library gives no path.
    if (const auto& asset = clip.previewAsset) {
        if (const std::optional<std::filesystem::path> file = model_.library().assets().path(*asset)) {
            image = Url::fileUrl(file->string());
        }
    }
    if (!image) {
        if (const auto& path = clip.metadata.firstFilePath) {
            image = Url::fileUrl(*path);
        }
    }
    if (!image) {
        return;
    }
    // Taken by value because the worker and its reply run after this method may have returned,
    // when the clip reference can no longer be relied on.
    const bool screenshot = clip.kind == ClipKind::screenshot;
    // A redactImage hook, if set, takes the place of the built-in redactor. The choice is made
    // here and moved into the task, so the pool thread need not read the controller's members.
    auto redactor = redactImage ? redactImage : [](const Url& url) { return Redactor::redact(url); };
    // Text recognition takes a good part of a second: the panel stays responsive meanwhile.
    QThreadPool::globalInstance()->start([reply = MainThreadReply(this), redactor = std::move(redactor),
                                          image = *image, screenshot] {
        // This runs on a pool thread and uses just what the task captured. The model is touched in
        // the posted reply, which receives the controller as its argument; keep model calls out of
        // this part.
        std::optional<Redactor::Result> result = redactor(image);
        reply.post([result = std::move(result), screenshot](PanelController& controller) mutable {
            PanelViewModel& model = controller.model_;
            // No result means there was nothing to redact, so the user gets a toast and the
            // library gets no new clip.
            if (!result) {
                model.showToast(ui::Tr::tr("Nothing sensitive found").toStdString());
                return;
            }
            // The redacted image enters the library as a separate clip through ingest, with this
            // application as its source, and the clip it was made from is not modified here. The
            // screenshot flag is carried over so that the copy of a screenshot is marked as one
            // too.
            ClipDraft draft;
            // Just the PNG bytes are moved out, which is why the reply is mutable. Width, height
            // and count are still read from the same result below.
            draft.items.push_back({{{std::string(PasteboardTypes::png), std::move(result->png)}}});
            draft.source.bundleID = std::string(PanelContextActions::ownBundleID);
            draft.source.appName = "Tavra";
            draft.capturedAt = Date::now();
            draft.isScreenshot = screenshot;
            draft.hints.pixelWidth = result->width;
            draft.hints.pixelHeight = result->height;
            model.library().ingest(std::move(draft));
            model.showToast(
                ui::Tr::tr("Redacted %n item(s) into a new item", nullptr, static_cast<int>(result->count))
                    .toStdString());
        });
    });
}

// ---- QR code ----

void PanelController::showQRCode(const ClipHeader& clip) {
    std::string text;
    // For a link clip the title is parsed, and the normalized address is encoded if that succeeds;
    // otherwise the title is encoded as it stands.
    if (clip.kind == ClipKind::link) {
        const std::optional<Url> link = TextDetector::link(clip.title);
        text = link ? link->absoluteString() : clip.title;
    } else {
        std::optional<std::string> plain;
        // The first item that yields plain text wins, and later items are not appended. The title
        // stands in when no item has any.
        for (const ClipItem& item : model_.library().items(clip.id)) {
            if ((plain = ClipLibrary::plainText(item))) {
                break;
            }
        }
        text = plain ? *plain : clip.title;
    }
    if (!qrCodeImage) {
        return;
    }
    const QString encoded = QString::fromStdString(text);
    // The image is made before anything closes, so a missing generator or a text that cannot be
    // encoded leaves the panel and its overlay open.
    const std::optional<QImage> image = qrCodeImage(encoded, 260);
    if (!image) {
        return;
    }
    model_.closeOverlay();
    // The caption is cut to 120 characters while the code itself holds the full text: a
    // 500-character note is encoded whole but shown shortened.
    const QString detail = QString::fromStdString(std::string(Text::prefixCharacters(text, 120)));
    dismissImmediately();
    const auto alert = qrCodeAlert(detail, *image);
    // When set, runQRAlert receives the message, caption and image, and the alert's own ask is not
    // called.
    if (runQRAlert) {
        runQRAlert(alert->message(), detail, *image);
    } else {
        alert->ask();
    }
}

// ---- Generated text ----

int PanelController::caretMovesAfter(std::string_view text, std::optional<std::int64_t> cursorOffset) {
    // Turns a wanted caret position into the number of Left presses needed from the end of the
    // pasted text. A missing or negative offset means the caret stays at the end.
    if (!cursorOffset || *cursorOffset < 0) {
        return 0;
    }
    // One Left press crosses one user-perceived character, whatever its UTF-16 length.
    const std::optional<std::size_t> at = Text::byteOffset(text, static_cast<std::size_t>(*cursorOffset));
    if (!at) {
        return 0;
    }
    // Counts what lies after the caret: for "f(x)" with offset 2 the rest is "x)", which gives two
    // moves. An offset equal to the length leaves an empty rest and gives none.
    return static_cast<int>(Text::characterCount(text.substr(*at)));
}

void PanelController::pasteText(const std::string& text, int caretMoves) {
    // Copied before the panel is dismissed, so the delayed paste keeps its target whatever happens
    // to previousApp_ in the meantime.
    std::optional<RunningApplication> target = previousApp_;
    // As for clips: the clipboard is read for the restore only when that asks nobody.
    std::vector<ClipItem> saved;
    if (preferences_.restorePreviousClipboard() && permitsQuietRead(model_.pasteboardAccess())) {
        // The snapshot must be taken before the paste below replaces the clipboard. An empty list
        // later means that nothing is to be restored.
        saved = pasteService_.snapshot();
    }
    dismissImmediately();
    // The paste waits for pasteDelay after the dismissal. With this object as the timer's context,
    // Qt drops the call if the controller is destroyed first. The captures are owned copies, and
    // since the timer fires once, the saved items can be moved out.
    QTimer::singleShot(pasteDelay, Qt::PreciseTimer, this,
                       [this, text, caretMoves, target = std::move(target), saved = std::move(saved)]() mutable {
                           const PasteService::Outcome outcome = pasteService_.paste(
                               {oneTextItem(text)}, PasteboardWriter::Mode::original, target, false);
                           if (didWritePasteboard) {
                               didWritePasteboard();
                           }
                           // If the text was merely copied, the method reports the reason and
                           // stops before the restore. Restoring here would take away the text
                           // that the user now has to paste by hand.
                           if (!outcome.isPasted()) {
                               if (onCopyOnly) {
                                   onCopyOnly(*outcome.copyOnlyReason);
                               }
                               return;
                           }
                           if (caretMoves > 0) {
                               // Through the paste service, which outlives the panel.
                               QTimer::singleShot(caretDelay, Qt::PreciseTimer, this, [this, caretMoves] {
                                   pasteService_.moveCaretLeft(caretMoves);
                               });
                           }
                           if (!saved.empty()) {
                               // The restore may report back after the controller is gone, so its
                               // callback holds a weak pointer. The hook runs again because a
                               // completed restore is a second clipboard write.
                               const QPointer<PanelController> weak(this);
                               pasteService_.restore(std::move(saved), textRestoreDelay, [weak](bool restored) {
                                   if (restored && weak && weak->didWritePasteboard) {
                                       weak->didWritePasteboard();
                                   }
                               });
                           }
                       });
}

// ---- The palettes ----

void PanelController::openActions() {
    const std::optional<ClipHeader> clip = model_.selected();
    if (!clip) {
        return;
    }
    const QPointer<PanelController> weak(this);
    // Each entry holds the controller weakly and does nothing once it is gone.
    const auto guarded = [weak](auto body) {
        // Puts the controller in front of the entry's own arguments, so each body below takes it
        // as its first parameter and captures no raw pointer.
        return [weak, body](auto&&... arguments) {
            if (weak) {
                body(*weak, std::forward<decltype(arguments)>(arguments)...);
            }
        };
    };
    // Owned copy for the Markdown entry, whose callback is given just the address and so has to
    // bring its clip along.
    const ClipHeader chosen = *clip;
    ActionsCatalogue::Operations operations;
    // Some entries act on the clip passed to them, others on whatever is selected when they run.
    // Keep that difference in mind when changing how the selection moves while the palette is
    // open.
    operations.paste = guarded([](PanelController& self, const ClipHeader& c, bool plain) {
        self.commit({c}, plain, std::nullopt, std::nullopt);
    });
    operations.copy = guarded([](PanelController& self, const ClipHeader& c) {
        self.model_.closeOverlay();
        self.copy(c, true);
    });
    operations.preview = guarded([](PanelController& self) {
        self.model_.closeOverlay();
        self.focusSearchField();
        self.togglePreview();
    });
    operations.copyText = guarded([](PanelController& self, const std::string& value) {
        self.copyText(value, ui::Tr::tr("Copied %1").arg(QString::fromStdString(value)).toStdString());
    });
    // The overlay has to close before the next palette opens: transform and openAI show theirs in
    // the same place, and closing afterwards would remove it.
    operations.transform = guarded([](PanelController& self) {
        self.model_.closeOverlay();
        self.transform();
    });
    operations.openAI = guarded([](PanelController& self) {
        self.model_.closeOverlay();
        self.openAI();
    });
    operations.copyRecognizedText = guarded([](PanelController& self, const ClipHeader& c) { self.copyRecognizedText(c); });
    operations.redact = guarded([](PanelController& self, const ClipHeader& c) { self.redact(c); });
    // Without a handler for stacks the operation stays empty, in contrast to the others, which are
    // set unconditionally.
    if (onStartStack) {
        operations.startStack = guarded([](PanelController& self) {
            self.model_.closeOverlay();
            self.contextActions().startStack(self.model_.selectedClips());
        });
    }
    operations.togglePin = guarded([](PanelController& self) {
        self.model_.closeOverlay();
        self.model_.togglePinSelected();
    });
    operations.toggleProtect = guarded([](PanelController& self) {
        self.model_.closeOverlay();
        self.contextActions().toggleProtect();
    });
    operations.toggleLock = guarded([](PanelController& self) {
        self.model_.closeOverlay();
        self.contextActions().toggleLock();
    });
    operations.addToCollection = guarded([](PanelController& self) { self.contextActions().addToCollection(); });
    operations.saveAsSnippet = guarded([](PanelController& self) { self.contextActions().saveAsSnippet(); });
    operations.open = guarded([](PanelController& self) { self.open(); });
    operations.revealInFolder = guarded([](PanelController& self) { self.contextActions().revealInFolder(); });
    operations.copyMarkdownLink = guarded([chosen](PanelController& self, const std::string& link) {
        if (const std::optional<Url> url = Url::parse(link)) {
            self.copyMarkdownLink(chosen, *url);
        }
    });
    operations.copySourceLink = guarded([](PanelController& self, const ClipHeader& c) { self.copySourceLink(c); });
    operations.showQRCode = guarded([](PanelController& self, const ClipHeader& c) { self.showQRCode(c); });
    operations.sendByEmail = guarded([](PanelController& self, const ClipHeader& c) { self.share(c); });
    operations.deleteSelection = guarded([](PanelController& self) {
        self.model_.closeOverlay();
        self.deleteSelection();
    });
    model_.showPalette(ActionsCatalogue::actionsTitle(chosen),
                       ActionsCatalogue::actions(chosen, model_.selectedIDs().size(), operations));
    focusSearchField();
}

void PanelController::openAI() {
    const std::optional<ClipHeader> clip = model_.selected();
    // Locked clips are refused before their text is fetched. The palette also needs the aiItems
    // hook, which supplies its entries.
    if (!clip || clip->isLocked || !aiItems) {
        return;
    }
    const std::optional<std::string> text = clipText(*clip);
    if (!text) {
        return;
    }
    model_.showPalette(ActionsCatalogue::aiTitle().toStdString(), aiItems(*clip, *text));
    focusSearchField();
}

void PanelController::transform() {
    const std::optional<ClipHeader> clip = model_.selected();
    if (!clip || clip->isLocked) {
        return;
    }
    const std::optional<std::string> text = clipText(*clip);
    if (!text) {
        return;
    }
    const QPointer<PanelController> weak(this);
    // The chosen transform's result is pasted as generated text with zero caret moves, so the
    // caret stays at its end. The callback can run long after this method returns, hence the weak
    // pointer.
    model_.showPalette(ActionsCatalogue::transformTitle().toStdString(),
                       ActionsCatalogue::transforms(*text, [weak](const std::string& result) {
                           if (weak) {
                               weak->model_.closeOverlay();
                               weak->pasteText(result, 0);
                           }
                       }));
    focusSearchField();
}

} // namespace orvel
