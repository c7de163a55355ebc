/*
 * Builds fonts from the desktop's own families at design sizes. system() and monospaced() pick a
 * family and share sized(), which converts the size through qtPointSize() and the current logical
 * DPI. The DPI is read at each call, so a font already made keeps its size when the screen
 * changes.
 */
#include "OrvelUI/Shared/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace orvel::Fonts {
namespace {

// The logical DPI Qt assumes without a screen.
constexpr double fallbackDpi = 96;

double logicalDpi() {
    // The primary screen needs a QGuiApplication; with no application, or a plain
    // QCoreApplication, the fallback is used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            return screen->logicalDotsPerInchY();
        }
    }
    return fallbackDpi;
}

QFont sized(QFont font, double points, QFont::Weight weight) {
    font.setPointSizeF(qtPointSize(points));
    font.setWeight(weight);
    return font;
}

} // namespace

double qtPointSize(double points) {
    // At 96 DPI, 12 design points become 12 * 72 / 96 = 9 typographic points, which is 12 pixels.
    return points * 72.0 / logicalDpi();
}

QFont system(double points, QFont::Weight weight) {
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), points, weight);
}

QFont monospaced(double points, QFont::Weight weight) {
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, weight);
}

QFont withDesign(const QFont& font, Design design) {
    QFont result = font;
    switch (design) {
    case Design::standard:
    case Design::rounded:
        result.setFamilies({QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
        break;
    case Design::monospaced:
        result.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        result.setStyleHint(QFont::Monospace);
        break;
    case Design::serif:
        result.setFamilies({QStringLiteral("Serif")});
        // The hint guides Qt's choice of a substitute when no family of that name is found.
        result.setStyleHint(QFont::Serif);
        break;
    }
    return result;
}

} // namespace orvel::Fonts
