#pragma once

#include <QFont>
#include <QString>

namespace orvel {

// What a text preview shows: plain text in one font and line spacing, or HTML copied from
// another application (shown through a document that loads nothing from outside).
struct AttributedText {
    QString text;
    bool html = false;
    QFont font;
    double lineSpacing = 0; // extra pixels between lines

    friend bool operator==(const AttributedText&, const AttributedText&) = default;
};

} // namespace orvel
