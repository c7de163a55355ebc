#include "OrvelAI/Prompts/TranslationTarget.h"

#include "OrvelCore/Base/Text.h"

#include <cstdio> // compact_lang_det.h uses FILE without including it
#include <cld2/public/compact_lang_det.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace orvel::TranslationTarget {
namespace {

// Characters the recognizer looks at: enough to decide, bounded for long clips.
constexpr std::size_t recognizedPrefix = 2'000;
constexpr std::string_view english = "en";
// Where English text goes when every preferred language is English.
constexpr std::string_view fallbackTarget = "es";

// "de-DE" from "de_DE.UTF-8@euro"; ICU reads only hyphens in language tags.
std::string normalizedTag(std::string_view identifier) {
    std::string tag(identifier.substr(0, identifier.find_first_of(".@")));
    std::ranges::replace(tag, '_', '-');
    return tag;
}

std::optional<icu::Locale> parseTag(std::string_view identifier) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string tag = normalizedTag(identifier);
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status) || locale.isBogus()) {
        return std::nullopt;
    }
    return locale;
}

// The language subtag ("en" for "en-GB"), or nothing when it cannot be told.
std::optional<std::string> languageCode(std::string_view identifier) {
    const auto locale = parseTag(identifier);
    if (!locale || std::string_view(locale->getLanguage()).empty()) {
        return std::nullopt;
    }
    return std::string(locale->getLanguage());
}

bool isEnglish(std::string_view identifier) { return languageCode(identifier) == english; }

// A scalar above 127 is the only way to a character that is not plain ASCII: the one
// ASCII character of two scalars is CR LF, which counts as plain.
bool hasNonAscii(std::string_view text) {
    return std::ranges::any_of(text, [](char byte) { return static_cast<unsigned char>(byte) > 0x7F; });
}

} // namespace

std::string dominantLanguage(std::string_view text) {
    const std::string_view prefix = Text::prefixCharacters(text, recognizedPrefix);
    std::string repaired;
    std::string_view valid = prefix;
    if (!Text::isValidUtf8(prefix)) {
        repaired = Text::repairUtf8(prefix);
        valid = repaired;
    }
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::Language language = CLD2::DetectLanguageCheckUTF8(
        valid.data(), static_cast<int>(valid.size()), true, &reliable, &validPrefix);
    if (language == CLD2::UNKNOWN_LANGUAGE || !reliable) {
        return {};
    }
    return CLD2::LanguageCode(language);
}

std::string automatic(std::string_view text, std::span<const std::string> preferredLanguages) {
    const std::string dominant = dominantLanguage(text);
    if (!dominant.empty() ? !isEnglish(dominant) : hasNonAscii(text)) {
        return std::string(english);
    }
    for (const std::string& preferred : preferredLanguages) {
        if (!isEnglish(preferred)) {
            return preferred;
        }
    }
    return std::string(fallbackTarget);
}

std::string languageName(std::string_view identifier) {
    const std::string fallback(identifier);
    const auto locale = parseTag(identifier);
    if (!locale || std::string_view(locale->getLanguage()).empty()) {
        return fallback;
    }
    const icu::Locale englishNames("en_US");
    icu::UnicodeString languageOnly;
    locale->getDisplayLanguage(englishNames, languageOnly);
    std::string languageText;
    languageOnly.toUTF8String(languageText);
    // ICU echoes a code it has no name for.
    if (languageText.empty() || languageText == locale->getLanguage()) {
        return fallback;
    }
    icu::UnicodeString display;
    locale->getDisplayName(englishNames, display);
    std::string name;
    display.toUTF8String(name);
    if (name.empty() || name == identifier) {
        return fallback;
    }
    return name + " (" + fallback + ")";
}

std::vector<std::string> systemPreferredLanguages() {
    std::vector<std::string> languages;
    const auto add = [&languages](std::string_view identifier) {
        const std::string tag = normalizedTag(identifier);
        if (tag.empty() || tag == "C" || tag == "POSIX" || std::ranges::find(languages, tag) != languages.end()) {
            return;
        }
        languages.push_back(tag);
    };
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            add(value);
            break;
        }
    }
    return languages;
}

} // namespace orvel::TranslationTarget
