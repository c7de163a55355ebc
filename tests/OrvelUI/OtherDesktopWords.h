#pragma once

#include <QRegularExpression>
#include <QString>

#include <string>
#include <vector>

namespace orvel::test {

// The words of another desktop found in a text a Linux user reads: its machine and file manager,
// its keyring, its fingerprint check, its permission page and its key glyphs. Product names that
// merely begin with "Mac" (an importer's source) are not among them.
inline std::vector<std::string> otherDesktopWords(const QString& text) {
    static const QRegularExpression words(
        QStringLiteral("\\bMac\\b|\\bMacBook\\b|\\bmacOS\\b|\\bFinder\\b|\\bKeychain\\b|Touch ID|"
                       "\\bAccessibility\\b|[\\x{2318}\\x{2325}\\x{2303}\\x{21E7}]"));
    std::vector<std::string> found;
    for (auto match = words.globalMatch(text); match.hasNext();) {
        found.push_back(match.next().captured().toStdString());
    }
    return found;
}

} // namespace orvel::test
