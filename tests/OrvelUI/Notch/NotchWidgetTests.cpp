// The pulse view, the notch controller's panels and the calibration, drawn offscreen.
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/StoreTestSupport.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Notch/NotchCalibration.h"
#include "OrvelUI/Notch/NotchLaunch.h"
#include "OrvelUI/Notch/NotchPulseState.h"
#include "OrvelUI/Notch/NotchPulseView.h"
#include "OrvelUI/Notch/NotchScreens.h"
#include "OrvelUI/Notch/NotchShelfController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sstream>

namespace orvel {
namespace {

// Sets ORVEL_NOTCH for one test and puts the old value back.
class NotchOverride {
public:
    explicit NotchOverride(const char* value) {
        if (const char* old = std::getenv(NotchScreens::overrideVariable)) {
            saved_ = old;
        }
        if (value != nullptr) {
            ::setenv(NotchScreens::overrideVariable, value, 1);
        } else {
            ::unsetenv(NotchScreens::overrideVariable);
        }
    }
    ~NotchOverride() {
        if (saved_) {
            ::setenv(NotchScreens::overrideVariable, saved_->c_str(), 1);
        } else {
            ::unsetenv(NotchScreens::overrideVariable);
        }
    }

private:
    std::optional<std::string> saved_;
};

struct NotchFixture : ::testing::Test {
    test::TempFolder folder;
    UserDefaults defaults{"com.velmorecraft.tavra", folder.path()};
    Preferences preferences{defaults};
};

QImage render(NotchPulseView& view) {
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(2, 2);
    view.paintPulse(painter);
    return image;
}

bool hasColourNear(const QImage& image, const QColor& colour, int tolerance) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < tolerance &&
                std::abs(c.green() - colour.green()) < tolerance && std::abs(c.blue() - colour.blue()) < tolerance) {
                return true;
            }
        }
    }
    return false;
}

using NotchControllerTests = NotchFixture;

TEST_F(NotchControllerTests, WithoutANotchNothingIsBuilt) {
    NotchOverride none(nullptr);
    EXPECT_FALSE(NotchShelfController::hasNotchedScreen());
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    NotchShelfController notch(preferences, defaults);
    notch.rebuild();
    notch.pulse();
    EXPECT_TRUE(notch.pulses().empty());
    EXPECT_EQ(notch.pulseState().tick(), 0);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    // No timer runs: no hover, pointer watch, key handling or pulse animation.
    EXPECT_FALSE(notch.hasPendingHover());
    EXPECT_FALSE(notch.isWatchingPointer());
    EXPECT_FALSE(notch.hasKeyMonitor());
    EXPECT_TRUE(notch.triggers().empty());
}

TEST_F(NotchControllerTests, OnePulsePanelPerNotchFollowingTheSetting) {
    NotchOverride notched("200x32");
    ASSERT_TRUE(NotchShelfController::hasNotchedScreen());
    NotchShelfController notch(preferences, defaults);
    notch.rebuild();
    const auto screens = QGuiApplication::screens();
    ASSERT_EQ(notch.pulses().size(), static_cast<std::size_t>(screens.size()));
    NotchPulseView& panel = *notch.pulses().front();
    const QRect screen = screens.front()->geometry();
    // 16 wider on each side, 34 deeper, on the screen's top edge.
    EXPECT_EQ(panel.geometry(), QRect(screen.center().x() + 1 - 100 - 16, screen.top(), 232, 66));
    EXPECT_FALSE(panel.isVisible()); // nothing mapped until a pulse plays
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

    notch.pulse();
    EXPECT_EQ(notch.pulseState().tick(), 1);
    EXPECT_TRUE(panel.isAnimating());
    EXPECT_TRUE(panel.isVisible());
    // The pulse ends by itself: the window goes and its timer stops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isAnimating(); }, 5000));
    EXPECT_FALSE(panel.isVisible());

    // While the shelf is open a copy plays nothing.
    notch.state().setExpanded(true);
    notch.pulse();
    EXPECT_EQ(notch.pulseState().tick(), 1);
    notch.state().setExpanded(false);

    // Switching the setting off removes the panels; on again builds them anew.
    preferences.setNotchShelf(false);
    EXPECT_TRUE(notch.pulses().empty());
    notch.pulse();
    EXPECT_EQ(notch.pulseState().tick(), 1);
    preferences.setNotchShelf(true);
    EXPECT_EQ(notch.pulses().size(), static_cast<std::size_t>(screens.size()));
}

TEST_F(NotchControllerTests, PulseDrawsNothingBeforeItsFirstTick) {
    NotchPulseState pulse;
    NotchPulseView view(QSizeF(200, 32), &pulse, [this] { return NotchMeasures::read(defaults); });
    EXPECT_EQ(view.size(), QSize(232, 66));
    const QImage idle = render(view);
    EXPECT_TRUE(std::all_of(idle.constBits(), idle.constBits() + idle.sizeInBytes(), [](uchar b) { return b == 0; }));

    view.setFrame(NotchPulseTimeline::held());
    const QImage held = render(view);
    // The drop reaches 24 below the notch, black in its middle; the trace glows in the accent.
    EXPECT_EQ(held.pixelColor(232, 2 * 40), QColor(Qt::black));
    EXPECT_EQ(held.pixelColor(232, 2 * 59).alpha(), 0); // below the grown drop
    EXPECT_TRUE(hasColourNear(held, notchAccentColor(), 40));
    EXPECT_TRUE(hasColourNear(held, QColor(Qt::white), 30)); // the label and the trace's middle

    // A stored radius changes the drawing at the next start, not before.
    defaults.set(NotchMeasures::widthAdjustKey, 20.0);
    EXPECT_DOUBLE_EQ(view.measures().widthAdjust, 0);
    view.setFrame(NotchPulseTimeline::held());
    EXPECT_DOUBLE_EQ(view.measures().widthAdjust, 20);
}

TEST_F(NotchControllerTests, FramesAreDrawnFromThePulsesOwnTimeline) {
    NotchPulseState pulse;
    NotchPulseView view(QSizeF(200, 32), &pulse, [this] { return NotchMeasures::read(defaults); });
    test::TempFolder frames;
    const auto load = [&](int k) {
        return QImage(QString::fromStdString(frames.path().string()) + QString::asprintf("/f%02d.png", k));
    };
    // A starved machine: every frame is written at once, before the pulse's animation has taken a step.
    pulse.increment();
    for (int k = 0; k < NotchLaunch::frameCount; ++k) {
        ASSERT_TRUE(NotchLaunch::writePulseFrame(view, k, frames.path()));
    }
    ASSERT_TRUE(view.isAnimating());
    const QRgb backdrop = QColor::fromRgbF(0.23f, 0.29f, 0.54f).rgb();
    // 45 points down, beside the label: black while the drop hangs below the notch.
    const auto below = [&](int k) { return load(k).pixel(120, 90); };
    EXPECT_EQ(below(0), backdrop);
    EXPECT_EQ(below(4), qRgb(0, 0, 0));
    EXPECT_EQ(below(14), qRgb(0, 0, 0));
    EXPECT_EQ(below(39), backdrop);
    EXPECT_TRUE(load(4) != load(14));
    EXPECT_TRUE(load(14) != load(30));
    EXPECT_TRUE(load(4) != load(30));

    // Written again long after the pulse ended, a frame is the same picture.
    const QImage middle = load(14);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isAnimating(); }, 5000));
    ASSERT_TRUE(NotchLaunch::writePulseFrame(view, 14, frames.path()));
    EXPECT_TRUE(load(14) == middle);
}

using NotchCalibrationTests = NotchFixture;

TEST_F(NotchCalibrationTests, WithoutANotchOnlyPrintsTheLine) {
    NotchOverride none(nullptr);
    std::ostringstream out;
    NotchCalibration calibration(defaults, out);
    EXPECT_FALSE(calibration.open());
    EXPECT_EQ(out.str(), "No notch on this computer.\n");
    EXPECT_EQ(calibration.controlsPanel(), nullptr);
    EXPECT_EQ(calibration.pulsePanel(), nullptr);
    EXPECT_FALSE(defaults.contains(NotchMeasures::widthAdjustKey));
}

TEST_F(NotchCalibrationTests, StepsStoreTheNumbersAtOnce) {
    NotchOverride notched("200x32");
    std::ostringstream out;
    NotchCalibration calibration(defaults, out);
    ASSERT_TRUE(calibration.open());
    // The first apply stores the starting values, and the pulse stands still over the notch.
    EXPECT_EQ(*defaults.object(NotchMeasures::widthAdjustKey)->real(), 0.0);
    EXPECT_EQ(*defaults.object(NotchMeasures::bottomRadiusKey)->real(), 20.0);
    ASSERT_NE(calibration.pulsePanel(), nullptr);
    EXPECT_EQ(calibration.pulsePanel()->frame(), NotchPulseTimeline::held());
    const QRectF notch = calibration.notch();
    EXPECT_EQ(calibration.controlsPanel()->pos(),
              QPoint(static_cast<int>(notch.center().x() - 190), static_cast<int>(notch.bottom() + 140)));

    const auto click = [&](const char* name) {
        for (auto* button : calibration.controlsPanel()->findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == QLatin1String(name)) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << name;
    };
    const auto stored = [&](const char* key) { return *defaults.object(key)->real(); };
    click("Narrower");
    click("Narrower");
    click("Narrower");
    EXPECT_EQ(stored(NotchMeasures::widthAdjustKey), -1.5);
    click("Wider");
    EXPECT_EQ(stored(NotchMeasures::widthAdjustKey), -1.0);
    click("Tighter");
    click("Tighter");
    EXPECT_EQ(stored(NotchMeasures::bottomRadiusKey), 18.0);
    EXPECT_EQ(NotchCalibration::widthText(200, -1.0), "198.5 pt  (gap 200, -1.5)");
    EXPECT_EQ(NotchCalibration::widthText(200, 0), "199.5 pt  (gap 200, -0.5)");

    click("Save");
    const std::string message = "Saved: width -1.0 pt, corners 18 pt. Reopen Tavra Pre-Prod to see it.";
    EXPECT_EQ(out.str(), message + "\n");
    EXPECT_EQ(calibration.values().saved, message);
    UserDefaults preProduction(NotchCalibration::preProductionDomain, folder.path());
    EXPECT_EQ(*preProduction.object(NotchMeasures::widthAdjustKey)->real(), -1.0);
    EXPECT_EQ(*preProduction.object(NotchMeasures::bottomRadiusKey)->real(), 18.0);

    // A step that changes nothing keeps the message; one that does replaces it by the hint.
    for (int i = 0; i < 20; ++i) {
        calibration.tighter();
    }
    EXPECT_EQ(stored(NotchMeasures::bottomRadiusKey), 4.0);
    calibration.save();
    calibration.tighter();
    EXPECT_TRUE(calibration.values().saved.has_value());
    calibration.rounder();
    EXPECT_FALSE(calibration.values().saved.has_value());
    for (int i = 0; i < 30; ++i) {
        calibration.rounder();
    }
    EXPECT_EQ(stored(NotchMeasures::bottomRadiusKey), 24.0);
    EXPECT_EQ(NotchCalibration::savedText(0, 18), "Saved: width +0.0 pt, corners 18 pt. Reopen Tavra Pre-Prod to see it.");

    // Play turns the hold off and plays one pulse on the next turn.
    click("Play animation");
    EXPECT_FALSE(calibration.values().held);
    EXPECT_FALSE(calibration.pulsePanel()->frame().visible);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calibration.pulse().tick() == 1; }, 2000));
    EXPECT_TRUE(calibration.pulsePanel()->isAnimating());
    calibration.setHeld(true);
    EXPECT_EQ(calibration.pulsePanel()->frame(), NotchPulseTimeline::held());
}

TEST_F(NotchCalibrationTests, StartsFromTheStoredNumbersAndBoundsTheWidth) {
    NotchOverride notched("200x32");
    defaults.set(NotchMeasures::widthAdjustKey, 3.5);
    defaults.set(NotchMeasures::bottomRadiusKey, 12.0);
    std::ostringstream out;
    {
        NotchCalibration calibration(defaults, out);
        ASSERT_TRUE(calibration.open());
        EXPECT_EQ(calibration.values().adjust, 3.5);
        EXPECT_EQ(calibration.values().radius, 12);
        EXPECT_EQ(*defaults.object(NotchMeasures::bottomRadiusKey)->real(), 12.0);
    }
    // A damaged number starts from the built-in value.
    defaults.set(NotchMeasures::widthAdjustKey, 1e300);
    defaults.set(NotchMeasures::bottomRadiusKey, "round");
    NotchCalibration calibration(defaults, out);
    EXPECT_EQ(calibration.values().adjust, 0);
    EXPECT_EQ(calibration.values().radius, 20);
    ASSERT_TRUE(calibration.open());
    for (int i = 0; i < 250; ++i) {
        calibration.wider();
    }
    // Never wider than the drawing accepts.
    EXPECT_EQ(*defaults.object(NotchMeasures::widthAdjustKey)->real(), NotchMeasures::maximumWidthAdjust);
    EXPECT_DOUBLE_EQ(NotchMeasures::read(defaults).widthAdjust, NotchMeasures::maximumWidthAdjust);
}

} // namespace
} // namespace orvel
