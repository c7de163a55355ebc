#pragma once

#include "OrvelUI/Panel/SyntaxHighlighter.h"

#include <QColor>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace orvel {

class CodeTextView;

// How the preview shows a code or JSON clip: a rounded card with a header (the language chip,
// the counts line, a wrap toggle and a copy button), a hairline, and the highlighted text with
// line numbers. It shows what it is given and highlights nothing itself.
class CodePane final : public QWidget {
    Q_OBJECT
public:
    explicit CodePane(QWidget* parent = nullptr);

    // The highlighted text, its language id and the plain text the header counts and copies.
    void setInput(const SyntaxHighlighter::Highlight& highlight, const std::optional<std::string>& language,
                  const std::string& raw);

    // Puts the plain text on the clipboard as one plain string, without Tavra's marker, so the
    // history captures it like any copy, and shows "Copied" for a while.
    void copyCode();

    bool wraps() const { return wraps_; }
    void setWraps(bool wraps);
    bool copied() const { return copied_; }

    // Writes the copied text; the system clipboard unless replaced.
    std::function<void(const QString&)> writeText;
    // How long "Copied" shows after each click.
    std::chrono::milliseconds copiedDuration{1500};

    QLabel* chip() const { return chip_; }
    QLabel* counts() const { return counts_; }
    QToolButton* wrapButton() const { return wrap_; }
    QToolButton* copyButton() const { return copy_; }
    CodeTextView* textView() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyAppearance();
    void setCopied(bool copied);

    QLabel* chip_;
    QLabel* counts_;
    QToolButton* wrap_;
    QToolButton* copy_;
    QWidget* divider_;
    CodeTextView* text_;
    SyntaxHighlighter::Highlight highlight_;
    std::string raw_;
    bool wraps_ = false;
    bool copied_ = false;
};

// The card's colours, in one place so the pane follows the theme.
namespace CodePaneColors {
QColor chipText();
QColor chipFill();
QColor counts();
QColor control(bool active);
QColor copyDone();
QColor hairline();
QColor background();
} // namespace CodePaneColors

} // namespace orvel
