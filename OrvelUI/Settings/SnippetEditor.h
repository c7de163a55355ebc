#pragma once

#include <QWidget>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Text/Snippet.h"
#endif

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

// The form of one snippet: name, optional abbreviation, body, the placeholders it may use, and
// Cancel / Add Snippet (Save for a stored one). Every edit changes its own copy of the snippet;
// `done` gets that copy on confirm, nothing on cancel.
class SnippetEditor final : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 20;
    static constexpr int spacing = 12;
    static constexpr int minimumWidth = 480;
    static constexpr int minimumHeight = 380;
    static constexpr int bodyMinimumHeight = 180;
    static constexpr double bodyRadius = 6;

    using Done = std::function<void(std::optional<Snippet>)>;

    SnippetEditor(Snippet snippet, bool isNew, Done done, QWidget* parent = nullptr);

    const Snippet& snippet() const { return snippet_; }
    bool isNew() const { return isNew_; }
    // The confirm button is on: a name with something besides spaces and tabs, and any body.
    bool canConfirm() const;
    void confirm();
    void cancel();
    // A refusal of the store, under the form; the typed text stays.
    void showError(const QString& message);
    QString errorText() const;

    QLineEdit* nameField() const { return name_; }
    QLineEdit* abbreviationField() const { return abbreviation_; }
    QPlainTextEdit* bodyField() const { return body_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateState();

    Snippet snippet_;
    bool isNew_;
    Done done_;
    QLineEdit* name_;
    QLineEdit* abbreviation_;
    QPlainTextEdit* body_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

// The editor's window: titled, closable, resizable; closing it only hides it and saves nothing.
class SnippetEditorWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 520;
    static constexpr int height = 420;

    explicit SnippetEditorWindow(QWidget* parent = nullptr);

    // Replaces the form by one on this snippet (unsaved edits of the one shown are dropped) and
    // titles the window for it. The window is not shown here.
    void present(Snippet snippet, bool isNew, SnippetEditor::Done done);
    void focusFirstField();
    SnippetEditor* editor() const { return editor_; }

private:
    SnippetEditor* editor_ = nullptr;
};

} // namespace orvel
