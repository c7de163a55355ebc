#pragma once

#include "OrvelUI/Preview/LiveTextAnalysis.h"

#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

namespace orvel {

// The picture of an image preview and, over it, the text and codes found in it: words are
// selected by dragging across them and copied with Ctrl+C or the menu; a code that holds a
// web or mail link opens it on a click.
class ImageCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit ImageCanvas(QWidget* parent = nullptr);

    void setPicture(QImage picture);
    const QImage& picture() const { return picture_; }
    void setOpacity(double opacity);

    // nullopt removes it (and any selection).
    void setAnalysis(std::optional<LiveTextAnalysis> analysis);
    const std::optional<LiveTextAnalysis>& analysis() const { return analysis_; }

    // Words in reading order and their boxes in this widget's coordinates.
    int wordCount() const { return static_cast<int>(words_.size()); }
    QRectF wordRect(int index) const;
    QRectF codeRect(int index) const;
    // Selects words first..last (reading order, both included).
    void selectWords(int first, int last);
    void clearSelection();
    // The selected words: a space between words of a line, a line break between lines.
    QString selectedText() const;
    void copySelection() const;

signals:
    void doubleClicked(QPointF position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct WordRef {
        int line;
        int word;
    };
    QRectF toWidget(const NormalizedRect& box) const;
    std::optional<int> wordAt(QPointF position) const;
    std::optional<int> codeAt(QPointF position) const;

    QImage picture_;
    double opacity_ = 1;
    std::optional<LiveTextAnalysis> analysis_;
    std::vector<WordRef> words_;
    std::optional<int> anchor_;
    std::optional<int> focus_;
    std::optional<int> pressedCode_;
};

} // namespace orvel
