#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::TranslationTarget {

// The language to translate into when the user chose none: English for text in another
// language; for English or unrecognisable plain ASCII text, the first preferred language
// that is not English (as written there), else Spanish.
std::string automatic(std::string_view text, std::span<const std::string> preferredLanguages);

// The dominant language of the text as a BCP 47 language code ("de", "ja", "zh-Hant"), or
// empty when none is found reliably. Looks at the first 2,000 characters.
std::string dominantLanguage(std::string_view text);

// "German (de)": the English display name of a language identifier followed by the
// identifier; the identifier alone when there is no name for it.
std::string languageName(std::string_view identifier);

// The user's preferred languages from the environment (LANGUAGE, then LC_ALL, LC_MESSAGES,
// LANG), as BCP 47 identifiers ("de-DE"), most preferred first.
std::vector<std::string> systemPreferredLanguages();

} // namespace orvel::TranslationTarget
