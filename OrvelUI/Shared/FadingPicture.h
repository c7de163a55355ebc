#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>

#include <functional>
#include <optional>

class QPainter;
class QRectF;
class QWidget;

namespace orvel {

// The picture of a view whose pictures come from a cache that answers later: one at hand shows
// at once, a late one fades in. The view may be reused for another source before an answer
// comes; each answer is taken only while the view still wants the key it was asked for, so a
// late answer never paints another source.
class FadingPicture final : public QObject {
public:
    enum class Fit { fill, fit }; // fill crops the overflow, fit leaves a margin; both keep the ratio

    FadingPicture(QWidget& view, int fadeMs);

    // The source the view wants now.
    void want(QString key) { key_ = std::move(key); }
    const QString& key() const { return key_; }
    // Shows a picture at once, without a fade (nothing: no picture).
    void show(std::optional<QPixmap> picture);
    // Where the cache's answer for the current key goes.
    std::function<void(std::optional<QPixmap>)> receiver();

    const std::optional<QPixmap>& image() const { return image_; }
    bool isFading() const { return fade_.state() == QAbstractAnimation::Running; }
    // Draws the picture centred in `frame`; nothing without a picture.
    void paint(QPainter& painter, const QRectF& frame, Fit fit) const;

private:
    QWidget& view_;
    QString key_;
    std::optional<QPixmap> image_;
    QVariantAnimation fade_;
};

} // namespace orvel
