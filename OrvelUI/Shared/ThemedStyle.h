#pragma once

#include <QProxyStyle>

namespace orvel {

// The application's style: Qt's own, with the controls it would draw from the palette in
// colours that stand out in both appearances. Fusion outlines a check box in a darker shade of
// the window colour, which vanishes on a dark card; here an unticked box has a border in the
// tertiary text colour and a ticked one is filled with the accent.
class ThemedStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace orvel
