#include "OrvelUI/Panel/CodeCounts.h"

#include "OrvelCore/Base/Plural.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelUI/Panel/CodeLines.h"

namespace orvel::CodeCounts {

QString countsText(std::string_view raw, const QLocale& locale) {
    const std::size_t lines = CodeLines::lineCount(Text::toUtf16(raw));
    const std::size_t characters = Text::characterCount(raw);
    // A locale that omits grouping by default (the C locale) still groups here.
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return QStringLiteral("%1 %2  ·  %3 %4")
        .arg(grouped.toString(static_cast<qulonglong>(lines)),
             QLatin1String(Plural::noun(static_cast<std::int64_t>(lines), "line", "lines")),
             grouped.toString(static_cast<qulonglong>(characters)),
             QLatin1String(Plural::noun(static_cast<std::int64_t>(characters), "character", "characters")));
}

} // namespace orvel::CodeCounts
