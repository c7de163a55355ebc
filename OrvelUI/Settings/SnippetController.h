#pragma once

#include <QObject>
#include <QPointer>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Text/Snippet.h"
#include "OrvelStore/StoreError.h"
#include "OrvelServices/PanelModel/SnippetRow.h"
#endif

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

class SnippetEditorWindow;
class SnippetService;

// The one owner of the snippet editor window and the source of the panel's snippet rows. The
// window is made on the first open() and kept, hidden, after it closes. Main thread only.
class SnippetController final : public QObject {
    Q_OBJECT

public:
    // Characters of a new snippet's name taken from its body's first line.
    static constexpr std::size_t nameLength = 40;

    // The service must outlive the controller.
    explicit SnippetController(SnippetService& snippets, const Clock& clock = Clock::system(),
                               QObject* parent = nullptr);
    ~SnippetController() override;

    SnippetService& service() const { return snippets_; }

    // The stored snippets in name order, for the panel's Snippets scope; none when the store
    // cannot be read.
    std::vector<SnippetRow> snippetRows() const;

    // Opens the editor on the stored snippet with that id; with no id, or one no longer stored,
    // on a new snippet (named after the body's first line when a body is given).
    void open(std::optional<Uuid> snippetID, std::optional<std::string> body);

    // Saves what the editor confirmed, stamped as changed now. False, with the editor left open
    // on the typed text and the store's error shown, when the store refuses it.
    bool save(Snippet snippet);

    // A new snippet, made now: a fresh id, a name from the body's first line.
    static Snippet newSnippet(const std::optional<std::string>& body, Date now);

    // None before the first open().
    SnippetEditorWindow* window() const;

    // Called after each save from the editor; the Snippets pane reloads its list with it.
    std::function<void()> onChange;

private:
    SnippetService& snippets_;
    const Clock& clock_;
    QPointer<SnippetEditorWindow> window_;
};

} // namespace orvel
