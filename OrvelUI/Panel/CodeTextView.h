#pragma once

#include "OrvelUI/Panel/SyntaxHighlighter.h"

#include <QPlainTextEdit>

#include <memory>
#include <vector>

namespace orvel {

class LineNumberRuler;
class CodeBlockHighlighter;

// The read-only, selectable text of the code pane with a line-number ruler at its left. Each line
// (CodeLines) is one block of the document, so the ruler numbers exactly the lines the counts
// line counts.
class CodeTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CodeTextView(QWidget* parent = nullptr);
    ~CodeTextView() override;

    // Replaces the text only when it differs from what is shown, so selection and scroll position
    // survive a re-render; sets the wrapping each time.
    void setInput(const SyntaxHighlighter::Highlight& highlight, bool wraps);

    LineNumberRuler* ruler() const { return ruler_; }
    // Recolours text and ruler for the current appearance.
    void applyAppearance();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class LineNumberRuler;
    void updateRulerWidth();

    LineNumberRuler* ruler_;
    std::unique_ptr<CodeBlockHighlighter> highlighter_;
    SyntaxHighlighter::Highlight shown_;
    bool hasContent_ = false;
};

// The numbers of the visible lines, right-aligned 10 px from the ruler's right edge, level with
// the first row of each line; wrapped rows get no number. Starts 40 px wide and only widens, one
// digit early (it measures the number 200 above the first visible one).
class LineNumberRuler final : public QWidget {
    Q_OBJECT
public:
    explicit LineNumberRuler(CodeTextView& view);

    int thickness() const { return thickness_; }
    // The number of the first line shown.
    int firstVisibleNumber() const;
    QSize sizeHint() const override { return {thickness_, 0}; }

    // Widens for the number 200 above the first visible line; true when it did.
    bool widen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CodeTextView& view_;
    int thickness_ = 40;
};

} // namespace orvel
