#pragma once

#include <compare>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The release notes built into the program: the table of releases with their highlights, and
// the choice of those newer than a version the user ran before.
namespace orvel::WhatsNew {

struct Highlight {
    std::string_view symbol; // a symbol name of the bundled set
    std::string_view title;  // unique within its release
    std::string_view detail;
};

struct Release {
    std::string_view version; // digits and dots, as the program's version
    std::string_view date;    // month and year as shown
    std::span<const Highlight> highlights;
};

// Newest release first.
std::span<const Release> allReleases();

// Numeric string order: runs of digits compare by their value, every other character as itself,
// and a string that is a prefix of the other orders first ("0.1.10" after "0.1.4", "0.1" before
// "0.1.0", digits before "dev").
std::strong_ordering compareVersions(std::string_view a, std::string_view b);

// The releases of the table that order after `version`, newest first; nullopt when none does
// (never an empty list).
std::optional<std::vector<Release>> releases(std::string_view newerThan);

} // namespace orvel::WhatsNew
