#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace orvel {

// The sections of the settings window, in sidebar order. A section is found by its raw value
// (exact, case-sensitive) and by the sidebar search through its title and hidden keywords.
enum class SettingsSection {
    general,
    history,
    privacy,
    paste,
    screenshots,
    locked,
    collections,
    snippets,
    ai,
    storage,
    transfer,
    updates,
    about,
};

inline constexpr std::size_t settingsSectionCount = 13;
extern const std::array<SettingsSection, settingsSectionCount> allSettingsSections;

std::string_view rawValue(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromRaw(std::string_view raw);
std::string_view title(SettingsSection section);
// The sidebar icon's symbol name.
std::string_view symbol(SettingsSection section);
// Space-separated, lower-case words that only the search reads.
std::string_view keywords(SettingsSection section);

// The sections the sidebar lists for a search text: all of them for an empty query (after
// lower-casing and trimming spaces and tabs), else those whose lower-cased title, or failing
// that whose keywords, contain the query. Canonically equivalent spellings match; accents are
// not folded. Declaration order.
std::vector<SettingsSection> visibleSections(std::string_view search);

} // namespace orvel
