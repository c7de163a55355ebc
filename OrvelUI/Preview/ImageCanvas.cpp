/*
 * Draws a picture stretched over the whole widget and, on top of it, the codes and the selected
 * words of a text analysis. The words of all lines are flattened into words_, and a selection is a
 * pair of indices into that list, anchor_ and focus_, in either order. Mouse, keyboard and menu
 * all change or read this pair, and painting and copying derive their range from it. Indices are
 * valid only for the current analysis, so setting another one clears them.
 */
#include "OrvelUI/Preview/ImageCanvas.h"

#include "OrvelUI/Shared/LinkOpener.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvel {

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent) {
    setAccessibleName(ui::Tr::tr("Image"));
    // Move events must arrive without a pressed button too, for the cursor shape to follow what is
    // under it.
    setMouseTracking(true);
    // A click gives the canvas the focus it needs to receive the copy and select-all keys.
    setFocusPolicy(Qt::ClickFocus);
}

// The analysis is kept: its boxes are relative to the picture's size, so they still fit the same
// picture at another resolution.
void ImageCanvas::setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void ImageCanvas::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void ImageCanvas::setAnalysis(std::optional<LiveTextAnalysis> analysis) {
    analysis_ = std::move(analysis);
    // Everything that indexes into the old analysis goes with it, including a code pressed but not
    // yet released.
    words_.clear();
    anchor_.reset();
    focus_.reset();
    pressedCode_.reset();
    if (analysis_) {
        for (int l = 0; l < static_cast<int>(analysis_->lines.size()); ++l) {
            for (int w = 0; w < static_cast<int>(analysis_->lines[l].words.size()); ++w) {
                // Lines of 2 and 3 words give indices 0 to 4, where index 2 is {1, 0}, the first
                // word of the second line.
                words_.push_back({l, w});
            }
        }
    }
    update();
}

QRectF ImageCanvas::toWidget(const NormalizedRect& box) const {
    // Normalized boxes grow upwards from the lower-left corner.
    return {box.x * width(), (1.0 - box.y - box.height) * height(), box.width * width(), box.height * height()};
}

QRectF ImageCanvas::wordRect(int index) const {
    // Needs an analysis, which a valid index implies, as words_ is filled from it alone.
    const WordRef ref = words_.at(static_cast<std::size_t>(index));
    return toWidget(analysis_->lines[ref.line].words[ref.word].box);
}

QRectF ImageCanvas::codeRect(int index) const {
    return toWidget(analysis_->codes.at(static_cast<std::size_t>(index)).box);
}

void ImageCanvas::selectWords(int first, int last) {
    // Without words `top` would be -1, and std::clamp needs a lower bound that is not above the
    // upper one.
    if (words_.empty()) {
        return;
    }
    const int top = static_cast<int>(words_.size()) - 1;
    // Among 4 words, 0 and 10 become 0 and 3. The ends are not sorted; readers of the pair do
    // that.
    anchor_ = std::clamp(first, 0, top);
    focus_ = std::clamp(last, 0, top);
    update();
}

void ImageCanvas::clearSelection() {
    anchor_.reset();
    focus_.reset();
    update();
}

QString ImageCanvas::selectedText() const {
    if (!anchor_ || !focus_) {
        return {};
    }
    const int first = std::min(*anchor_, *focus_);
    const int last = std::max(*anchor_, *focus_);
    QString text;
    for (int i = first; i <= last; ++i) {
        const WordRef ref = words_[static_cast<std::size_t>(i)];
        const RecognizedLine& line = analysis_->lines[ref.line];
        const RecognizedLine::Range range = line.words[ref.word].range;
        if (i > first) {
            // Words of one line are joined by a space and a new line starts with a line break:
            // "Pay", "now" and, one line down, "Total" give "Pay now\nTotal".
            text += words_[static_cast<std::size_t>(i - 1)].line == ref.line ? QChar(' ') : QChar('\n');
        }
        // The range counts bytes of the UTF-8 text, so the bytes are cut first and then decoded.
        text += QString::fromUtf8(line.text.data() + range.lowerBound,
                                  static_cast<qsizetype>(range.upperBound - range.lowerBound));
    }
    return text;
}

void ImageCanvas::copySelection() const {
    const QString text = selectedText();
    // With nothing selected the clipboard keeps what it had.
    if (!text.isEmpty()) {
        QApplication::clipboard()->setText(text);
    }
}

std::optional<int> ImageCanvas::wordAt(QPointF position) const {
    for (int i = 0; i < static_cast<int>(words_.size()); ++i) {
        // The margin of 2 makes small words easier to hit. Where enlarged boxes overlap, the
        // earlier word wins.
        if (wordRect(i).adjusted(-2, -2, 2, 2).contains(position)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<int> ImageCanvas::codeAt(QPointF position) const {
    if (!analysis_) {
        return std::nullopt;
    }
    for (int i = 0; i < static_cast<int>(analysis_->codes.size()); ++i) {
        if (codeRect(i).contains(position)) {
            return i;
        }
    }
    return std::nullopt;
}

void ImageCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!picture_.isNull()) {
        painter.setOpacity(opacity_);
        painter.drawImage(QRectF(rect()), picture_);
        painter.setOpacity(1);
    }
    // During a fade only the picture is drawn; the marks appear once it is fully opaque.
    if (!analysis_ || opacity_ < 1) {
        return;
    }
    const QColor accent = Theme::accent.current();
    for (int i = 0; i < static_cast<int>(analysis_->codes.size()); ++i) {
        const QRectF box = codeRect(i).adjusted(-4, -4, 4, 4);
        QColor fill = accent;
        fill.setAlphaF(0.12);
        painter.setPen(QPen(accent, 2));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 6, 6);
    }
    if (anchor_ && focus_) {
        QColor fill = accent;
        fill.setAlphaF(0.35);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        for (int i = std::min(*anchor_, *focus_); i <= std::max(*anchor_, *focus_); ++i) {
            painter.drawRoundedRect(wordRect(i).adjusted(-1, -1, 1, 1), 2, 2);
        }
    }
}

void ImageCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A code and a word can lie under the same point, so both are noted and the release decides.
    pressedCode_ = codeAt(event->position());
    if (const auto word = wordAt(event->position())) {
        anchor_ = *word;
        focus_ = *word;
    } else {
        anchor_.reset();
        focus_.reset();
    }
    update();
}

void ImageCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF position = event->position();
    const bool overText = wordAt(position).has_value();
    setCursor(overText ? Qt::IBeamCursor : codeAt(position) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if ((event->buttons() & Qt::LeftButton) && anchor_) {
        // Between words focus_ stays on the last one reached, so the selection does not flicker
        // during a drag.
        if (const auto word = wordAt(position)) {
            focus_ = *word;
            update();
        }
    }
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // Opens a code only for a plain click: pressed and released on the same code, with no drag
    // across words. The ends are equal when both are unset or both are on one word.
    if (event->button() == Qt::LeftButton && pressedCode_ && codeAt(event->position()) == pressedCode_ &&
        anchor_ == focus_) {
        const QString text = analysis_->codes[static_cast<std::size_t>(*pressedCode_)].text;
        LinkOpener::current().open(QUrl(text, QUrl::StrictMode));
    }
    pressedCode_.reset();
}

void ImageCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked(event->position());
}

void ImageCanvas::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectWords(0, wordCount() - 1);
        return;
    }
    // Other keys go to the base class, which leaves them to the parent widget.
    QWidget::keyPressEvent(event);
}

void ImageCanvas::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const auto code = codeAt(event->pos());
    QAction* copyText = menu.addAction(ui::Tr::tr("Copy"));
    copyText->setEnabled(!selectedText().isEmpty());
    QAction* selectAll = menu.addAction(ui::Tr::tr("Select All"));
    selectAll->setEnabled(!words_.empty());
    // Stays null when no code was hit. A dismissed menu also returns null, so the last branch
    // tests `chosen` first; otherwise the two nulls would match and an empty `code` would be read.
    QAction* copyCode = nullptr;
    if (code) {
        copyCode = menu.addAction(ui::Tr::tr("Copy Code Text"));
    }
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == copyText) {
        copySelection();
    } else if (chosen == selectAll) {
        selectWords(0, wordCount() - 1);
    } else if (chosen != nullptr && chosen == copyCode) {
        QApplication::clipboard()->setText(analysis_->codes[static_cast<std::size_t>(*code)].text);
    }
}

} // namespace orvel
