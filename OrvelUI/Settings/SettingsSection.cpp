/*
 * Keeps the facts about each settings section in one table and answers lookups and the sidebar
 * search from it. The accessors index the table by the enum's value, while the raw-value lookup
 * and the search scan it from the top. The search compares a query with copies of the titles and
 * keywords that were normalised in the same way. Because the rows serve both as an index and as
 * the listing order, they must stand in the order of the enum.
 */
#include "OrvelUI/Settings/SettingsSection.h"

#include "OrvelCore/Base/Text.h"

#include <QtGlobal>

#include <string>

namespace orvel {
namespace {

// The views point at string literals, which last as long as the program, so the accessors can hand
// them out freely. The title is the untranslated source text: QT_TRANSLATE_NOOP only marks it, and
// whoever displays it translates it.
struct Facts {
    SettingsSection section;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
    std::string_view keywords;
};

// A new section needs its enum value, a higher settingsSectionCount and a row here at the same
// position. With a row too few the code still compiles, and the last element is then zeroed:
// section general with empty texts.
constexpr std::array<Facts, settingsSectionCount> facts = {{
    {SettingsSection::general, "general", QT_TRANSLATE_NOOP("OrvelUI", "General"), "gearshape",
     "shortcut hotkey launch login startup panel position center cursor buttons hover copy excerpt"},
    {SettingsSection::history, "history", QT_TRANSLATE_NOOP("OrvelUI", "History"), "clock.arrow.circlepath",
     "retention days items clips limit session quit clear trash"},
    {SettingsSection::privacy, "privacy", QT_TRANSLATE_NOOP("OrvelUI", "Privacy"), "hand.raised",
     "tracking analytics local data history finder clipboard access pasteboard paste from other apps allow "
     "deny "
     "ask excluded ignore apps password manager sensitive secrets api keys expire link previews favicons "
     "screen "
     "sharing"},
    {SettingsSection::paste, "paste", QT_TRANSLATE_NOOP("OrvelUI", "Pasting"), "doc.on.clipboard",
     "xtest accessibility plain text restore previous clipboard copy only stack tab form"},
    {SettingsSection::screenshots, "screenshots", QT_TRANSLATE_NOOP("OrvelUI", "Screenshots"),
     "camera.viewfinder", "screen recording desktop cleanup folder ocr text recognition"},
    {SettingsSection::locked, "locked", QT_TRANSLATE_NOOP("OrvelUI", "Locked Items"), "lock",
     "touch id password encrypt relock rules"},
    {SettingsSection::collections, "collections", QT_TRANSLATE_NOOP("OrvelUI", "Collections"), "folder",
     "pinboard group smart saved search"},
    {SettingsSection::snippets, "snippets", QT_TRANSLATE_NOOP("OrvelUI", "Snippets"), "text.quote",
     "templates variables abbreviation"},
    {SettingsSection::ai, "ai", QT_TRANSLATE_NOOP("OrvelUI", "AI"), "sparkles",
     "openai anthropic claude gemini openrouter ollama lm studio on-device apple intelligence key local "
     "model"},
    {SettingsSection::storage, "storage", QT_TRANSLATE_NOOP("OrvelUI", "Storage"), "internaldrive",
     "disk space usage large cleanup"},
    {SettingsSection::transfer, "transfer", QT_TRANSLATE_NOOP("OrvelUI", "Import & Export"),
     "arrow.up.arrow.down.square", "export import backup maccy paste json csv markdown archive"},
    {SettingsSection::updates, "updates", QT_TRANSLATE_NOOP("OrvelUI", "Updates"),
     "arrow.triangle.2.circlepath", "autoupdate beta automatic"},
    {SettingsSection::about, "about", QT_TRANSLATE_NOOP("OrvelUI", "About"), "info.circle",
     "version privacy feedback"},
}};

// Indexes without a range check, so the argument must be a declared enumerator. For example, ai
// has the value 8 and reads facts[8], the ninth row.
const Facts& of(SettingsSection section) {
    return facts[static_cast<std::size_t>(section)];
}

// What the search compares: lower case, in the composed form, so that two spellings of one
// character meet. Titles and keywords are prepared once.
std::string folded(std::string_view text) {
    return Text::nfc(Text::lowercased(text));
}

struct Prepared {
    std::string title;
    std::string keywords;
};

// Built on the first call and kept for the rest of the run. Entry i belongs to facts[i], which
// lets the search go from a match back to its section.
const std::array<Prepared, settingsSectionCount>& prepared() {
    static const std::array<Prepared, settingsSectionCount> all = [] {
        std::array<Prepared, settingsSectionCount> out;
        for (std::size_t i = 0; i < settingsSectionCount; ++i) {
            out[i] = {folded(facts[i].title), folded(facts[i].keywords)};
        }
        return out;
    }();
    return all;
}

} // namespace

const std::array<SettingsSection, settingsSectionCount> allSettingsSections = [] {
    std::array<SettingsSection, settingsSectionCount> out{};
    for (std::size_t i = 0; i < settingsSectionCount; ++i) {
        out[i] = facts[i].section;
    }
    return out;
}();

std::string_view rawValue(SettingsSection section) { return of(section).raw; }
std::string_view title(SettingsSection section) { return of(section).title; }
std::string_view symbol(SettingsSection section) { return of(section).symbol; }
std::string_view keywords(SettingsSection section) { return of(section).keywords; }

// Compares the whole text exactly: "ai" finds its section, while "AI" or an unknown value gives
// none.
std::optional<SettingsSection> settingsSectionFromRaw(std::string_view raw) {
    for (const Facts& entry : facts) {
        if (entry.raw == raw) {
            return entry.section;
        }
    }
    return std::nullopt;
}

std::vector<SettingsSection> visibleSections(std::string_view search) {
    const std::string lower = Text::lowercased(search);
    // The query goes through the same lower-casing and composition as folded(); if the two sides
    // differed, equal words would no longer match. Trimming is extra, so " Auto" becomes "auto"
    // and finds Updates through "autoupdate".
    const std::string query = Text::nfc(Text::trimmedSpacesAndTabs(lower));
    if (query.empty()) {
        return {allSettingsSections.begin(), allSettingsSections.end()};
    }
    std::vector<SettingsSection> out;
    const auto& words = prepared();
    for (std::size_t i = 0; i < settingsSectionCount; ++i) {
        // A plain substring test, not a word match: "key" lists General ("hotkey"), Privacy
        // ("keys") and AI ("key"). A query of several words must occur as one run, so "api keys"
        // finds Privacy but "keys api" finds nothing. Titles are compared in their source
        // language, not as translated.
        if (words[i].title.find(query) != std::string::npos || words[i].keywords.find(query) != std::string::npos) {
            out.push_back(facts[i].section);
        }
    }
    return out;
}

} // namespace orvel
