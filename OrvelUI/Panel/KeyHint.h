#pragma once

#include "OrvelPlatform/Appearance/Appearance.h"

#include <QWidget>

namespace orvel {

// One key combination as a keycap followed by a short label ("Ctrl+↩" "Paste"). Keycap and
// label read as one accessible element.
class KeyHint final : public QWidget {
    Q_OBJECT
public:
    KeyHint(QString keys, QString label, QWidget* parent = nullptr);

    const QString& keys() const { return keys_; }
    const QString& label() const { return label_; }

    // The keycap's rectangle at the left of a hint drawn at `origin` and centred in `height`.
    static QRectF keycapRect(const QString& keys, QPointF origin, double height);
    static QSizeF size(const QString& keys, const QString& label);
    static void paint(QPainter& painter, QPointF origin, double height, const QString& keys, const QString& label,
                      ColorScheme scheme);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString keys_;
    QString label_;
};

} // namespace orvel
