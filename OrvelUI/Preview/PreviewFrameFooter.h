#pragma once

#include "OrvelUI/Preview/PreviewActions.h"

#include <QWidget>

class QPushButton;
class QResizeEvent;
class QShowEvent;

namespace orvel {

class KeyHint;

// The bar below a previewed item: the key hints of the preview and the Copy and Paste buttons.
class PreviewFrameFooter final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewFrameFooter(const PreviewActions& actions, QWidget* parent = nullptr);

    // The zoom hint, shown for images when the footer is wide enough for every hint and button.
    void setZoomHintShown(bool shown);

    KeyHint* zoomHint() const { return zoom_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* pasteButton() const { return paste_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitZoomHint();

    bool zoomWanted_ = false;
    KeyHint* zoom_;
    QPushButton* copy_;
    QPushButton* paste_;
};

} // namespace orvel
