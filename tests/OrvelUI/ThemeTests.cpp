/*
 * Checks the colours, palette, motion, fonts, symbols and desktop settings the interface draws on,
 * mostly against literal expected values. Tests that depend on light, dark or reduced motion
 * install a FixedAppearance as the process-wide current one, then read colours or springs that
 * resolve against it. Some switch its scheme midway to see the change carried through. The symbol
 * test gathers names from the table and the sources under TAVRA_SOURCE_DIR and compares them with
 * what Symbols offers. The current appearance and the application palette are shared by the whole
 * process, so tests that alter them reset them before they end.
 */
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Appearance/SystemAppearance.h"
#include "OrvelStore/StoreTestSupport.h"
#include "support/GuiApplicationEnvironment.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace orvel {
namespace {

// Makes the appearance current for one test.
class InjectedAppearance {
public:
    // Registers the address of its own member, so this object has to outlive everything in the
    // test that resolves a colour through it.
    explicit InjectedAppearance(ColorScheme scheme, bool reduceMotion = false) : appearance(scheme, reduceMotion) {
        Appearance::setCurrent(&appearance);
    }
    // Runs before the member is destroyed, so the current pointer never dangles. It sets null
    // instead of an earlier value, so when two of these overlap, the end of either leaves none
    // current.
    ~InjectedAppearance() { Appearance::setCurrent(nullptr); }
    // Public so that a test can switch the scheme while it is current and listen to its signal.
    FixedAppearance appearance;
};

// Qt puts alpha first here, as #AARRGGBB, while the parsed text has it last: FFFFFF80 comes out as
// #80FFFFFF.
QString hexOf(const QColor& colour) {
    return colour.name(QColor::HexArgb).toUpper();
}

TEST(BrandHexColour, ParsesSixOrEightDigitsWithOneOptionalHash) {
    struct Case {
        std::string_view text;
        std::optional<QString> argb;
    };
    // Several rejected rows have an accepted length but a character that is no hex digit. "+FFFFF"
    // is six characters long, and a number parser that takes a sign would let it through; the 0x
    // rows do the same for a prefix.
    const Case cases[] = {
        {"#FFFFFF", "#FFFFFFFF"},
        {"FFFFFF80", "#80FFFFFF"},
        {"#ff8800", "#FFFF8800"},
        {"FF8800", "#FFFF8800"},
        {"#4B5B92", "#FF4B5B92"},
        {"#00000000", "#00000000"},
        {"#FFF", std::nullopt},
        {"#FFFFFFF", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"##FFFFFF", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"+FFFFF", std::nullopt},
        {"-FFFFF", std::nullopt},
        {"#+FFFFF", std::nullopt},
        {" FFFFFF", std::nullopt},
        {"FFFFFF ", std::nullopt},
        {"0xFFFF", std::nullopt},
        {"0xFFFFFF", std::nullopt},
        {"red", std::nullopt},
        {"FFFFFF\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto colour = Brand::colorFromHex(c.text);
        // Stops the test on a mismatch, because the comparison below dereferences c.argb whenever
        // a colour was parsed.
        ASSERT_EQ(colour.has_value(), c.argb.has_value()) << "'" << c.text << "'";
        if (colour) {
            EXPECT_EQ(hexOf(*colour), *c.argb) << c.text;
            // QColor's equality also compares the colour model, so an HSV colour that looks the
            // same would fail here.
            EXPECT_EQ(*colour, colour->toRgb()) << "an sRGB colour, not another model";
        }
    }
}

TEST(Brand, StorageNameFallsBackToTavra) {
    EXPECT_EQ(Brand::storageNameFrom(std::nullopt), "Tavra");
    // An empty name counts as no name, just like an absent one.
    EXPECT_EQ(Brand::storageNameFrom(std::string()), "Tavra");
    EXPECT_EQ(Brand::storageNameFrom(std::string("TavraDev")), "TavraDev");
    EXPECT_EQ(Brand::storageName(), "Tavra");
    EXPECT_EQ(Brand::name, "Tavra");
}

TEST(Theme, ColoursResolveThroughTheInjectedAppearance) {
    struct Case {
        const ThemeColor& colour;
        const char* light;
        const char* dark;
    };
    const Case cases[] = {
        {Theme::windowBackground, "#F7F7F8", "#141518"}, {Theme::surface, "#FFFFFF", "#1B1C20"},
        {Theme::surfaceMuted, "#EEEFF2", "#222328"},     {Theme::surfaceRaised, "#FFFFFF", "#383A42"},
        {Theme::surfacePressed, "#E3E5EA", "#2B2D33"},   {Theme::hairline, "#E1E3E8", "#2A2C31"},
        {Theme::textPrimary, "#17181C", "#ECEDEF"},      {Theme::textSecondary, "#5B5F6B", "#A3A6AF"},
        {Theme::textTertiary, "#83878F", "#787B85"},     {Theme::accent, "#4B5B92", "#9BA7DB"},
        {Theme::accentText, "#4B5B92", "#9BA7DB"},       {Theme::ink, "#17181C", "#ECEDEF"},
        {Theme::onInk, "#FFFFFF", "#141518"},            {Theme::pinned, "#4B5B92", "#9BA7DB"},
        {Theme::accentSoft, "#E6E9F2", "#262A36"},       {Theme::chipFill, "#17181C", "#ECEDEF"},
        {Theme::chipText, "#FFFFFF", "#141518"},         {Theme::success, "#2F7D4F", "#63C38C"},
        {Theme::warning, "#9A6208", "#E7B04F"},          {Theme::danger, "#C0392B", "#F07A6A"},
    };
    // Has to be current before the loop, since current() takes its scheme from whichever
    // appearance is installed.
    InjectedAppearance injected(ColorScheme::light);
    for (const Case& c : cases) {
        // name() without a format leaves alpha out, so the next line checks that separately.
        EXPECT_EQ(c.colour.current().name().toUpper(), c.light);
        EXPECT_EQ(c.colour.current().alpha(), 255);
    }
    QSignalSpy changes(&injected.appearance, &Appearance::changed);
    injected.appearance.setColorScheme(ColorScheme::dark);
    injected.appearance.setColorScheme(ColorScheme::dark);
    EXPECT_EQ(changes.count(), 1) << "an equal value is no change";
    // The same ThemeColor objects now give their dark values, so current() looks the scheme up on
    // each call and keeps no earlier result.
    for (const Case& c : cases) {
        EXPECT_EQ(c.colour.current().name().toUpper(), c.dark);
    }
    // Aliases are the very same colours.
    EXPECT_EQ(&Theme::ink, &Theme::textPrimary);
    // Addresses are compared because equal values could not tell an alias from a second colour
    // that happens to match.
    EXPECT_EQ(&Theme::chipFill, &Theme::textPrimary);
    EXPECT_EQ(&Theme::accentText, &Theme::accent);
    EXPECT_EQ(&Theme::pinned, &Theme::accent);
}

TEST(Theme, KindColoursPairTileAndSymbol) {
    struct Case {
        ClipKind kind;
        std::uint32_t tileLight, tileDark, symbolLight, symbolDark;
    };
    const Case cases[] = {
        {ClipKind::link, 0xE7EBF5, 0x1F2536, 0x3F5290, 0x9DAEE6},
        {ClipKind::code, 0xEDE9F3, 0x272233, 0x5E4A8C, 0xB7A6E0},
        {ClipKind::image, 0xF3ECE6, 0x2E2620, 0x85563A, 0xD9B294},
        {ClipKind::screenshot, 0xF3ECE6, 0x2E2620, 0x85563A, 0xD9B294},
        {ClipKind::video, 0xF1E8EC, 0x2E2127, 0x86425E, 0xDDA2B8},
        {ClipKind::file, 0xECEBE6, 0x28271F, 0x625C4A, 0xCFC6A6},
        {ClipKind::text, 0xEEEFF2, 0x23252A, 0x5B5F6B, 0xA3A6AF},
        {ClipKind::email, 0xEEEFF2, 0x23252A, 0x5B5F6B, 0xA3A6AF},
        {ClipKind::color, 0xEEEFF2, 0x23252A, 0x5B5F6B, 0xA3A6AF},
    };
    for (const Case& c : cases) {
        const Theme::KindColors colours = Theme::kindColors(c.kind);
        // The table holds 0xRRGGBB with no alpha; a QColor built from a QRgb ignores that byte and
        // is opaque. resolve() is handed the scheme, so this test needs no current appearance.
        EXPECT_EQ(colours.tile.resolve(ColorScheme::light), QColor(QRgb(c.tileLight))) << rawValue(c.kind);
        EXPECT_EQ(colours.tile.resolve(ColorScheme::dark), QColor(QRgb(c.tileDark))) << rawValue(c.kind);
        EXPECT_EQ(colours.symbol.resolve(ColorScheme::light), QColor(QRgb(c.symbolLight))) << rawValue(c.kind);
        EXPECT_EQ(colours.symbol.resolve(ColorScheme::dark), QColor(QRgb(c.symbolDark))) << rawValue(c.kind);
    }
}

TEST(Theme, TheApplicationPaletteFollowsTheAppearance) {
    InjectedAppearance injected(ColorScheme::light);
    // The cast gives null if the test program runs with a plain QCoreApplication, which has no
    // palette.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    // Kept because the palette belongs to the whole application and would otherwise leak into
    // later tests.
    const QPalette before = QGuiApplication::palette();
    Theme::applyPalette(*application, injected.appearance);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor(0xF7, 0xF7, 0xF8));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Highlight), QColor(0x4B, 0x5B, 0x92));
    // applyPalette is not called again: the one call above must also have tied the palette to
    // later changes of this appearance.
    injected.appearance.setColorScheme(ColorScheme::dark);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor(0x14, 0x15, 0x18));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Text), QColor(0xEC, 0xED, 0xEF));
    // Disabled text takes the dark value of textTertiary, #787B85.
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text), QColor(0x78, 0x7B, 0x85));
    // Cuts the tie from this appearance to the application first, so nothing can overwrite the
    // palette restored next.
    QObject::disconnect(&injected.appearance, nullptr, application, nullptr);
    QGuiApplication::setPalette(before);
}

TEST(Motion, SpringsSettleAndBecomeAShortEaseOutUnderReduceMotion) {
    {
        InjectedAppearance injected(ColorScheme::light, false);
        for (const Motion& spring : {Brand::quickSpring(), Brand::softSpring()}) {
            // Custom is the type Qt reports for a curve computed by a function, which tells a real
            // spring from the built-in easing used under reduced motion.
            EXPECT_EQ(spring.curve.type(), QEasingCurve::Custom);
            EXPECT_DOUBLE_EQ(spring.curve.valueForProgress(0), 0);
            EXPECT_DOUBLE_EQ(spring.curve.valueForProgress(1), 1);
            // Damped: close to the target before the end, and never far past it.
            EXPECT_NEAR(spring.curve.valueForProgress(0.7), 1, 0.02);
            // Samples the curve in steps of one hundredth and allows an overshoot of at most 1 %.
            for (int step = 0; step <= 100; ++step) {
                EXPECT_LE(spring.curve.valueForProgress(step / 100.0), 1.01);
            }
        }
        // The quick spring is quicker; both run about as long as they take to settle.
        EXPECT_LT(Brand::quickSpring().durationMs, Brand::softSpring().durationMs);
        EXPECT_NEAR(Brand::quickSpring().durationMs, 220, 15);
        EXPECT_NEAR(Brand::softSpring().durationMs, 325, 15);
    }
    // The springs are asked for again below, because their duration and curve follow the
    // appearance that is current at the call.
    InjectedAppearance reduced(ColorScheme::light, true);
    for (const Motion& motion : {Brand::quickSpring(), Brand::softSpring()}) {
        EXPECT_EQ(motion.durationMs, 100);
        EXPECT_EQ(motion.curve.type(), QEasingCurve::OutCubic);
    }
}

TEST(Fonts, APointOfTheDesignIsOnePixel) {
    // A point is 1/72 inch, so n pixels are n * 72 / dpi points. At 96 dpi the title's 13.5
    // becomes 10.125 points.
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    const QFont title = Brand::titleFont();
    EXPECT_DOUBLE_EQ(title.pointSizeF(), 13.5 * 72 / dpi);
    EXPECT_EQ(title.weight(), QFont::Medium);
    EXPECT_DOUBLE_EQ(Brand::detailFont().pointSizeF(), 11.5 * 72 / dpi);
    EXPECT_EQ(Theme::sectionFont().weight(), QFont::DemiBold);
    // A font of 20 points is 20 pixels tall.
    EXPECT_NEAR(QFontInfo(Fonts::system(20)).pixelSize(), 20, 1);
    // QFontInfo describes the font that was actually matched, where QFont would only repeat the
    // request.
    EXPECT_TRUE(QFontInfo(Theme::monoFont()).fixedPitch());
    // Changing the design must keep the weight and size of the font passed in.
    const QFont mono = Fonts::withDesign(Fonts::system(11, QFont::Bold), Fonts::Design::monospaced);
    EXPECT_TRUE(QFontInfo(mono).fixedPitch());
    EXPECT_EQ(mono.weight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(mono.pointSizeF(), 11 * 72 / dpi);
}

// Every line of the symbol table, and every symbol name the code asks for, has a drawing.
std::set<std::string> symbolNamesInTable() {
    // A table that cannot be opened yields an empty set, which the size check in the test below
    // turns into a failure.
    std::ifstream table(TAVRA_SOURCE_DIR "/OrvelUI/Shared/Symbols.txt");
    std::set<std::string> names;
    for (std::string line; std::getline(table, line);) {
        if (!line.empty() && line[0] != '#') {
            // The name ends at the first space. Without a space, find() returns npos and substr()
            // takes the whole line.
            names.insert(line.substr(0, line.find(' ')));
        }
    }
    return names;
}

// Searches the source text, so it finds only names written as a literal first argument; a name
// held in a variable goes unnoticed. The optional word in the pattern also matches declarations
// such as SymbolView view("name").
std::set<std::string> symbolNamesInCode() {
    // Symbols are asked for as Symbols::icon("name", ...), Symbols::pixmap("name", ...) or by a
    // RowIconButton("name", ...) or SymbolView("name", ...).
    const std::regex call(R"((?:Symbols::(?:icon|pixmap|contains)|(?:RowIconButton|SymbolView)(?: \w+)?)\(\s*"([^"]+)\")");
    std::set<std::string> names;
    for (const char* folder : {"OrvelUI", "Tavra"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::filesystem::path(TAVRA_SOURCE_DIR) / folder)) {
            const auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".h") {
                continue;
            }
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            // Needs a variable of its own, because the regex iterators point into this string.
            // Holding the whole file also lets a call match when its name stands on the next line.
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
                names.insert((*it)[1].str());
            }
        }
    }
    return names;
}

TEST(Symbols, EveryNameInUseHasADrawing) {
    const std::set<std::string> table = symbolNamesInTable();
    // Guards against a missing or misread table, with which the comparisons below would prove
    // little.
    ASSERT_GT(table.size(), 50u);
    const auto bundled = Symbols::names();
    // Compares in both directions: a bundled name without a table line fails as well as a line
    // without a drawing.
    EXPECT_EQ(std::set<std::string>(bundled.begin(), bundled.end()), table);
    std::set<std::string> used = table;
    used.merge(symbolNamesInCode());
    for (const std::string& name : used) {
        EXPECT_TRUE(Symbols::contains(name)) << name;
        // 16 x 16 at a pixel ratio of 2 has to give 32 x 32 real pixels.
        const QPixmap drawn = Symbols::pixmap(name, QSize(16, 16), QColor(0x4B, 0x5B, 0x92), 2);
        ASSERT_FALSE(drawn.isNull()) << name;
        const QImage image = drawn.toImage();
        EXPECT_EQ(image.size(), QSize(32, 32));
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only fully opaque pixels must have the exact tint, as soft edges may be rounded.
                if (pixel.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(pixel.rgb(), QColor(0x4B, 0x5B, 0x92).rgb()) << name << " tinted";
                }
            }
        }
        EXPECT_GT(inked, 4) << name << " draws something";
    }
}

TEST(Symbols, UnknownNamesDrawNothing) {
    EXPECT_FALSE(Symbols::contains("no.such.symbol"));
    // A name shaped like a path is not followed out of the symbols.
    EXPECT_FALSE(Symbols::contains("../Symbols"));
    EXPECT_TRUE(Symbols::pixmap("no.such.symbol", QSize(16, 16), Qt::black).isNull());
    EXPECT_TRUE(Symbols::icon("no.such.symbol", Qt::black).isNull());
    const QIcon pin = Symbols::icon("pin.fill", Qt::red);
    ASSERT_FALSE(pin.isNull());
    EXPECT_FALSE(pin.pixmap(QSize(24, 24)).isNull());
}

TEST(SystemAppearance, ReadsEachDesktopsAnswer) {
    EXPECT_EQ(SystemAppearance::schemeFromPortal(0), std::nullopt);
    EXPECT_EQ(SystemAppearance::schemeFromPortal(1), ColorScheme::dark);
    EXPECT_EQ(SystemAppearance::schemeFromPortal(2), ColorScheme::light);
    // A number outside the known answers counts as no preference.
    EXPECT_EQ(SystemAppearance::schemeFromPortal(7), std::nullopt);
    EXPECT_EQ(SystemAppearance::schemeFromGnome("prefer-dark"), ColorScheme::dark);
    EXPECT_EQ(SystemAppearance::schemeFromGnome("prefer-light"), ColorScheme::light);
    EXPECT_EQ(SystemAppearance::schemeFromGnome("default"), std::nullopt);

    test::TempFolder folder;
    const auto kdeglobals = folder / "kdeglobals";
    // A file that does not exist means motion is not reduced.
    EXPECT_FALSE(SystemAppearance::kdeReducesMotion(kdeglobals));
    // The temporary stream closes at the end of this statement, so the next line reads the
    // complete file.
    std::ofstream(kdeglobals) << "[General]\nColorScheme=Breeze\n\n[KDE]\nAnimationDurationFactor=0\n";
    EXPECT_TRUE(SystemAppearance::kdeReducesMotion(kdeglobals));
    // Opening the file again truncates it, so the factor of 0 is gone. Only 0 counts as reduced
    // motion here; 0.5 does not.
    std::ofstream(kdeglobals) << "[KDE]\nAnimationDurationFactor=0.5\n";
    EXPECT_FALSE(SystemAppearance::kdeReducesMotion(kdeglobals));
}

} // namespace
} // namespace orvel
