#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/DateInterval.h"
#include "OrvelCore/Search/SearchQuery.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {
class Calendar;
}

// The search-field language: words, "quoted phrases" and key:value filters. Nothing is ever
// rejected: whatever is not a valid filter stays in the query as a lowercased term.
namespace orvel::QueryParser {

struct Token {
    std::string text;    // as typed, case kept
    bool quoted = false; // came from inside double quotes (straight or curly)

    friend bool operator==(const Token&, const Token&) = default;
};

// `now` and `calendar` serve only the date filters.
SearchQuery parse(std::string_view text, Date now, const Calendar& calendar);

std::vector<Token> tokenize(std::string_view text);

// The interval a date key ("from", "after", "since", "before", "on") and its value (both
// lowercased) stand for: a date word or a "yyyy-MM-dd" day, in calendar days of `calendar`.
std::optional<DateInterval> dateInterval(std::string_view key, std::string_view value, Date now,
                                         const Calendar& calendar);

} // namespace orvel::QueryParser
