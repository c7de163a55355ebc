/*
 * Resolves pairs of light and dark colours against an appearance and hands them to Qt.
 * ThemeColor::current() asks for the scheme at each call, so painting code that uses it follows a
 * change as soon as it repaints. applyPalette() ties this together: it sets the palette, sets it
 * again at each change signal, and updates the widgets so that they resolve their colours anew.
 */
#include "OrvelUI/Shared/Theme.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/ThemedStyle.h"

#include <QApplication>
#include <QWidget>

namespace orvel {

QColor ThemeColor::resolve(ColorScheme scheme) const {
    return Theme::dynamicColor(light, dark, scheme);
}

QColor ThemeColor::current() const {
    return resolve(Appearance::current().colorScheme());
}

namespace Theme {

QColor dynamicColor(std::uint32_t light, std::uint32_t dark, ColorScheme scheme) {
    const std::uint32_t value = scheme == ColorScheme::dark ? dark : light;
    // Shifts bind tighter than the mask, so 0x4B5B92 splits into 0x4B red, 0x5B green and 0x92
    // blue; bits above the 24 are dropped.
    return QColor::fromRgb(value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF);
}

KindColors kindColors(ClipKind kind) {
    // There is no default, so a compiler that warns about unhandled enumerators can point out a
    // new kind. Kinds that break out share the neutral pair at the end.
    switch (kind) {
    // The tile's pair comes first, then the symbol's, each with its light value before its dark
    // one.
    case ClipKind::link: return {{0xE7EBF5, 0x1F2536}, {0x3F5290, 0x9DAEE6}};
    case ClipKind::code: return {{0xEDE9F3, 0x272233}, {0x5E4A8C, 0xB7A6E0}};
    case ClipKind::image:
    case ClipKind::screenshot: return {{0xF3ECE6, 0x2E2620}, {0x85563A, 0xD9B294}};
    case ClipKind::video: return {{0xF1E8EC, 0x2E2127}, {0x86425E, 0xDDA2B8}};
    case ClipKind::file: return {{0xECEBE6, 0x28271F}, {0x625C4A, 0xCFC6A6}};
    case ClipKind::text:
    case ClipKind::email:
    case ClipKind::color: break;
    }
    return {{0xEEEFF2, 0x23252A}, {0x5B5F6B, 0xA3A6AF}};
}

const QFont& monoFont() {
    // Built at the first call and not at program start, because fonts need the application object
    // to exist.
    static const QFont font = Fonts::monospaced(11, QFont::Medium);
    return font;
}

const QFont& sectionFont() {
    static const QFont font = Fonts::system(10.5, QFont::DemiBold);
    return font;
}

QPalette palette(ColorScheme scheme) {
    QPalette result;
    const auto set = [&](QPalette::ColorRole role, const ThemeColor& colour) {
        // Covers the active, inactive and disabled groups at once, so the disabled text colours
        // have to be set after these calls or they would be overwritten.
        result.setColor(QPalette::All, role, colour.resolve(scheme));
    };
    set(QPalette::Window, windowBackground);
    set(QPalette::WindowText, textPrimary);
    set(QPalette::Base, surface);
    set(QPalette::AlternateBase, surfaceMuted);
    set(QPalette::ToolTipBase, surface);
    set(QPalette::ToolTipText, textPrimary);
    set(QPalette::PlaceholderText, textTertiary);
    set(QPalette::Text, textPrimary);
    set(QPalette::Button, surface);
    set(QPalette::ButtonText, textPrimary);
    set(QPalette::BrightText, onInk);
    set(QPalette::Light, surfaceRaised);
    set(QPalette::Midlight, surfaceMuted);
    set(QPalette::Mid, hairline);
    set(QPalette::Dark, surfacePressed);
    set(QPalette::Shadow, textTertiary);
    set(QPalette::Highlight, accent);
    set(QPalette::HighlightedText, onInk);
    set(QPalette::Link, accent);
    set(QPalette::LinkVisited, accent);
    // Disabled text is the tertiary colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        result.setColor(QPalette::Disabled, role, textTertiary.resolve(scheme));
    }
    return result;
}

void applyPalette(QGuiApplication& application, Appearance& appearance) {
    // Only a widget application has a style, so that is tested first. The second test keeps a
    // repeated call from installing the style again.
    if (qobject_cast<QApplication*>(&application) != nullptr &&
        qobject_cast<ThemedStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new ThemedStyle); // the application owns it
    }
    // Holds the appearance by reference; it is also the sender of the signal below, so it exists
    // whenever the signal runs this.
    const auto apply = [&appearance] {
        QGuiApplication::setPalette(palette(appearance.colorScheme()));
        // Views that paint theme colours themselves repaint as well.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            for (QWidget* widget : QApplication::allWidgets()) {
                widget->update();
            }
        }
    };
    apply();
    // The application is the context object, so the connection ends with it. Each call adds a
    // connection, so one call per application is enough.
    QObject::connect(&appearance, &Appearance::changed, &application, apply);
}

} // namespace Theme
} // namespace orvel
