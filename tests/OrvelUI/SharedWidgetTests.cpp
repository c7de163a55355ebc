/*
 * Checks the shared widgets without a real pointer: events are sent through QTest or
 * QCoreApplication, and looks are judged by rendering a widget into an image and comparing single
 * pixels with theme colours. The fixture makes its own appearance object the current one, and
 * tests switch its colour scheme or Reduce Motion while widgets are alive. That state is global,
 * as is the compositing override, so the fixture resets both after each test. The check box test
 * also changes the application's style and palette and puts them back itself. The last test writes
 * pictures to disk for people to look at.
 */
#include "OrvelUI/Shared/Backdrop.h"
#include "OrvelUI/Shared/CalloutCard.h"
#include "OrvelUI/Shared/CardIconButton.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/ModalCard.h"
#include "OrvelUI/Shared/ModalTransition.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/RunningToast.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/ToastView.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Shared/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvel {
namespace {

using WindowPlacement::CalloutArrow;

class SharedWidgets : public ::testing::Test {
protected:
    // The global setting receives a pointer to a member of this fixture, so TearDown has to clear
    // it before the member is destroyed.
    void SetUp() override { Appearance::setCurrent(&appearance); }
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        // Drops the override that the snapshot test sets. Doing it here means that it is also
        // dropped when that test stops early.
        WindowChrome::setCompositingForTesting(std::nullopt);
    }

    // Renders off screen, so the widget need not be shown. A size set by the test is kept, as Qt
    // marks it with WA_Resized; otherwise the size hint is applied to the widget itself. The
    // window background is left out of the render flags, so the colour below shows through
    // wherever the widget paints nothing or paints translucently.
    static QImage drawn(QWidget& widget, const QColor& under = Qt::transparent) {
        if (!widget.testAttribute(Qt::WA_Resized)) {
            widget.resize(widget.sizeHint());
        }
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(under);
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // GoogleTest builds a new fixture for each test, so every test starts in light mode whatever
    // the one before it set.
    FixedAppearance appearance{ColorScheme::light};
};

// Compares red, green and blue separately, each within the tolerance, limit included. Alpha is
// ignored, so a check for transparency has to read it directly.
bool near(const QColor& a, const QColor& b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The card is a child of the backdrop and the label sits inside the card. Qt passes a mouse event
// that a widget ignores on to its parent, so the card has to stop clicks on its surface and let
// those in its margin through.
TEST_F(SharedWidgets, BackdropClickDismissesOnceAndACardClickDoesNot) {
    QWidget window;
    window.resize(400, 300);
    int dismissals = 0;
    auto* backdrop = new Backdrop([&] { ++dismissals; }, &window);
    backdrop->setGeometry(window.rect());
    auto* content = new QLabel(QStringLiteral("Result"));
    auto* card = new ModalCard(content, 14, backdrop);
    card->setGeometry(100, 80, 200, 140);
    window.show();

    // The card covers x from 100 to 299 and y from 80 to 219, so (20, 20) lies on the bare
    // backdrop.
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(20, 20));
    // The event loop turns before the count is read, so a dismissal that is posted instead of
    // called directly is counted too.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissals, 1);

    // On the card (its content and its bare surface): nothing.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(5, 5));
    // QTest addresses the event to the card itself, even though the content lies over this point.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 70));
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissals, 1);

    // In the card's outer margin, where only its shadow draws: the backdrop takes it.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(3, 3));
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissals, 2);

    // A press that slides off before its release is no click.
    QTest::mousePress(backdrop, Qt::LeftButton, {}, QPoint(20, 20));
    // The release point is outside the 400 by 300 backdrop, so press and release do not make a
    // click and the count stays at 2.
    QTest::mouseRelease(backdrop, Qt::LeftButton, {}, QPoint(500, 500));
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissals, 2);

    EXPECT_EQ(backdrop->accessibleName(), "Close");
    // Screen readers see the backdrop through this interface, so it has to present itself as a
    // button with a name and not as a blank area.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(backdrop);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Close");
}

TEST_F(SharedWidgets, BackdropVeilIsThePrimaryTextColourAtTwentyTwoPercent) {
    Backdrop backdrop([] {});
    backdrop.resize(40, 40);
    const QImage light = drawn(backdrop, Qt::white);
    // 0.22 of #17181C over white: 255 - 0.22 * (255 - 23) = 203.96.
    EXPECT_TRUE(near(light.pixelColor(20, 20), QColor(204, 204, 205), 2)) << light.pixelColor(20, 20).name().toStdString();
    // The same backdrop is drawn again after the switch, which shows that the veil colour is
    // looked up when painting and not stored when the widget is made.
    appearance.setColorScheme(ColorScheme::dark);
    // Over black the veil is simply 0.22 of each channel: 236 gives 51.9, 237 gives 52.1 and 239
    // gives 52.6, which round to 52, 52 and 53.
    const QImage dark = drawn(backdrop, Qt::black);
    // 0.22 of #ECEDEF over black.
    EXPECT_TRUE(near(dark.pixelColor(20, 20), QColor(52, 52, 53), 2)) << dark.pixelColor(20, 20).name().toStdString();
}

TEST_F(SharedWidgets, ModalCardKeepsItsPaddingAndClipsToItsCorners) {
    // Content that paints every pixel red.
    class Red : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
    };
    auto* content = new Red;
    ModalCard card(content, 14);
    card.resize(200, 120);
    const QImage image = drawn(card);
    // The padding of 14 is taken off on both sides: 200 - 28 = 172 wide and 120 - 28 = 92 high.
    EXPECT_EQ(content->geometry(), QRect(14, 14, 172, 92));
    EXPECT_TRUE(near(image.pixelColor(100, 60), Qt::red));
    // The content's corner pixel is outside the radius 16: not red.
    EXPECT_FALSE(near(image.pixelColor(14, 14), Qt::red));
    // Left of the card, in the padding: no surface, only (faint) shadow.
    EXPECT_LT(image.pixelColor(5, 60).alpha(), 100);
}

TEST_F(SharedWidgets, CardIconButtonFillsAndTooltip) {
    int clicks = 0;
    CardIconButton button("xmark", QStringLiteral("Close"), [&] { ++clicks; });
    EXPECT_EQ(button.size(), QSize(26, 26));
    EXPECT_EQ(button.toolTip(), "Close");
    EXPECT_EQ(button.accessibleName(), "Close");
    // At rest: the muted surface at the edge of the circle's inside.
    EXPECT_TRUE(near(drawn(button).pixelColor(13, 3), Theme::surfaceMuted.current()));

    // The enter event is built by hand, so hovering does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.hovering());
    // The exact comparison with 1.0 is intended: the animation has to finish on its end value and
    // not just near it, and the colour is read after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button.hoverProgress() == 1.0; }, 1000));
    EXPECT_TRUE(near(drawn(button).pixelColor(13, 3), Theme::surfacePressed.current()));

    // Under Reduce Motion the change is immediate.
    appearance.setReduceMotion(true);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    // Read straight after the leave event with no wait, so an animation that was still running
    // would fail here.
    EXPECT_EQ(button.hoverProgress(), 0.0);

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// The passed false asks for the full motion whatever the current appearance says. Frames are
// computed for a progress from 0 to 1, so start and end can be checked without playing anything.
TEST_F(SharedWidgets, TransitionsScaleAndSlideOrOnlyFadeUnderReduceMotion) {
    const ModalTransition pop = ModalTransition::modalPop(false);
    EXPECT_EQ(pop.insertion.scale, 0.9);
    EXPECT_EQ(pop.removal.scale, 0.96);
    EXPECT_EQ(pop.insertion.anchor, ModalTransition::Anchor::bottomTrailing);
    const ModalTransition rise = ModalTransition::modalRise(false);
    // Progress 0 is where the insertion starts: invisible, slightly small and 12 lower. Progress 1
    // has to be the plain resting state, or the overlay would jump when the animation ends.
    const auto start = ModalTransition::insertionFrame(rise.insertion, 0);
    EXPECT_EQ(start.opacity, 0);
    EXPECT_EQ(start.scale, 0.94);
    EXPECT_EQ(start.dy, 12);
    const auto end = ModalTransition::insertionFrame(rise.insertion, 1);
    EXPECT_EQ(end.opacity, 1);
    EXPECT_EQ(end.scale, 1);
    EXPECT_EQ(end.dy, 0);
    const auto gone = ModalTransition::removalFrame(rise.removal, 1);
    EXPECT_EQ(gone.opacity, 0);
    // Compared with a few units of rounding allowed, since the scale comes out of an interpolation
    // and need not equal the literal 0.97 bit for bit.
    EXPECT_DOUBLE_EQ(gone.scale, 0.97);

    appearance.setReduceMotion(true);
    // Called without an argument, the two factories follow the Reduce Motion setting of the
    // current appearance, which was switched on just above.
    for (const ModalTransition& t : {ModalTransition::modalPop(), ModalTransition::modalRise()}) {
        EXPECT_FALSE(t.insertion.scales());
        EXPECT_FALSE(t.removal.scales());
    }

    // Played on a live overlay: it ends shown after insertion, hidden after removal.
    appearance.setReduceMotion(false);
    QWidget parent;
    parent.resize(200, 200);
    auto* overlay = new QLabel(QStringLiteral("Overlay"), &parent);
    overlay->setGeometry(20, 20, 100, 50);
    parent.show();
    ModalTransition::modalRise().playInsertion(*overlay);
    // The overlay itself stays hidden while the insertion plays and is shown at its end, hence the
    // wait that follows.
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->isVisible(); }, 2000));
    ModalTransition::modalPop().playRemoval(*overlay);
    // For the removal there is no wait: the overlay is expected to be hidden as soon as
    // playRemoval returns.
    EXPECT_FALSE(overlay->isVisible());
}

// The field is given a getter and a setter for a value that lives outside it. Each write is
// recorded, so the test can tell an edit by the user from a value taken over from outside.
TEST_F(SharedWidgets, SearchFieldWritesOncePerKeystrokeAndTakesAnOutsideValueOnce) {
    QString query = QStringLiteral("ab");
    std::vector<QString> writes;
    SearchField field({[&] { return query; },
                       [&](const QString& value) {
                           writes.push_back(value);
                           query = value;
                       }},
                      QStringLiteral("Search history"), 19);
    EXPECT_EQ(field.text(), "ab");
    EXPECT_EQ(field.accessibleName(), "Search items");
    EXPECT_EQ(field.placeholderText(), "Search history");
    EXPECT_EQ(field.font().weight(), QFont::Medium);
    // The weight depends on the size: 16 is still normal, while 16.5 and the field's own 19 are
    // medium.
    EXPECT_EQ(SearchField::fontFor(16).weight(), QFont::Normal);
    EXPECT_EQ(SearchField::fontFor(16.5).weight(), QFont::Medium);
    EXPECT_EQ(SearchField::fontFor(14.5).weight(), QFont::Normal);

    field.show();
    field.setFocus();
    QTest::keyClicks(&field, QStringLiteral("cd"));
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "abc");
    EXPECT_EQ(writes[1], "abcd");

    // The update after an edit finds them equal: the caret stays where the user put it.
    field.setCursorPosition(1);
    field.refresh(QStringLiteral("Search history"), 19);
    EXPECT_EQ(field.cursorPosition(), 1);

    // A value from outside (the owner clears the query) is taken once and not written back.
    query.clear();
    field.refresh(QStringLiteral("Search snippets"), 19);
    // refresh read the emptied query through the getter. The unchanged count of 2 shows that
    // setting the text this way did not call the setter, which would send the owner's own change
    // back to it.
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.placeholderText(), "Search snippets");
    EXPECT_EQ(writes.size(), 2u);

    // A long query scrolls inside one line.
    field.resize(120, field.sizeHint().height());
    const int height = field.height();
    QTest::keyClicks(&field, QString(200, QLatin1Char('x')));
    EXPECT_EQ(field.height(), height);
    // 200 keystrokes on top of the 2 earlier writes: one write for each character, with none
    // merged.
    EXPECT_EQ(writes.size(), 202u);
}

TEST_F(SharedWidgets, ToastPillIsAsWideAsItsTextAndInkOnLight) {
    ToastView toast;
    toast.setContent(QStringLiteral("Copied"), "checkmark.circle");
    // Measured with the short text first. The symbol stays the same for the long text, so the
    // difference in width comes from the text, and the equal height shows that it does not wrap.
    const QSize small = toast.pillSize();
    toast.setContent(QStringLiteral("Copied, but Tavra could not paste into that window"), "checkmark.circle");
    EXPECT_GT(toast.pillSize().width(), small.width());
    EXPECT_EQ(toast.pillSize().height(), small.height());
    EXPECT_EQ(toast.accessibleName(), "Copied, but Tavra could not paste into that window");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&toast);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::AlertMessage);
    const QImage image = drawn(toast);
    // Left of the symbol inside the pill: the primary text colour.
    EXPECT_TRUE(near(image.pixelColor(toast.shadowMargin() + 6, image.height() / 2), Theme::textPrimary.current()));
}

TEST_F(SharedWidgets, CalloutArrowStaysOffTheCardSides) {
    RunningToast toast(QStringLiteral("Ctrl+Shift+V"), false);
    // 2000 is far beyond the right edge and -4 beyond the left, so both ends of the clamp are
    // reached. The position is kept as asked for and limited when read, since the toast gets its
    // size after this call.
    toast.setArrow(CalloutArrow::up, 2000);
    toast.resize(toast.sizeHint());
    // The width left after 24 for the margins. The arrow's centre has to stay between 20 and this
    // width less 20; with no position given it sits in the middle.
    const double column = toast.width() - 24;
    EXPECT_EQ(toast.arrowCentre(), column - 20);
    toast.setArrow(CalloutArrow::up, -4);
    EXPECT_EQ(toast.arrowCentre(), 20);
    toast.setArrow(CalloutArrow::up, std::nullopt);
    EXPECT_EQ(toast.arrowCentre(), column / 2);
    EXPECT_EQ(toast.firstLine(), "Tavra is running");
    EXPECT_EQ(toast.secondLine(), "Press Ctrl+Shift+V anywhere, or click the icon above.");
    // Above an icon at the bottom, the icon is below it.
    toast.setArrow(CalloutArrow::down, std::nullopt);
    // The wording follows the arrow's direction and not a setting of its own, so changing the
    // arrow alone changes the line.
    EXPECT_EQ(toast.secondLine(), "Press Ctrl+Shift+V anywhere, or click the icon below.");
    EXPECT_EQ(RunningToast(QStringLiteral("Ctrl+Shift+V"), true).firstLine(), "Tavra is already running");

    CalloutCard card(QStringLiteral("Ctrl+Shift+V"), {});
    card.setArrow(CalloutArrow::up, 2000);
    card.resize(card.sizeHint());
    // The card is 330 wide plus 28 of margins, 358 in all. Its arrow stops 24 from the side
    // instead of the toast's 20, so 2000 is limited to 306.
    EXPECT_EQ(card.width(), 330 + 28);
    EXPECT_EQ(card.arrowCentre(), 330 - 24);
    EXPECT_EQ(card.title(), "Tavra lives here");
    EXPECT_EQ(card.message()->text(), "Click the icon for your recent items. In any app, press <b>Ctrl+Shift+V</b> to "
                                      "search everything you’ve copied.");
    EXPECT_EQ(card.gotIt()->text(), "Got it");
}

// Pictures of the toast, the callouts and a modal card in light and dark, for people to look at,
// written to TAVRA_SNAPSHOT_DIR (default: a folder in the temporary directory).
TEST_F(SharedWidgets, UntickedCheckBoxesStandOutOnTheirCardInBothAppearances) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    // applyPalette acts on the whole application, so the style and palette in force are saved here
    // and put back at the end for the tests that follow.
    const QString styleBefore = QApplication::style()->name();
    const QPalette paletteBefore = QApplication::palette();
    Theme::applyPalette(*application, appearance);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.setColorScheme(scheme);
        QCheckBox box(QStringLiteral("Include diagnostics"));
        box.setChecked(false);
        box.resize(box.sizeHint());
        const QColor card = Theme::surface.current();
        // Drawn over the card's surface colour, so a pixel the check box leaves alone differs from
        // the card by 0.
        const QImage image = drawn(box, card);
        QStyleOptionButton option;
        option.initFrom(&box);
        // The style is asked where the square itself lies, so that the label's dark text cannot
        // pass for the outline.
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        int strongest = 0;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            for (int x = indicator.left(); x <= indicator.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Keeps the largest difference found in any one channel of any pixel of the
                // square. Where a card channel is 255, for example, a pixel with that channel at
                // 195 or less is enough to reach 60.
                strongest = std::max({strongest, std::abs(pixel.red() - card.red()),
                                      std::abs(pixel.green() - card.green()), std::abs(pixel.blue() - card.blue())});
            }
        }
        // The box's outline differs from the card at least as much as tertiary text does.
        EXPECT_GE(strongest, 60) << (scheme == ColorScheme::dark ? "dark" : "light");
    }
    // Cuts every connection from this appearance to the application, so that no later change of
    // scheme can set the palette again once the old one is restored.
    QObject::disconnect(&appearance, nullptr, application, nullptr);
    QApplication::setStyle(styleBefore);
    // The palette is restored after the style, so anything the style change did to it is
    // overwritten.
    QApplication::setPalette(paletteBefore);
}

TEST_F(SharedWidgets, SnapshotsInLightAndDark) {
    // Fixes the compositing answer, so the pictures do not depend on the session in which the test
    // runs.
    WindowChrome::setCompositingForTesting(true);
    const QString folder = qEnvironmentVariableIsSet("TAVRA_SNAPSHOT_DIR")
                               ? qEnvironmentVariable("TAVRA_SNAPSHOT_DIR")
                               : QDir::temp().filePath(QStringLiteral("tavra-shared-snapshots"));
    QDir().mkpath(folder);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.setColorScheme(scheme);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // Each on a desktop-like background of the other brightness's middle.
        const QColor desk = scheme == ColorScheme::dark ? QColor(0x3A, 0x3D, 0x45) : QColor(0xC9, 0xCD, 0xD6);

        ToastView toast;
        toast.setContent(QStringLiteral("Copied to clipboard"), "checkmark.circle");
        const QImage toastImage = drawn(toast, desk);
        // The toast was given no size, so drawn() applied its size hint, and the image has to
        // match it.
        EXPECT_EQ(toastImage.size(), toast.sizeHint());
        EXPECT_TRUE(toastImage.save(folder + "/toast" + suffix));

        RunningToast running(QStringLiteral("Ctrl+Shift+V"), false);
        running.setArrow(CalloutArrow::up, 60);
        EXPECT_TRUE(drawn(running, desk).save(folder + "/running" + suffix));
        RunningToast below(QStringLiteral("Ctrl+Shift+V"), true);
        // No position is given, so the arrow sits in the middle; the other toast above has it at
        // 60.
        below.setArrow(CalloutArrow::down, std::nullopt);
        EXPECT_TRUE(drawn(below, desk).save(folder + "/running-above-icon" + suffix));

        CalloutCard card(QStringLiteral("Ctrl+Shift+V"), {});
        card.setArrow(CalloutArrow::up, std::nullopt);
        const QImage cardImage = drawn(card, desk);
        // The card's surface in the middle of its message row.
        EXPECT_TRUE(near(cardImage.pixelColor(20, cardImage.height() - 30), Theme::surface.current(), 2));
        EXPECT_TRUE(cardImage.save(folder + "/welcome" + suffix));

        auto* content = new QLabel(QStringLiteral("A result in a modal card"));
        content->setContentsMargins(16, 16, 16, 16);
        content->setFont(Fonts::system(13));
        content->setPalette(Theme::palette(scheme));
        ModalCard modal(content, 14);
        modal.resize(320, 140);
        // The button is a child of the content and not of the card, so its position counts from
        // inside the padding. It is given an empty action, as nothing clicks it.
        auto* close = new CardIconButton("xmark", QStringLiteral("Close"), {}, content);
        // The content is 320 - 28 = 292 wide. Taking off the button's 26 and a gap of 10 gives x =
        // 256, which puts the button 10 from the top and 10 from the right.
        close->move(320 - 28 - 26 - 10, 10);
        EXPECT_TRUE(drawn(modal, desk).save(folder + "/modal-card" + suffix));
    }
}

} // namespace
} // namespace orvel
