#include "OrvelUI/Panel/CodeCounts.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelUI/Panel/CodeLines.h"

namespace orvel::CodeCounts {

QString countsText(std::string_view raw, const QLocale& locale) {
    const std::size_t lines = CodeLines::lineCount(Text::toUtf16(raw));
    const std::size_t characters = Text::characterCount(raw);
    // A locale that omits grouping by default (the C locale) still groups here.
    QLocale grouped = locale;
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return QStringLiteral("%1 %2  ·  %3 characters")
        .arg(grouped.toString(static_cast<qulonglong>(lines)),
             lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
             grouped.toString(static_cast<qulonglong>(characters)));
}

} // namespace orvel::CodeCounts
