#pragma once

#include "OrvelCore/Secrets/SensitiveKind.h"
#include "OrvelCore/Secrets/SensitiveMatch.h"
#include "OrvelCore/Secrets/SensitivePattern.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Finds credentials and other secrets in text: a fixed table of rules, the caller's extra
// patterns, and whole-text tests for a clip that is nothing but a code, key or token.
// Every function is pure and may run on any thread at the same time as the others; the
// compiled tables are built once, on first use.
namespace orvel::SensitiveDetector {

// Only the first scanLimit UTF-8 bytes of a text are scanned (cut back to a character
// boundary); secrets after them are not seen.
inline constexpr std::size_t scanLimit = 65536;

// An extra pattern gets at most this much matching work per search step (ICU time-limit
// units, each on the order of a tenth of a millisecond) ...
inline constexpr std::int32_t extraPatternStepLimit = 200;
// ... and at most this much time per text over all its matches. A pattern over either
// limit counts as matching nothing in that text.
inline constexpr std::chrono::milliseconds extraPatternBudget{100};

// The byte length of the scanned prefix of `text`.
std::size_t scanEndIndex(std::string_view text);

// The secrets inside `text`, in text order and pairwise non-overlapping. Extra patterns run
// after the built-in rules, in list order; one that did not compile is skipped.
std::vector<SensitiveMatch> matches(std::string_view text, std::span<const SensitivePattern> extraPatterns);

// Whether the whole text is a secret, and of which kind.
std::optional<SensitiveKind> classify(std::string_view text, std::span<const SensitivePattern> extraPatterns);

// Validators of the rule table and the whole-text tests. Each takes the text as it is.
bool hasLetterAndDigit(std::string_view text);
bool hasMixedCaseAndDigit(std::string_view text);
bool isValidIBAN(std::string_view text);       // ISO 13616 check digits (MOD 97-10)
bool isValidCardNumber(std::string_view text); // issuer prefix and length, then Luhn
bool passesLuhn(std::span<const int> digits);
bool isPlausiblePassword(std::string_view text);
// Mean length of runs of one character class (numbers, capitals, other letters, other),
// with camel case splitting words; +infinity when there are no runs.
double meanRunLength(std::string_view text);
bool isOneTimeCode(std::string_view text);
bool isAWSSecretKey(std::string_view text);
bool isRandomToken(std::string_view text);
// password, genericAPIKey or nothing for one bare token.
std::optional<SensitiveKind> bareTokenKind(std::string_view text);

// The compiled form of an extra pattern (see SensitivePattern); nullptr when `regex` does
// not compile. `name` appears in the log when the pattern runs too long.
struct CompiledPattern;
std::shared_ptr<const CompiledPattern> compile(std::string_view regex, std::string_view name);

} // namespace orvel::SensitiveDetector
