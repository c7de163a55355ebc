// The notch's shapes, measures, screen rectangles and the pulse's timeline: pure arithmetic.
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/StoreTestSupport.h"
#include "OrvelUI/Notch/NotchPulseState.h"
#include "OrvelUI/Notch/NotchPulseTimeline.h"
#include "OrvelUI/Notch/NotchScreens.h"
#include "OrvelUI/Notch/NotchShape.h"
#include "OrvelUI/Notch/NotchShelfState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(NotchShape, ClampsEarAndRadiusToTheRectangle) {
    struct Case {
        double ear, radius, w, h;
        double e, r;
    };
    constexpr Case cases[] = {
        {6, 20, 211.5, 32, 6, 20},   // the pulse's drop at rest
        {14, 28, 720, 298, 14, 28},  // the open shelf
        {6, 20, 20, 8, 4, 4},        // narrow and short: ears a quarter of the width, half the height
        {6, 2, 20, 32, 5, 2},        // narrow alone: the width's quarter holds the ear
        {6, 100, 40, 100, 6, 14},    // the bottom becomes one curve: (w - 2e) / 2
        {6, 20, 100, 0, 0, 0},       // zero height: a flat line
        {6, -5, 100, 40, 6, 0},      // a negative radius draws square corners
        {nan, nan, 100, 40, 0, 0},   // nonsense draws as nothing rather than a broken path
        {inf, inf, 100, 40, 0, 0},
        {6, 20, -10, 40, 0, 0},      // a negative size counts as empty
    };
    for (const Case& c : cases) {
        const auto clamped = clampNotch(c.ear, c.radius, QRectF(0, 0, c.w, c.h));
        EXPECT_DOUBLE_EQ(clamped.ear, c.e) << c.ear << " " << c.radius << " " << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(clamped.radius, c.r) << c.ear << " " << c.radius << " " << c.w << "x" << c.h;
    }
}

TEST(NotchShape, FillIsNarrowerBelowTheEarsAndRoundedAtTheBottom) {
    const QRectF frame(10, 0, 100, 40);
    const QPainterPath body = NotchShape{6, 10}.path(frame);
    EXPECT_EQ(body.boundingRect(), frame);
    EXPECT_TRUE(body.contains(QPointF(60, 39)));    // the bottom edge's middle
    EXPECT_TRUE(body.contains(QPointF(12.5, 0.2))); // the ear flares out to the top edge
    EXPECT_FALSE(body.contains(QPointF(10.5, 0.5)));
    EXPECT_FALSE(body.contains(QPointF(13, 20)));   // beside the body, below the ear
    EXPECT_FALSE(body.contains(QPointF(17, 39.5))); // cut away by the lower-left corner
    EXPECT_TRUE(body.contains(QPointF(17, 30)));    // above that corner
    // Mirror images on both sides.
    EXPECT_EQ(body.contains(QPointF(17.5, 37)), body.contains(QPointF(102.5, 37)));
}

TEST(NotchShape, OutlineIsOpenAndItsMiddleIsTheBottomCentre) {
    const QRectF frame(0, 0, 193.5, 54.5);
    const QPainterPath outline = NotchOutline{6, 18.5}.path(frame);
    ASSERT_GT(outline.elementCount(), 2);
    const QPointF first = outline.elementAt(0);
    const QPointF last = outline.elementAt(outline.elementCount() - 1);
    EXPECT_EQ(first, QPointF(0, 0));
    EXPECT_EQ(last, QPointF(193.5, 0)); // ends at the other top corner: no top edge
    const QPointF middle = outline.pointAtPercent(0.5);
    EXPECT_NEAR(middle.x(), 193.5 / 2, 1e-3);
    EXPECT_NEAR(middle.y(), 54.5, 1e-3);
}

TEST(NotchShape, OutlineRunsOneAndAHalfInsideTheFill) {
    // The pulse draws the fill W x (h + 24) and the trace (W - 3) x (h + 22.5), 1.5 in from the
    // fill's left: with radii 20 and 18.5 both lower corners share their centre.
    const NotchMeasures measures;
    const double w = measures.drawnWidth(200);
    const QRectF fill(0, 0, w, 56);
    const QRectF trace(1.5, 0, w - 3, 54.5);
    const QPainterPath body = NotchShape{6, measures.fillRadius()}.path(fill);
    const QPainterPath line = NotchOutline{6, measures.outlineRadius()}.path(trace);
    for (int i = 1; i < 40; ++i) {
        const QPointF p = line.pointAtPercent(i / 40.0);
        EXPECT_TRUE(body.contains(p)) << i;
        // 1.5 from the fill's edge in every direction: a point 1.4 further out stays inside.
        const QPointF outward = p + QPointF(p.x() < w / 2 ? -1.4 : 1.4, 0);
        if (p.y() > 8 && p.y() < 30) {
            EXPECT_TRUE(body.contains(outward)) << i;
        }
    }
}

TEST(NotchShape, InterpolatesEarAndRadiusTogether) {
    const NotchShape closed{6, 20};
    const NotchShape open{14, 28};
    EXPECT_EQ(NotchShape::interpolated(closed, open, 0), closed);
    EXPECT_EQ(NotchShape::interpolated(closed, open, 1), open);
    EXPECT_EQ(NotchShape::interpolated(closed, open, 0.5), (NotchShape{10, 24}));
}

TEST(NotchTrigger, LayerIsInsetAndRoundedBelow) {
    struct Case {
        QRectF bounds;
        QRectF expected;
    };
    const Case cases[] = {
        {QRectF(0, 0, 10, 3), QRectF(6, 0, 1, 1)},        // c = 0.5
        {QRectF(0, 0, 200, 32), QRectF(6, 0, 188, 30)},
        {QRectF(0, 0, 0, 0), QRectF(6, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notchTriggerPath(c.bounds).boundingRect(), c.expected) << c.bounds.width();
    }
    const QPainterPath path = notchTriggerPath(QRectF(0, 0, 200, 32));
    EXPECT_TRUE(path.contains(QPointF(100, 29)));
    EXPECT_FALSE(path.contains(QPointF(7, 29.5))); // the rounded corner of up to 12
    EXPECT_TRUE(path.contains(QPointF(7, 1)));
}

TEST(NotchMeasures, StoredNumbersWithTheirFallbacks) {
    struct Case {
        std::optional<DefaultsValue> adjust;
        std::optional<DefaultsValue> radius;
        double drawn185;
        double fill;
        double outline;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 196.5, 20, 18.5},
        {DefaultsValue(-2.5), DefaultsValue(10.0), 194, 10, 8.5},
        {DefaultsValue(std::int64_t{3}), DefaultsValue(std::int64_t{12}), 199.5, 12, 10.5},
        {DefaultsValue(0.0), DefaultsValue(0.0), 196.5, 20, 18.5},
        {DefaultsValue(0.0), DefaultsValue(-4.0), 196.5, 20, 18.5},
        // Out of range, or not a number at all: the built-in values, never a degenerate notch.
        {DefaultsValue(1e300), DefaultsValue(1e300), 196.5, 20, 18.5},
        {DefaultsValue(-500.0), DefaultsValue(65.0), 196.5, 20, 18.5},
        {DefaultsValue("12"), DefaultsValue(true), 196.5, 20, 18.5},
        {DefaultsValue(100.0), DefaultsValue(64.0), 296.5, 64, 62.5},
    };
    test::TempFolder folder;
    UserDefaults defaults("measures", folder.path());
    for (const Case& c : cases) {
        defaults.remove(NotchMeasures::widthAdjustKey);
        defaults.remove(NotchMeasures::bottomRadiusKey);
        if (c.adjust) {
            defaults.set(NotchMeasures::widthAdjustKey, *c.adjust);
        }
        if (c.radius) {
            defaults.set(NotchMeasures::bottomRadiusKey, *c.radius);
        }
        const NotchMeasures m = NotchMeasures::read(defaults);
        EXPECT_DOUBLE_EQ(m.drawnWidth(185), c.drawn185) << c.drawn185 << " " << c.fill;
        EXPECT_DOUBLE_EQ(m.fillRadius(), c.fill) << c.drawn185 << " " << c.fill;
        EXPECT_DOUBLE_EQ(m.outlineRadius(), c.outline) << c.drawn185 << " " << c.fill;
    }
    // Numbers the settings file cannot hold are refused the same way.
    EXPECT_EQ(NotchMeasures::accepted(nan, 100, false), std::nullopt);
    EXPECT_EQ(NotchMeasures::accepted(-inf, 100, false), std::nullopt);
    EXPECT_EQ(NotchMeasures::accepted(-20, 100, false), -20);
    EXPECT_EQ(NotchMeasures::accepted(-20, 100, true), std::nullopt);
}

TEST(NotchScreens, RectangleFromTheTopAreas) {
    using NotchScreens::TopArea;
    struct Case {
        const char* name;
        TopArea area;
        std::optional<QRectF> expected;
    };
    const QRectF primary(0, 0, 1512, 982);
    const QRectF right(1512, 0, 1512, 982);
    const Case cases[] = {
        {"notched", {primary, 33, QRectF(0, 0, 653, 33), QRectF(859, 0, 653, 33)}, QRectF(653, 0, 206, 33)},
        {"no inset", {primary, 0, QRectF(0, 0, 653, 33), QRectF(859, 0, 653, 33)}, std::nullopt},
        {"no left area", {primary, 33, std::nullopt, QRectF(859, 0, 653, 33)}, std::nullopt},
        {"areas touch", {primary, 33, QRectF(0, 0, 700, 33), QRectF(700, 0, 812, 33)}, std::nullopt},
        {"areas overlap", {primary, 33, QRectF(0, 0, 800, 33), QRectF(700, 0, 812, 33)}, std::nullopt},
        // A screen right of the primary: areas relative to it or global give the same notch.
        {"relative", {right, 33, QRectF(0, 0, 653, 33), QRectF(859, 0, 653, 33)}, QRectF(2165, 0, 206, 33)},
        {"global", {right, 33, QRectF(1512, 0, 653, 33), QRectF(2371, 0, 653, 33)}, QRectF(2165, 0, 206, 33)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NotchScreens::notchRect(c.area), c.expected) << c.name;
    }
}

TEST(NotchScreens, OverrideSizeAndTheScreensItNotches) {
    struct Case {
        const char* text;
        std::optional<QSizeF> size;
    };
    const Case cases[] = {
        {"200x32", QSizeF(200, 32)}, {"185.5x33", QSizeF(185.5, 33)}, {"200X32", std::nullopt},
        {"0x32", std::nullopt},      {"-5x3", std::nullopt},          {"200x", std::nullopt},
        {"x32", std::nullopt},       {"abc", std::nullopt},           {"1e9x3", std::nullopt},
        {"200x32x4", std::nullopt},  {" 200x32", std::nullopt},       {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NotchScreens::parseOverride(c.text), c.size) << c.text;
    }

    const char* saved = std::getenv(NotchScreens::overrideVariable);
    ::unsetenv(NotchScreens::overrideVariable);
    EXPECT_EQ(NotchScreens::notchRect(NotchScreens::topArea(QRectF(0, 0, 1280, 1024))), std::nullopt);
    ::setenv(NotchScreens::overrideVariable, "200x32", 1);
    EXPECT_EQ(NotchScreens::notchRect(NotchScreens::topArea(QRectF(0, 0, 1280, 1024))), QRectF(540, 0, 200, 32));
    EXPECT_EQ(NotchScreens::notchRect(NotchScreens::topArea(QRectF(640, 0, 640, 1024))), QRectF(860, 0, 200, 32));
    // A housing as wide as the screen leaves no areas beside it.
    EXPECT_EQ(NotchScreens::notchRect(NotchScreens::topArea(QRectF(0, 0, 200, 100))), std::nullopt);
    ::setenv(NotchScreens::overrideVariable, "wide", 1);
    EXPECT_EQ(NotchScreens::notchRect(NotchScreens::topArea(QRectF(0, 0, 1280, 1024))), std::nullopt);
    if (saved != nullptr) {
        ::setenv(NotchScreens::overrideVariable, saved, 1);
    } else {
        ::unsetenv(NotchScreens::overrideVariable);
    }
}

TEST(NotchPulseTimeline, OneUndisturbedPulse) {
    using NotchPulseTimeline::at;
    // Before and after: nothing.
    EXPECT_EQ(at(-0.1, false, false), PulseFrame{});
    EXPECT_EQ(at(2.3, false, false), PulseFrame{});
    // The start: the drop at the notch's height, nothing traced.
    EXPECT_EQ(at(0, false, false), (PulseFrame{0, 0, 0, 0, true}));
    const PulseFrame growing = at(0.2, false, false);
    EXPECT_GT(growing.grow, 0.5);
    EXPECT_EQ(growing.opacity, 0);
    EXPECT_GT(growing.label, 0);
    EXPECT_LT(growing.label, 1);
    const PulseFrame tracing = at(0.5, false, false);
    EXPECT_DOUBLE_EQ(tracing.opacity, 0.9);
    EXPECT_GT(tracing.progress, 0);
    EXPECT_LT(tracing.progress, 1);
    const PulseFrame traced = at(1.2, false, false);
    EXPECT_DOUBLE_EQ(traced.progress, 1);
    EXPECT_DOUBLE_EQ(traced.label, 1);
    EXPECT_NEAR(traced.grow, 1, 0.01);
    const PulseFrame hiding = at(1.6, false, false);
    EXPECT_LT(hiding.opacity, 0.9);
    EXPECT_GT(hiding.opacity, 0);
    EXPECT_NEAR(hiding.grow, 1, 0.01); // the drop waits until 1.7
    EXPECT_LT(at(1.9, false, false).grow, 0.5);
    const PulseFrame last = at(2.29, false, false);
    EXPECT_TRUE(last.visible);
    EXPECT_NEAR(last.grow, 0, 0.01);
    EXPECT_EQ(last.opacity, 0);
    EXPECT_EQ(last.label, 0);
}

TEST(NotchPulseTimeline, ReduceMotionShowsTheWholeOutlineAndFades) {
    using NotchPulseTimeline::at;
    const PulseFrame start = at(0, true, true);
    EXPECT_EQ(start, (PulseFrame{1, 0, 1, 0, true}));
    const PulseFrame shown = at(0.3, true, true);
    EXPECT_DOUBLE_EQ(shown.opacity, 0.7);
    EXPECT_DOUBLE_EQ(shown.label, 1);
    EXPECT_DOUBLE_EQ(shown.grow, 1);
    // The drop goes back with the ease-in from 1.65 to 1.85.
    EXPECT_DOUBLE_EQ(at(1.64, true, true).grow, 1);
    EXPECT_DOUBLE_EQ(at(1.86, true, true).grow, 0);
    // Switched on between start and hide: the spring's growth, then the reduced shrink.
    EXPECT_LT(at(0.05, false, true).grow, 0.5);
    EXPECT_DOUBLE_EQ(at(1.86, false, true).grow, 0);
    EXPECT_GT(at(1.8, false, false).grow, at(1.8, false, true).grow); // the spring starts later
}

TEST(NotchStates, SignalOnlyOnChange) {
    NotchShelfState state;
    int expanded = 0, size = 0, name = 0;
    QObject::connect(&state, &NotchShelfState::expandedChanged, [&] { ++expanded; });
    QObject::connect(&state, &NotchShelfState::notchSizeChanged, [&] { ++size; });
    QObject::connect(&state, &NotchShelfState::targetNameChanged, [&] { ++name; });
    EXPECT_FALSE(state.expanded());
    EXPECT_EQ(state.notchSize(), QSizeF(200, 32));
    state.setExpanded(false);
    state.setNotchSize(QSizeF(200, 32));
    state.setTargetName(std::nullopt);
    EXPECT_EQ(expanded + size + name, 0);
    state.setExpanded(true);
    state.setNotchSize(QSizeF(185, 32));
    state.setTargetName("Mail");
    state.setTargetName("Mail");
    EXPECT_EQ(expanded, 1);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(name, 1);

    NotchPulseState pulse;
    int ticks = 0;
    QObject::connect(&pulse, &NotchPulseState::tickChanged, [&] { ++ticks; });
    pulse.setTick(0);
    pulse.increment();
    pulse.increment();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(pulse.tick(), 2);
}

} // namespace
} // namespace orvel
