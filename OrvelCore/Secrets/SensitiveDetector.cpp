#include "OrvelCore/Secrets/SensitiveDetector.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Detection/CharacterClasses.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/TextDetector.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvel::SensitiveDetector {

struct CompiledPattern {
    std::unique_ptr<icu::RegexPattern> regex;
    std::string name;
    // A pattern that runs too long is logged the first time only.
    mutable std::atomic<bool> timeoutLogged{false};
};

namespace {

using CharacterClasses::characters;
using Characters = std::vector<std::string_view>;

const Logger log("secrets");

constexpr std::size_t noByteOffset = std::numeric_limits<std::size_t>::max();

std::unique_ptr<icu::RegexPattern> compileExpression(std::string_view expression) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(expression), 0, parseError, status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return pattern;
}

// Our own expressions: a failure is a programming error that no input can cause.
std::unique_ptr<icu::RegexPattern> compileFixed(std::string_view expression) {
    auto pattern = compileExpression(expression);
    if (!pattern) {
        log.fault("built-in expression does not compile: {}", expression);
        std::abort();
    }
    return pattern;
}

// Whether the expression finds a match anywhere in the text.
bool finds(const icu::RegexPattern& pattern, std::string_view text) {
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status)) {
        return false;
    }
    const bool found = matcher->find(status);
    return found && U_SUCCESS(status);
}

// ---- characters

char32_t firstScalar(std::string_view character) {
    return CharacterClasses::firstCodePoint(character);
}

bool isSingleScalar(std::string_view character) {
    return !character.empty() && Text::decodeCodePoint(character, 0).length == character.size();
}

// A single scalar below 0x80, or CR LF.
bool isAscii(std::string_view character) {
    return (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) || character == "\r\n";
}

bool isAsciiDigit(std::string_view character) {
    return character.size() == 1 && character[0] >= '0' && character[0] <= '9';
}

bool isAsciiUpper(std::string_view character) {
    return character.size() == 1 && character[0] >= 'A' && character[0] <= 'Z';
}

bool hasCase(std::string_view character) {
    return Text::uppercased(character) != character || Text::lowercased(character) != character;
}

bool isUpperCase(std::string_view character) {
    if (isSingleScalar(character)) {
        return u_hasBinaryProperty(static_cast<UChar32>(firstScalar(character)), UCHAR_UPPERCASE);
    }
    return !character.empty() && hasCase(character) && Text::uppercased(character) == character;
}

bool isLowerCase(std::string_view character) {
    if (isSingleScalar(character)) {
        return u_hasBinaryProperty(static_cast<UChar32>(firstScalar(character)), UCHAR_LOWERCASE);
    }
    return !character.empty() && hasCase(character) && Text::lowercased(character) == character;
}

bool isOneOf(std::string_view character, std::span<const std::string_view> set) {
    return std::find(set.begin(), set.end(), character) != set.end();
}

bool hasWhiteSpace(const Characters& chars) {
    return std::any_of(chars.begin(), chars.end(), [](auto c) { return CharacterClasses::isWhiteSpace(c); });
}

std::size_t nonWhiteSpaceCount(std::string_view text) {
    std::size_t count = 0;
    Text::forEachCharacter(text, [&](std::string_view c) {
        count += CharacterClasses::isWhiteSpace(c) ? 0 : 1;
        return true;
    });
    return count;
}

bool hasLineBreak(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [codePoint, length] = Text::decodeCodePoint(text, i);
        if (Text::isNewline(codePoint)) {
            return true;
        }
        i += length;
    }
    return false;
}

std::string joined(std::span<const std::string_view> chars) {
    std::string out;
    for (const auto c : chars) {
        out.append(c);
    }
    return out;
}

// The characters meanRunLength skips, and those bareTokenKind trims from a token's ends.
constexpr std::string_view runSeparators[] = {".", "_",  "-", "/", ":", "=", "&", "?", ",", ";", "+", "@",
                                              "#", "\"", "'", "(", ")", "[", "]", "{", "}", "<", ">"};
static_assert(std::size(runSeparators) == 23);
constexpr std::string_view tokenEdgeCharacters[] = {"\"", "'", "`", ",", ";", "(", ")", "[", "]", "{", "}"};
static_assert(std::size(tokenEdgeCharacters) == 11);

// ---- the rule table

// Provider prefixes are the published ones: the cloud provider's twelve key-identifier
// prefixes, the code host's token prefixes (ghp, gho, ghu, ghs, ghr, github_pat_), the chat
// service's token types and webhook host, the payment provider's secret, restricted and
// webhook-secret prefixes, the two AI providers' key prefixes and the cloud API-key prefix.
constexpr std::string_view privateKeyBeginExpression =
    R"re(-----BEGIN (?:[A-Z0-9 ]+ )?PRIVATE KEY(?: BLOCK)?-----)re";
constexpr std::string_view privateKeyEndExpression =
    R"re(-----END (?:[A-Z0-9 ]+ )?PRIVATE KEY(?: BLOCK)?-----)re";

using Validator = bool (*)(std::string_view);

struct BuiltInRule {
    SensitiveKind kind;
    std::string_view expression;
    Validator validate;
};

bool openAIKeyValidator(std::string_view text) {
    return hasMixedCaseAndDigit(text.substr(3));
}
bool anthropicKeyValidator(std::string_view text) {
    return hasMixedCaseAndDigit(text.substr(7));
}
bool jwtValidator(std::string_view text) {
    return TextDetector::isJWT(text);
}

const BuiltInRule builtInRuleTable[] = {
    {SensitiveKind::privateKey, privateKeyBeginExpression, nullptr},
    {SensitiveKind::jwt, R"re(\beyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{2,}\.[A-Za-z0-9_-]*)re", jwtValidator},
    {SensitiveKind::awsAccessKey,
     R"re(\b(?:AKIA|ASIA|ABIA|ACCA|AGPA|AIDA|AIPA|ANPA|ANVA|APKA|AROA|ASCA)[A-Z0-9]{16}\b)re", nullptr},
    {SensitiveKind::awsSecretKey,
     R"re((?i)aws[A-Za-z0-9_.-]{0,20}?(?:secret|sk)[A-Za-z0-9_.-]{0,20}?["']?\s*[:=]\s*["']?([A-Za-z0-9/+]{40})(?![A-Za-z0-9/+]))re",
     nullptr},
    {SensitiveKind::githubToken,
     R"re(\b(?:gh[pousr]_[A-Za-z0-9]{36,255}|github_pat_[A-Za-z0-9_]{22,255})\b)re", nullptr},
    {SensitiveKind::slackToken,
     R"re(\bxox[abeoprs]-[A-Za-z0-9-]{10,}|https://hooks\.slack\.com/services/T[A-Z0-9]+/B[A-Z0-9]+/[A-Za-z0-9]+)re",
     nullptr},
    {SensitiveKind::stripeKey,
     R"re(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}\b|\bwhsec_[A-Za-z0-9]{24,}\b)re", nullptr},
    {SensitiveKind::anthropicKey, R"re(\bsk-ant-[A-Za-z0-9_-]{20,})re", anthropicKeyValidator},
    {SensitiveKind::openAIKey, R"re(\bsk-(?!ant-)(?:(?:proj|svcacct|admin)-)?[A-Za-z0-9_-]{20,})re",
     openAIKeyValidator},
    {SensitiveKind::googleAPIKey, R"re(\bAIza[0-9A-Za-z_-]{35}(?![0-9A-Za-z_-]))re", nullptr},
    {SensitiveKind::bearerToken, R"re((?i)\bbearer\s+([A-Za-z0-9._~+/-]{20,}=*))re", hasLetterAndDigit},
    {SensitiveKind::bearerToken, R"re((?i)\bauthorization:\s*basic\s+([A-Za-z0-9+/]{12,}=*))re", nullptr},
    {SensitiveKind::iban, R"re(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?\b)re", isValidIBAN},
    {SensitiveKind::creditCard,
     R"re((?<![\d-])(?:\d{4}[ -]){3}\d{4}(?:[ -]\d{3})?(?![\d])|(?<![\d-])\d{4}[ -]\d{6}[ -]\d{4,5}(?!\d)|(?<![\d-])\d{13,19}(?!\d))re",
     isValidCardNumber},
    {SensitiveKind::oneTimeCode,
     R"re((?i)\b(?:otp|passcode|(?:verification|security|confirmation|login|sign-?in|one[- ]time|auth(?:entication)?|2fa|mfa|access)\s+code)\b[^0-9\n]{0,20}?(\d{3}[- ]\d{3}|\d{4,8})\b)re",
     nullptr},
    {SensitiveKind::oneTimeCode, R"re(\b(?:[A-Z]-)?(\d{4,8}) is your\b[^\n]{0,40}?\bcode\b)re", nullptr},
    {SensitiveKind::password,
     R"re((?i)(?<![A-Za-z])(?:password|passwd|passphrase|pwd)["']?\s*[:=]\s*["']?([^\s"'<>{}$*%,;][^\s"',;]{5,127}))re",
     isPlausiblePassword},
    {SensitiveKind::genericAPIKey,
     R"re((?i)(?:api[_-]?key|api[_-]?secret|api[_-]?token|secret[_-]?key|client[_-]?secret|access[_-]?token|auth[_-]?token|refresh[_-]?token|private[_-]?token|app[_-]?secret|secret|token)["']?\s*[:=]\s*["']?([A-Za-z0-9][A-Za-z0-9_./+=-]{15,511}))re",
     hasLetterAndDigit},
};
static_assert(std::size(builtInRuleTable) == 18);

struct CompiledRule {
    SensitiveKind kind;
    std::unique_ptr<icu::RegexPattern> regex;
    Validator validate;
};

struct Tables {
    std::vector<CompiledRule> rules;
    std::unique_ptr<icu::RegexPattern> privateKeyEnd;
};

const Tables& tables() {
    static const Tables built = [] {
        Tables t;
        for (const auto& rule : builtInRuleTable) {
            t.rules.push_back({rule.kind, compileFixed(rule.expression), rule.validate});
        }
        t.privateKeyEnd = compileFixed(privateKeyEndExpression);
        return t;
    }();
    return built;
}

// The expressions of the whole-text tests.
struct HeuristicExpressions {
    std::unique_ptr<icu::RegexPattern> plainWord = compileFixed(R"re(^[A-Za-z_.]+[?!]?$)re");
    std::array<std::unique_ptr<icu::RegexPattern>, 5> notTokens = {
        compileFixed(R"re(\)[.),;]|U\+[0-9A-Fa-f]{4})re"),
        compileFixed(R"re(^[A-Za-z0-9_./-]+\.[A-Za-z0-9]{1,5}$)re"),
        compileFixed(R"re(^\d{4}-\d{2}-\d{2})re"),
        compileFixed(R"re(\d\.\d)re"),
        compileFixed(R"re(^["']?sha(256|384|512)-)re"),
    };
    std::unique_ptr<icu::RegexPattern> groupedToken =
        compileFixed(R"re(^[A-Za-z0-9]{6}-[A-Za-z0-9]{6}-[A-Za-z0-9]{6}$)re");
};

const HeuristicExpressions& heuristicExpressions() {
    static const HeuristicExpressions built;
    return built;
}

// ---- scanning

// The scanned prefix in UTF-16 for the regex engine, with the byte offset of every UTF-16
// offset (noByteOffset inside a surrogate pair).
struct ScanInput {
    icu::UnicodeString utf16;
    std::vector<std::size_t> byteAt;

    explicit ScanInput(std::string_view prefix) {
        byteAt.reserve(prefix.size() + 1);
        for (std::size_t i = 0; i < prefix.size();) {
            const auto [codePoint, length] = Text::decodeCodePoint(prefix, i);
            utf16.append(static_cast<UChar32>(codePoint));
            byteAt.push_back(i);
            if (codePoint > 0xFFFF) {
                byteAt.push_back(noByteOffset);
            }
            i += length;
        }
        byteAt.push_back(prefix.size());
    }

    std::size_t length() const { return byteAt.size() - 1; }
};

struct Candidate {
    SensitiveKind kind;
    std::size_t lower; // bytes
    std::size_t upper;
    std::size_t order;
    std::int32_t utf16Length;
};

struct RuleRef {
    SensitiveKind kind;
    const icu::RegexPattern* regex;
    Validator validate;
    const CompiledPattern* extra; // set for the caller's patterns, which run with limits
};

// Runs one rule over the prefix and appends its candidates. False when an extra pattern
// ran over its limits; its candidates are then left out.
bool runRule(const RuleRef& rule, std::size_t order, std::string_view text, const ScanInput& input,
             const std::vector<std::int32_t>& endMarkers, std::vector<Candidate>& out) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(rule.regex->matcher(input.utf16, status));
    if (U_FAILURE(status)) {
        return true;
    }
    const auto started = std::chrono::steady_clock::now();
    if (rule.extra != nullptr) {
        matcher->setTimeLimit(extraPatternStepLimit, status);
    }
    const bool hasGroup = matcher->groupCount() >= 1;
    std::vector<Candidate> found;
    while (matcher->find(status) && U_SUCCESS(status)) {
        std::int32_t start = matcher->start(status);
        std::int32_t end = matcher->end(status);
        if (hasGroup) {
            const std::int32_t groupStart = matcher->start(1, status);
            if (U_SUCCESS(status) && groupStart >= 0) {
                start = groupStart;
                end = matcher->end(1, status);
            }
        }
        if (U_FAILURE(status)) {
            break;
        }
        if (rule.kind == SensitiveKind::privateKey) {
            const auto next = std::upper_bound(endMarkers.begin(), endMarkers.end(), end);
            if (next != endMarkers.end()) {
                end = *next;
            }
        }
        if (end - start > 0) {
            const std::size_t lower = input.byteAt[static_cast<std::size_t>(start)];
            const std::size_t upper = input.byteAt[static_cast<std::size_t>(end)];
            if (lower != noByteOffset && upper != noByteOffset &&
                (rule.validate == nullptr || rule.validate(text.substr(lower, upper - lower)))) {
                found.push_back({rule.kind, lower, upper, order, end - start});
            }
        }
        if (rule.extra != nullptr && std::chrono::steady_clock::now() - started > extraPatternBudget) {
            status = U_REGEX_TIME_OUT;
            break;
        }
    }
    if (rule.extra != nullptr && (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW)) {
        if (!rule.extra->timeoutLogged.exchange(true)) {
            log.error("sensitive pattern \"{}\" ran too long; it counts as no match", rule.extra->name);
        }
        return false;
    }
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

} // namespace

std::shared_ptr<const CompiledPattern> compile(std::string_view regex, std::string_view name) {
    auto pattern = compileExpression(regex);
    if (!pattern) {
        return nullptr;
    }
    auto compiled = std::make_shared<CompiledPattern>();
    compiled->regex = std::move(pattern);
    compiled->name = std::string(name);
    return compiled;
}

std::size_t scanEndIndex(std::string_view text) {
    if (text.size() <= scanLimit) {
        return text.size();
    }
    // The last character boundary at or before the limit.
    std::size_t end = 0;
    Text::forEachCharacter(text, [&](std::string_view character) {
        if (end + character.size() > scanLimit) {
            return false;
        }
        end += character.size();
        return true;
    });
    return end;
}

std::vector<SensitiveMatch> matches(std::string_view text, std::span<const SensitivePattern> extraPatterns) {
    if (text.empty()) {
        return {};
    }
    const Tables& table = tables();
    const ScanInput input(text.substr(0, scanEndIndex(text)));

    std::vector<RuleRef> rules;
    rules.reserve(table.rules.size() + extraPatterns.size());
    for (const auto& rule : table.rules) {
        rules.push_back({rule.kind, rule.regex.get(), rule.validate, nullptr});
    }
    for (const auto& pattern : extraPatterns) {
        if (const CompiledPattern* compiled = pattern.compiled()) {
            rules.push_back({pattern.kind(), compiled->regex.get(), nullptr, compiled});
        }
    }

    std::vector<std::int32_t> endMarkers;
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(table.privateKeyEnd->matcher(input.utf16, status));
        while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
            endMarkers.push_back(matcher->end(status));
        }
    }

    std::vector<Candidate> candidates;
    for (std::size_t order = 0; order < rules.size(); ++order) {
        runRule(rules[order], order, text, input, endMarkers, candidates);
    }

    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.lower != b.lower) {
            return a.lower < b.lower;
        }
        if (a.order != b.order) {
            return a.order < b.order;
        }
        return a.utf16Length > b.utf16Length;
    });

    std::vector<SensitiveMatch> result;
    for (const auto& candidate : candidates) {
        if (result.empty() || candidate.lower >= result.back().range.upperBound) {
            result.push_back({candidate.kind, {candidate.lower, candidate.upper}});
        }
    }
    return result;
}

std::optional<SensitiveKind> classify(std::string_view text,
                                      std::span<const SensitivePattern> extraPatterns) {
    const std::vector<SensitiveMatch> found = matches(text, extraPatterns);
    if (std::any_of(found.begin(), found.end(),
                    [](const auto& m) { return m.kind == SensitiveKind::privateKey; })) {
        return SensitiveKind::privateKey;
    }
    const std::string_view trimmed = Text::trimmed(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    if (!found.empty()) {
        const std::size_t total = nonWhiteSpaceCount(text.substr(0, scanEndIndex(text)));
        std::size_t covered = 0;
        const SensitiveMatch* best = nullptr;
        std::size_t bestCount = 0;
        for (const auto& match : found) {
            const std::string_view inside =
                text.substr(match.range.lowerBound, match.range.upperBound - match.range.lowerBound);
            covered += nonWhiteSpaceCount(inside);
            const std::size_t count = Text::characterCount(inside);
            if (best == nullptr || count > bestCount) {
                best = &match;
                bestCount = count;
            }
        }
        if (covered * 2 >= total) {
            return best->kind;
        }
        if (!CharacterClasses::exceedsCharacters(trimmed, 256) && !hasLineBreak(trimmed)) {
            return best->kind;
        }
    }
    if (CharacterClasses::exceedsCharacters(trimmed, 512)) {
        return std::nullopt;
    }
    if (isOneTimeCode(trimmed)) {
        return SensitiveKind::oneTimeCode;
    }
    if (hasWhiteSpace(characters(trimmed))) {
        return std::nullopt;
    }
    if (isAWSSecretKey(trimmed)) {
        return SensitiveKind::awsSecretKey;
    }
    return bareTokenKind(trimmed);
}

// ---- validators

bool hasLetterAndDigit(std::string_view text) {
    bool letter = false;
    bool number = false;
    Text::forEachCharacter(text, [&](std::string_view c) {
        letter = letter || CharacterClasses::isLetter(c);
        number = number || CharacterClasses::isNumeric(c);
        return !(letter && number);
    });
    return letter && number;
}

bool hasMixedCaseAndDigit(std::string_view text) {
    bool upper = false;
    bool lower = false;
    bool number = false;
    Text::forEachCharacter(text, [&](std::string_view c) {
        number = number || CharacterClasses::isNumeric(c);
        upper = upper || isUpperCase(c);
        lower = lower || isLowerCase(c);
        return !(upper && lower && number);
    });
    return upper && lower && number;
}

bool isValidIBAN(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        if (c != ' ') {
            s.push_back(c);
        }
    }
    // Every character must be 0-9 or A-Z, so characters and bytes count alike here.
    for (const char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    if (s.size() < 15 || s.size() > 34) {
        return false;
    }
    std::rotate(s.begin(), s.begin() + 4, s.end());
    int remainder = 0;
    for (const char c : s) {
        const int value = c <= '9' ? c - '0' : c - 'A' + 10;
        remainder = value < 10 ? (remainder * 10 + value) % 97 : (remainder * 100 + value) % 97;
    }
    return remainder == 1;
}

bool passesLuhn(std::span<const int> digits) {
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int value = *it;
        if (doubled) {
            value *= 2;
            if (value > 9) {
                value -= 9;
            }
        }
        sum += value;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

bool isValidCardNumber(std::string_view text) {
    if (text.find(' ') != std::string_view::npos && text.find('-') != std::string_view::npos) {
        return false;
    }
    std::vector<int> digits;
    Text::forEachCharacter(text, [&](std::string_view c) {
        if (isSingleScalar(c)) {
            const double value = u_getNumericValue(static_cast<UChar32>(firstScalar(c)));
            if (value != U_NO_NUMERIC_VALUE && value >= 0 && value == std::floor(value) && value < 1e9) {
                digits.push_back(static_cast<int>(value));
            }
        }
        return digits.size() <= 19;
    });
    const std::size_t n = digits.size();
    if (n < 13 || n > 19) {
        return false;
    }
    if (std::all_of(digits.begin(), digits.end(), [&](int d) { return d == digits[0]; })) {
        return false;
    }
    const int d1 = digits[0];
    const int p2 = digits[0] * 10 + digits[1];
    const int p4 = p2 * 100 + digits[2] * 10 + digits[3];
    bool allowed = false;
    if (d1 == 4) {
        allowed = n == 13 || n == 16 || n == 19;
    } else if ((p2 >= 51 && p2 <= 55) || (p4 >= 2221 && p4 <= 2720)) {
        allowed = n == 16;
    } else if (p2 == 34 || p2 == 37) {
        allowed = n == 15;
    } else if (p2 == 30 || p2 == 36 || p2 == 38 || p2 == 39) {
        allowed = n >= 14;
    } else if (p2 == 35) {
        allowed = n >= 16;
    } else if (d1 == 6 || p2 == 50 || p2 == 56 || p2 == 57 || p2 == 58) {
        allowed = true;
    }
    return allowed && passesLuhn(digits);
}

bool isPlausiblePassword(std::string_view text) {
    constexpr std::string_view trailing[] = {")", "]", "}", ",", ";", "`"};
    Characters chars = characters(text);
    while (!chars.empty() && isOneOf(chars.back(), trailing)) {
        chars.pop_back();
    }
    if (chars.size() < 6) {
        return false;
    }
    return !finds(*heuristicExpressions().plainWord, joined(chars));
}

// ---- whole-text tests

double meanRunLength(std::string_view text) {
    enum class Class { none, number, upper, letter, other };
    Class previous = Class::none;
    std::size_t counted = 0;
    std::vector<std::size_t> runs;
    Text::forEachCharacter(text, [&](std::string_view c) {
        if (isOneOf(c, runSeparators)) {
            previous = Class::none;
            return true;
        }
        ++counted;
        const Class current = CharacterClasses::isNumeric(c)  ? Class::number
                              : isUpperCase(c)                ? Class::upper
                              : CharacterClasses::isLetter(c) ? Class::letter
                                                              : Class::other;
        if (current == previous) {
            ++runs.back();
        } else if (current == Class::letter && previous == Class::upper) {
            if (runs.back() == 1) {
                ++runs.back(); // a capitalised word continues
            } else {
                --runs.back(); // the last capital starts the next word
                runs.push_back(2);
            }
        } else {
            runs.push_back(1);
        }
        previous = current;
        return true;
    });
    if (runs.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    return static_cast<double>(counted) / static_cast<double>(runs.size());
}

bool isOneTimeCode(std::string_view text) {
    Characters s = characters(text);
    if (s.size() >= 6 && isAsciiUpper(s[0]) && s[1] == "-") {
        s.erase(s.begin(), s.begin() + 2);
    }
    if (s.size() == 7 && std::all_of(s.begin(), s.end(), isAscii)) {
        const bool grouped = isAsciiDigit(s[0]) && isAsciiDigit(s[1]) && isAsciiDigit(s[2]) &&
                             (s[3] == "-" || s[3] == " ") && isAsciiDigit(s[4]) && isAsciiDigit(s[5]) &&
                             isAsciiDigit(s[6]);
        if (grouped) {
            return true;
        }
    }
    if (s.size() < 4 || s.size() > 8) {
        return false;
    }
    if (!std::all_of(s.begin(), s.end(), isAsciiDigit)) {
        return false;
    }
    if (std::all_of(s.begin(), s.end(), [&](auto c) { return c == s[0]; })) {
        return false;
    }
    const bool centuryStart = (s[0] == "1" && s[1] == "9") || (s[0] == "2" && s[1] == "0");
    if (s.size() == 4 && centuryStart) {
        return false;
    }
    if (s.size() == 8 && centuryStart) {
        const int month = (s[4][0] - '0') * 10 + (s[5][0] - '0');
        const int day = (s[6][0] - '0') * 10 + (s[7][0] - '0');
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
            return false;
        }
    }
    return true;
}

bool isAWSSecretKey(std::string_view text) {
    const Characters chars = characters(text);
    if (chars.size() != 40) {
        return false;
    }
    for (const auto c : chars) {
        const bool allowed =
            CharacterClasses::isLetter(c) || CharacterClasses::isNumeric(c) || c == "/" || c == "+";
        if (!isAscii(c) || !allowed) {
            return false;
        }
    }
    if (!hasMixedCaseAndDigit(text)) {
        return false;
    }
    const double m = meanRunLength(text);
    if (m <= 3.0) {
        return true;
    }
    if (text.find('/') != std::string_view::npos || text.find('+') != std::string_view::npos) {
        return m <= 4.0;
    }
    return false;
}

// Whether a name of two or more word characters, the first not a digit, comes right before a
// "(" (what `[A-Za-z_][A-Za-z0-9_]+\(` finds). One pass: the backtracking expression took time
// quadratic in a long run of word characters.
bool hasCallLikeName(std::string_view text) {
    const auto isWordStart = [](char c) { return Ascii::isUpper(c) || Ascii::isLower(c) || c == '_'; };
    const auto isWord = [&](char c) { return isWordStart(c) || (c >= '0' && c <= '9'); };
    constexpr std::size_t none = std::string_view::npos;
    std::size_t firstStart = none; // the first possible name start of the current run of word characters
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' && firstStart != none && firstStart + 2 <= i) {
            return true;
        }
        if (!isWord(c)) {
            firstStart = none;
        } else if (firstStart == none && isWordStart(c)) {
            firstStart = i;
        }
    }
    return false;
}

bool isRandomToken(std::string_view text) {
    const Characters chars = characters(text);
    if (hasWhiteSpace(chars)) {
        return false;
    }
    bool lower = false;
    bool upper = false;
    bool number = false;
    bool symbol = false;
    for (const auto c : chars) {
        lower = lower || isLowerCase(c);
        upper = upper || isUpperCase(c);
        const bool isNumber = CharacterClasses::isNumeric(c);
        number = number || isNumber;
        symbol = symbol || (!isNumber && !CharacterClasses::isLetter(c));
    }
    if (int{lower} + int{upper} + int{number} + int{symbol} < 3) {
        return false;
    }
    const auto contains = [&](std::string_view piece) { return text.find(piece) != std::string_view::npos; };
    if (contains("://") || text.starts_with("/") || text.starts_with("~") || text.starts_with("./") ||
        contains("\\")) {
        return false;
    }
    if (TextDetector::link(text) || TextDetector::email(text) || TextDetector::isUUID(text) ||
        TextDetector::colorHex(text) || TextDetector::isPhoneNumber(text)) {
        return false;
    }
    constexpr std::string_view hexPunctuation[] = {":", ".", "-", "_", ","};
    if (std::all_of(chars.begin(), chars.end(), [&](auto c) {
            return CharacterClasses::hexDigitValue(c) >= 0 || isOneOf(c, hexPunctuation);
        })) {
        return false;
    }
    if (text.starts_with("0x") || text.starts_with("0X")) {
        return false;
    }
    if ((contains("(") && contains(")")) || (contains("[") && contains("]")) ||
        (contains("{") && contains("}"))) {
        return false;
    }
    if (contains("`") || contains("${") || contains("$(")) {
        return false;
    }
    if (hasCallLikeName(text)) {
        return false;
    }
    const HeuristicExpressions& expressions = heuristicExpressions();
    for (const auto& expression : expressions.notTokens) {
        if (finds(*expression, text)) {
            return false;
        }
    }
    if (chars.size() == 20 && finds(*expressions.groupedToken, text)) {
        return true;
    }
    return meanRunLength(text) <= 2.2;
}

std::optional<SensitiveKind> bareTokenKind(std::string_view text) {
    Characters chars = characters(text);
    std::size_t begin = 0;
    std::size_t end = chars.size();
    while (begin < end && isOneOf(chars[begin], tokenEdgeCharacters)) {
        ++begin;
    }
    while (end > begin && isOneOf(chars[end - 1], tokenEdgeCharacters)) {
        --end;
    }
    const std::span<const std::string_view> u(chars.data() + begin, end - begin);
    if (u.size() <= 11 || u.size() >= 513) {
        return std::nullopt;
    }
    const std::string token = joined(u);
    if (!isRandomToken(token)) {
        return std::nullopt;
    }
    // The payment provider's publishable keys are meant to be public.
    if (token.starts_with("pk_live_") || token.starts_with("pk_test_")) {
        return std::nullopt;
    }
    const bool keyAlphabet = std::all_of(u.begin(), u.end(), [](auto c) {
        return isAscii(c) &&
               (CharacterClasses::isLetter(c) || CharacterClasses::isNumeric(c) || c == "_" || c == "-");
    });
    if (keyAlphabet) {
        return u.size() >= 32 ? SensitiveKind::genericAPIKey : SensitiveKind::password;
    }
    if (u.size() >= 129) {
        return std::nullopt;
    }
    return SensitiveKind::password;
}

} // namespace orvel::SensitiveDetector
