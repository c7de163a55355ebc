#pragma once

#include <QString>

#include <string_view>

namespace orvel {

// UTF-8 text as Qt holds it; where the program's own text meets Qt.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace orvel
