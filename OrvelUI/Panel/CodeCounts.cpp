/*
 * Builds the counts line from a UTF-8 text, converting it to UTF-16 for the line count because
 * CodeLines works on those units.
 */
#include "OrvelUI/Panel/CodeCounts.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelUI/Panel/CodeLines.h"
#include "OrvelUI/Shared/Tr.h"

#include <algorithm>
#include <climits>

namespace orvel::CodeCounts {

QString countsText(std::string_view raw, const QLocale& locale) {
    const std::size_t lines = CodeLines::lineCount(Text::toUtf16(raw));
    const std::size_t characters = Text::characterCount(raw);
    // A locale that omits grouping by default (the C locale) still groups here.
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // The translation takes an int to choose the plural form, so huge counts are capped for that
    // choice alone; the number shown is formatted from the full value.
    const auto count = [](std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); };
    return QStringLiteral("%1  ·  %2")
        .arg(ui::Tr::tr("%1 line(s)", nullptr, count(lines)).arg(grouped.toString(static_cast<qulonglong>(lines))),
             ui::Tr::tr("%1 character(s)", nullptr, count(characters))
                 .arg(grouped.toString(static_cast<qulonglong>(characters))));
}

} // namespace orvel::CodeCounts
