#pragma once

#include "OrvelCore/Base/Date.h"

#include <optional>
#include <string>

namespace orvel {

// What a snippet expansion reads. The caller supplies the moment and the user's settings;
// the expander reads no clock, locale or zone of its own.
struct SnippetContext {
    Date now;                             // the instant every date and time placeholder shows
    std::optional<std::string> clipboard; // what {clipboard} inserts
    std::string calendar; // CLDR calendar type ("gregorian", "japanese", ...); empty: the locale's
    std::string locale;   // ICU locale identifier ("en_US", "de_DE")
    std::string timeZone; // IANA zone ("Europe/Berlin") or "UTC"; an unknown id reads as UTC
};

} // namespace orvel
