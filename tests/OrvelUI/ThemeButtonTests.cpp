/*
 * These tests draw three kinds of button into images and compare single pixels with the expected
 * theme colours. A fixture installs a fixed light appearance before each test, so the results do
 * not depend on the desktop's own setting. The tests then change a button's state, or the colour
 * scheme, and draw it again, and the last one also sends hover and click events.
 */
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Shared/Theme.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

class ThemeButtons : public ::testing::Test {
protected:
    // Hands out a pointer to the fixture's own member, so TearDown must clear it before that
    // member is destroyed. GoogleTest builds a new fixture for each test, so a switch to dark does
    // not carry over.
    void SetUp() override { Appearance::setCurrent(&appearance); }
    void TearDown() override { Appearance::setCurrent(nullptr); }

    // The widget drawn onto a transparent image at scale 1.
    static QImage drawn(QWidget& widget) {
        widget.resize(widget.sizeHint());
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Passing DrawChildren alone leaves out the window background that render would otherwise
        // paint, so pixels outside the button's shape stay transparent.
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    FixedAppearance appearance{ColorScheme::light};
};

void expectColour(const QImage& image, QPoint at, const QColor& colour, int alpha, const char* what) {
    // pixelColor undoes the premultiplication, so a dimmed button is compared with the full ink
    // colour and its alpha separately. The tolerance of 3 absorbs rounding: at alpha 115 one
    // stored step is about 2.2 in the restored colour.
    const QColor pixel = image.pixelColor(at);
    EXPECT_NEAR(pixel.alpha(), alpha, 3) << what;
    EXPECT_NEAR(pixel.red(), colour.red(), 3) << what;
    EXPECT_NEAR(pixel.green(), colour.green(), 3) << what;
    EXPECT_NEAR(pixel.blue(), colour.blue(), 3) << what;
}

TEST_F(ThemeButtons, PrimaryFillsWithInkAndDimsWhenPressedOrDisabled) {
    PrimaryButton button("Move");
    EXPECT_EQ(button.sizeHint().height(), 32);
    // Measuring with the button's own font keeps the check independent of the fonts installed; the
    // label is given 32 extra pixels in total.
    EXPECT_EQ(button.sizeHint().width(), QFontMetrics(button.font()).horizontalAdvance("Move") + 32);
    // A point inside the capsule, left of the label.
    const QPoint fill(8, 16);
    expectColour(drawn(button), fill, QColor(0x17, 0x18, 0x1C), 255, "at rest");
    // The capsule's corner stays clear.
    EXPECT_EQ(drawn(button).pixelColor(0, 0).alpha(), 0);

    // Dimming changes the alpha, not the colour: 0.85 of 255 is 216.75, rounded to 217, and 0.45
    // is 114.75, rounded to 115.
    button.setDown(true);
    expectColour(drawn(button), fill, QColor(0x17, 0x18, 0x1C), 217, "pressed: 0.85");
    // Released first, so that the next reading shows the disabled state alone.
    button.setDown(false);
    button.setEnabled(false);
    expectColour(drawn(button), fill, QColor(0x17, 0x18, 0x1C), 115, "disabled: 0.45");

    // The same button must take the new scheme at its next drawing.
    appearance.setColorScheme(ColorScheme::dark);
    button.setEnabled(true);
    expectColour(drawn(button), fill, QColor(0xEC, 0xED, 0xEF), 255, "dark");
}

TEST_F(ThemeButtons, SecondaryIsASurfaceInsideAHairlineRing) {
    SecondaryButton button("Not Now");
    EXPECT_EQ(button.sizeHint().width(), QFontMetrics(button.font()).horizontalAdvance("Not Now") + 28);
    const QImage image = drawn(button);
    expectColour(image, QPoint(8, 16), QColor(0xFF, 0xFF, 0xFF), 255, "surface");
    expectColour(image, QPoint(image.width() / 2, 0), QColor(0xE1, 0xE3, 0xE8), 255, "hairline at the top edge");
    // Unlike the primary button, this one stays opaque when pressed and changes its surface
    // colour.
    button.setDown(true);
    expectColour(drawn(button), QPoint(8, 16), QColor(0xE3, 0xE5, 0xEA), 255, "pressed");
}

TEST_F(ThemeButtons, RowIconButtonColoursFollowProminenceAndHover) {
    int clicks = 0;
    RowIconButton plain("pin.fill", "Pin", false, [&] { ++clicks; });
    RowIconButton prominent("doc.on.doc", "Copy", true, {});
    EXPECT_EQ(plain.size(), QSize(26, 26));
    EXPECT_EQ(plain.toolTip(), "Pin");
    EXPECT_EQ(plain.accessibleName(), "Pin");

    const QPoint inside(5, 13); // inside the circle, clear of the symbol
    expectColour(drawn(plain), inside, QColor(0xFF, 0xFF, 0xFF), 255, "surface at rest");
    expectColour(drawn(plain), QPoint(13, 0), QColor(0xE1, 0xE3, 0xE8), 255, "hairline ring");
    // Sent straight to the widget, so hovering needs neither a visible window nor a real pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&plain, &enter);
    EXPECT_TRUE(plain.hovering());
    expectColour(drawn(plain), inside, QColor(0xE3, 0xE5, 0xEA), 255, "surfacePressed while hovering");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&plain, &leave);
    EXPECT_FALSE(plain.hovering());

    expectColour(drawn(prominent), inside, QColor(0x17, 0x18, 0x1C), 255, "ink");
    // In the middle of the top edge, where the plain button shows its ring, this one is already
    // ink.
    expectColour(drawn(prominent), QPoint(13, 1), QColor(0x17, 0x18, 0x1C), 255, "no ring");
    QCoreApplication::sendEvent(&prominent, &enter);
    expectColour(drawn(prominent), inside, QColor(0x17, 0x18, 0x1C), 255, "hover changes nothing");

    plain.show();
    QTest::mouseClick(&plain, Qt::LeftButton);
    // The total of one also shows that the enter and leave events did not run the callback.
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace orvel
