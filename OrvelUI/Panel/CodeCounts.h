#pragma once

#include <QLocale>
#include <QString>

#include <string_view>

namespace orvel::CodeCounts {

// The code pane's counts line: "12 lines  ·  1,024 characters", the numbers grouped for the
// locale. Lines follow CodeLines; characters are user-perceived (an emoji with a skin-tone
// modifier, or a CR LF pair, is one).
QString countsText(std::string_view raw, const QLocale& locale = QLocale());

} // namespace orvel::CodeCounts
