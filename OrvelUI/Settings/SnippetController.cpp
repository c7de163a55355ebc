/*
 * Feeds the editor window with snippets and stores what it confirms. open takes a stored snippet
 * or makes a new one and gives the window a callback; on confirm the callback runs save, and the
 * window closes once the store has accepted the snippet, or straight away on cancel.
 */
#include "OrvelUI/Settings/SnippetController.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelServices/Snippets/SnippetService.h"
#include "OrvelUI/Settings/SnippetEditor.h"
#include "OrvelUI/Shared/PointerScreen.h"
#include "OrvelUI/Shared/Tr.h"

#include <QString>

namespace orvel {

SnippetController::SnippetController(SnippetService& snippets, const Clock& clock, QObject* parent)
    : QObject(parent), snippets_(snippets), clock_(clock) {}

SnippetController::~SnippetController() {
    // The window is made without a parent, so no parent deletes it. Deleting null does nothing
    // when it was never opened.
    delete window_.data();
}

SnippetEditorWindow* SnippetController::window() const {
    return window_.data();
}

std::vector<SnippetRow> SnippetController::snippetRows() const {
    std::vector<SnippetRow> rows;
    if (auto snippets = snippets_.snippets()) {
        rows.reserve(snippets->size());
        for (Snippet& snippet : *snippets) {
            rows.push_back({snippet.id, std::move(snippet.name), std::move(snippet.body),
                            std::move(snippet.abbreviation)});
        }
    }
    return rows;
}

Snippet SnippetController::newSnippet(const std::optional<std::string>& body, Date now) {
    std::string name;
    if (body) {
        // A first line of 60 characters gives a name of its first 40. Without a body the name
        // stays empty.
        name = std::string(Text::prefixCharacters(Classifier::firstLine(*body), nameLength));
    }
    return Snippet(Uuid::random(), std::move(name), body.value_or(std::string()), std::nullopt, now);
}

void SnippetController::open(std::optional<Uuid> snippetID, std::optional<std::string> body) {
    std::optional<Snippet> stored = snippetID ? snippets_.snippet(*snippetID) : std::nullopt;
    const bool isNew = !stored;
    Snippet snippet = stored ? std::move(*stored) : newSnippet(body, clock_.now());

    if (!window_) {
        window_ = new SnippetEditorWindow;
    }
    // The editor keeps the callback, so it checks through a QPointer that the controller still
    // exists before using it.
    QPointer<SnippetController> self(this);
    window_->present(std::move(snippet), isNew, [self](std::optional<Snippet> done) {
        if (!self) {
            return;
        }
        // An empty done means cancel: it skips the save and goes on to close the window.
        if (done && !self->save(std::move(*done))) {
            return; // the editor stays open on what was typed, with the error
        }
        if (self->window_) {
            self->window_->close();
        }
    });
    PointerScreen::showOnPointerScreen(*window_);
    window_->focusFirstField();
}

bool SnippetController::save(Snippet snippet) {
    snippet.updatedAt = clock_.now();
    if (auto saved = snippets_.save(snippet); !saved) {
        // save is public and can run with no window or form, in which case the failure is told by
        // the return value alone.
        if (window_ && window_->editor() != nullptr) {
            window_->editor()->showError(ui::Tr::tr("Couldn\u2019t save the snippet: %1")
                                             .arg(QString::fromStdString(saved.error().description())));
        }
        return false;
    }
    if (onChange) {
        onChange();
    }
    return true;
}

} // namespace orvel
