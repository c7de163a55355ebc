#pragma once

#include <QObject>

namespace orvel {

// Where the preview window sits relative to what opened it; the card slides in from that side.
enum class PreviewSide { right, left, center };

// What the preview window controller tells the screen it hosts: whether the content should be
// visible, and the side of the last placement. Only the controller writes it; setting a value it
// already holds notifies nobody. Main thread only.
class PreviewPresentation final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isShown() const { return isShown_; }
    PreviewSide side() const { return side_; }

    void setShown(bool shown) {
        if (shown != isShown_) {
            isShown_ = shown;
            emit shownChanged(shown);
        }
    }
    void setSide(PreviewSide side) {
        if (side != side_) {
            side_ = side;
            emit sideChanged(side);
        }
    }

signals:
    void shownChanged(bool shown);
    void sideChanged(orvel::PreviewSide side);

private:
    bool isShown_ = false;
    PreviewSide side_ = PreviewSide::right;
};

} // namespace orvel
