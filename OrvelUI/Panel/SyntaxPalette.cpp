/*
 * Gives each token role its pair of light and dark colours and builds a run's text format from
 * that pair, resolved for one scheme, so formats have to be built again when the scheme changes.
 */
#include "OrvelUI/Panel/SyntaxPalette.h"

namespace orvel::SyntaxPalette {

using SyntaxHighlighter::TokenRole;

ThemeColor color(TokenRole role) {
    switch (role) {
    case TokenRole::plainText: return {0x1F2328, 0xCDD5DF};
    case TokenRole::keyword: return {0xCF222E, 0xF47067};
    case TokenRole::string: return {0x0A3069, 0x96D0FF};
    case TokenRole::number: return {0x0550AE, 0x6CB6FF};
    case TokenRole::comment: return {0x6E7781, 0x768390};
    case TokenRole::type: return {0x953800, 0xF69D50};
    case TokenRole::functionCall: return {0x8250DF, 0xDCBDFB};
    case TokenRole::attribute: return {0x116329, 0x8DDB8C};
    case TokenRole::member: return {0x0550AE, 0x6CB6FF};
    case TokenRole::jsonKey: return {0x0550AE, 0x6CB6FF};
    case TokenRole::background: return {0xF6F8FA, 0x1E2228};
    case TokenRole::lineNumber: return {0x8C959F, 0x545D68};
    }
    // Reached only by a value outside the enum, which gets the plain text colours.
    return {0x1F2328, 0xCDD5DF};
}

QTextCharFormat format(TokenRole role, const QFont& base, ColorScheme scheme) {
    QTextCharFormat result;
    result.setForeground(color(role).resolve(scheme));
    if (role == TokenRole::comment) {
        QFont italic = base;
        italic.setItalic(true);
        // Copies just the properties explicitly set on the font, italic among them; the others
        // still come from the text's surroundings.
        result.setFont(italic, QTextCharFormat::FontPropertiesSpecifiedOnly);
    }
    return result;
}

} // namespace orvel::SyntaxPalette
