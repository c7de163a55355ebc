#pragma once

#include "OrvelUI/Preview/AttributedText.h"

#include <QWidget>

#include <cstddef>
#include <optional>

class QTextBrowser;

namespace orvel {

class SealedTextDocument;

// Read-only text of an item: plain or rich, selectable, links opening through LinkOpener.
class TextPreview final : public QWidget {
    Q_OBJECT
public:
    // Longer texts are cut there: the text engine lays out everything it is given.
    static constexpr std::size_t characterLimit = 1'000'000;
    static constexpr int horizontalInset = 20;
    static constexpr int verticalInset = 16;

    explicit TextPreview(QWidget* parent = nullptr);
    ~TextPreview() override;

    // Plain text in the preview's font: monospaced one point smaller with 2 px between lines,
    // else the system font at `size` with 3 px; at most characterLimit characters.
    static AttributedText plainAttributed(const QString& text, bool monospaced, double size);

    // Replaces the text only when it differs from what is shown, so selection and scroll
    // position survive an update with the same text; the settings are applied every time.
    // `adaptsForeignColors`: colours of copied rich text are remapped in the dark appearance.
    void setInput(const AttributedText& text, bool wraps, bool adaptsForeignColors);

    QTextBrowser* textView() const { return view_; }
    SealedTextDocument* document() const { return document_; }

private:
    void showContent();
    void applyColors();

    QTextBrowser* view_ = nullptr;
    SealedTextDocument* document_ = nullptr;
    std::optional<AttributedText> shown_;
    bool adaptsForeignColors_ = false;
    bool adaptedDark_ = false;
};

} // namespace orvel
