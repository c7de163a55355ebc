#pragma once

#include "OrvelPlatform/Appearance/Appearance.h"

#include <QWidget>

namespace orvel {

// The title of one section of the result list, in small spaced capitals. The list paints it
// through paint(); elsewhere it stands as a widget of its own.
class SectionHeader final : public QWidget {
    Q_OBJECT
public:
    explicit SectionHeader(QString title, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(QString title);

    static constexpr double leading = 10;
    static constexpr double top = 12;
    static constexpr double bottom = 5;
    static double height();
    static void paint(QPainter& painter, const QRect& rect, const QString& title, ColorScheme scheme);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

} // namespace orvel
