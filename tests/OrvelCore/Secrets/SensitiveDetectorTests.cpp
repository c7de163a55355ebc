#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Secrets/SensitiveDetector.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvel {
namespace {

using SensitiveDetector::classify;
using SensitiveDetector::matches;
using K = SensitiveKind;

const std::vector<SensitivePattern> noPatterns;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out.append(piece);
    }
    return out;
}

// Provider keys are put together from pieces so that the source holds no key-shaped text.
const std::string githubToken = std::string("gh") + "p_" + repeated("aB3dE5", 6);
const std::string stripeKey = std::string("sk") + "_live_" + "4eC39HqLyjWDarjtT1zdp7dc";
const std::string anthropicKey = std::string("sk") + "-ant-api03-" + "Xy7Qk2Lm9Np4Rs8Tv1Wz5Bc";
const std::string openAIKey = std::string("sk") + "-proj-" + "Ab3dEf6hIj9kLm2nOp5qRs8t";
const std::string slackToken = std::string("xo") + "xb-" + "1234567890-abcdefghijKLMN";
const std::string googleKey = std::string("AI") + "za" + "SyD4xK9mP2vL5nQ8wZ3hS6jR1tF7gB0cN4e";
const std::string awsAccessKey = std::string("AK") + "IAIOSFODNN7EXAMPLE";
const std::string awsSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
const std::string jwt = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
                        "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkpvaG4gRG9lIiwiaWF0IjoxNTE2MjM5"
                        "MDIyfQ.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";

struct Case {
    std::string input;
    std::optional<SensitiveKind> kind;
};

TEST(SensitiveClassify, KindsOfWholeTexts) {
    const Case cases[] = {
        // payment cards: valid Luhn and issuer prefix, with or without separators
        {"4111 1111 1111 1111", K::creditCard},
        {"4111-1111-1111-1111", K::creditCard},
        {"5555555555554444", K::creditCard},
        {"3782 822463 10005", K::creditCard},
        {"6011000000000004", K::creditCard},
        {"4111111111111112", std::nullopt},    // Luhn fails
        {"4111 1111-1111 1111", std::nullopt}, // mixed separators
        {"4444 4444 4444 4444", std::nullopt}, // one digit throughout
        {"3600000000004", std::nullopt},       // 13 digits after 36
        {"1234 5678 9012 3456", std::nullopt}, // no issuer
        // IBANs
        {"DE89 3704 0044 0532 0130 00", K::iban},
        {"DE89370400440532013000", K::iban},
        {"GB82 WEST 1234 5698 7654 32", K::iban},
        {"DE88 3704 0044 0532 0130 00", std::nullopt}, // wrong check digits
        // cloud and service keys
        {awsAccessKey, K::awsAccessKey},
        {"AKIA1234", std::nullopt},
        {"aws_secret_access_key = " + awsSecret, K::awsSecretKey},
        {awsSecret, K::awsSecretKey},
        {githubToken, K::githubToken},
        {stripeKey, K::stripeKey},
        {anthropicKey, K::anthropicKey},
        {openAIKey, K::openAIKey},
        {slackToken, K::slackToken},
        {googleKey, K::googleAPIKey},
        {jwt, K::jwt},
        {"token: " + jwt, K::jwt},
        {"api_key=Zx8Qm2Lp9Rt4Vn7Kw3Hs", K::genericAPIKey},
        // bearer and basic credentials
        {"Authorization: Bearer abc123def456ghi789jkl012", K::bearerToken},
        {"Authorization: Basic dXNlcjpwYXNzd29yZA==", K::bearerToken},
        {"Bearer abcdefghijklmnopqrstuvwxyz", std::nullopt}, // letters only
        {"Bearer 12345678901234567890123", std::nullopt},    // digits only
        // passwords after labels
        {"password: hunter2!x", K::password},
        {"pwd=Tr0ub4dor&3", K::password},
        {"PASSWORD = \"S3cure!Pass\"", K::password},
        {"password: correcthorse", std::nullopt}, // a plain word
        {"password: hello!", std::nullopt},
        // one-time codes
        {"Your verification code is 123456", K::oneTimeCode},
        {"G-482913 is your Google verification code", K::oneTimeCode},
        {"123456", K::oneTimeCode},
        {"123 456", K::oneTimeCode},
        {"G-123456", K::oneTimeCode},
        {"20241315", K::oneTimeCode},
        // random tokens
        {"Zx8Qm2Lp9Rt4Vn7Kw3Hs", K::password},
        {"Zx8Qm2Lp9Rt4Vn7Kw3Hs6Jd1Fg5Bc0Np", K::genericAPIKey},
        {"\"xQ7xQ7xQ7xQ7\"", K::password},
        {"aB3!aB3!aB3!aB3!", K::password},
        // ordinary words and numbers
        {"hello world", std::nullopt},
        {"The quick brown fox jumps over the lazy dog", std::nullopt},
        {"password", std::nullopt},
        {"getXMLResponseCode", std::nullopt},
        {"Hello-World-2024", std::nullopt},
        {"configuration_management_system", std::nullopt},
        {"42", std::nullopt},
        {"2024", std::nullopt},
        {"1111", std::nullopt},
        {"20240115", std::nullopt},
        {"123456789", std::nullopt},
        {"3.14159", std::nullopt},
        {"1,000,000", std::nullopt},
        {"2024-01-15", std::nullopt},
        {"555-123-4567", std::nullopt},
        {"+1 (555) 123-4567", std::nullopt},
        {"https://example.com/path?query=1&page=2", std::nullopt},
        {"john.doe@example.com", std::nullopt},
        {"550e8400-e29b-41d4-a716-446655440000", std::nullopt},
        {"#FF8800", std::nullopt},
        {"v1.2.3-beta.4", std::nullopt},
        {"/usr/local/bin/tavra", std::nullopt},
        {"./scripts/Build_2x.sh", std::nullopt},
        {"sha256-Qx9Lm2Kp7Rt4Vn8Wz3Hs6Jd1Fg5Bc0N", std::nullopt},
        {"pk_live_Zx8Qm2Lp9Rt4Vn7Kw3Hs6Jd1Fg5Bc0N", std::nullopt}, // publishable key
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify(c.input, noPatterns), c.kind)
            << "\"" << c.input << "\" gave "
            << (classify(c.input, noPatterns) ? rawValue(*classify(c.input, noPatterns)) : "nothing");
    }
}

struct Found {
    SensitiveKind kind;
    std::string text;
};

std::vector<Found> foundIn(const std::string& text, std::span<const SensitivePattern> extra = noPatterns) {
    std::vector<Found> out;
    for (const auto& m : matches(text, extra)) {
        EXPECT_LT(m.range.lowerBound, m.range.upperBound);
        EXPECT_LE(m.range.upperBound, text.size());
        out.push_back({m.kind, text.substr(m.range.lowerBound, m.range.upperBound - m.range.lowerBound)});
    }
    return out;
}

void expectFound(const std::vector<Found>& actual, const std::vector<Found>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind) << i << ": " << actual[i].text;
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
    }
}

TEST(SensitiveMatches, RangesInALongerTextAreByteOffsetsOfTheSecretsOnly) {
    const std::string text = "Grüße 🎉 deploy notes for the release of Thursday afternoon, as agreed\n"
                             "AWS key: " +
                             awsAccessKey +
                             "\n"
                             "password: S3cure!Pass, then the card 4111 1111 1111 1111 exp 12/29\n"
                             "Authorization: Bearer abc123def456ghi789jkl012\n"
                             "Your login code is 482913. IBAN DE89 3704 0044 0532 0130 00.\n"
                             "Ask the team lead before changing any of these settings again.\n";
    const auto found = matches(text, noPatterns);
    ASSERT_EQ(found.size(), 6u);
    const std::pair<SensitiveKind, std::string> expected[] = {
        {K::awsAccessKey, awsAccessKey},
        {K::password, "S3cure!Pass"},
        {K::creditCard, "4111 1111 1111 1111"},
        {K::bearerToken, "abc123def456ghi789jkl012"},
        {K::oneTimeCode, "482913"},
        {K::iban, "DE89 3704 0044 0532 0130 00"},
    };
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::size_t at = text.find(expected[i].second);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(found[i].kind, expected[i].first) << i;
        EXPECT_EQ(found[i].range, (SensitiveMatch::Range{at, at + expected[i].second.size()})) << i;
    }
    // A secret that is a small part of a text of several lines does not make it a secret.
    EXPECT_EQ(classify(text, noPatterns), std::nullopt);
    // The same secret on one short line does.
    EXPECT_EQ(classify("my card is 4111 1111 1111 1111, expires in December", noPatterns), K::creditCard);
}

TEST(SensitiveMatches, EmptyAndBlankTextsHaveNone) {
    EXPECT_TRUE(matches("", noPatterns).empty());
    EXPECT_TRUE(matches("   \n ", noPatterns).empty());
}

TEST(SensitiveMatches, PrivateKeyBlocksRunToTheirEndMarker) {
    const std::string block =
        "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAx4Zb\nq1w2e3r4\n-----END RSA PRIVATE KEY-----";
    expectFound(foundIn("key:\n" + block + "\nthanks"), {{K::privateKey, block}});

    const std::string pgp =
        "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n-----END PGP PRIVATE KEY BLOCK-----";
    expectFound(foundIn(pgp), {{K::privateKey, pgp}});
    const std::string ssh = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----";
    expectFound(foundIn(ssh), {{K::privateKey, ssh}});
    const std::string pkcs8 = "-----BEGIN PRIVATE KEY-----\nMC4CAQ\n-----END PRIVATE KEY-----";
    expectFound(foundIn("x" + pkcs8), {{K::privateKey, pkcs8}});

    // Without an end marker, only the begin marker.
    expectFound(foundIn("-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE"),
                {{K::privateKey, "-----BEGIN EC PRIVATE KEY-----"}});
    // Two begin markers before one end marker: one span from the first.
    const std::string twice =
        "-----BEGIN PRIVATE KEY-----\na\n-----BEGIN PRIVATE KEY-----\nb\n-----END PRIVATE KEY-----";
    expectFound(foundIn(twice), {{K::privateKey, twice}});
    // Public keys and certificates are not secrets.
    EXPECT_TRUE(matches("-----BEGIN PUBLIC KEY-----\nMCow\n-----END PUBLIC KEY-----", noPatterns).empty());

    // A private key decides the kind even when other secrets cover more of the text.
    const std::string mixed = repeated("password: hunter2!x\n", 20) + "-----BEGIN PRIVATE KEY-----";
    EXPECT_EQ(classify(mixed, noPatterns), K::privateKey);
}

TEST(SensitiveMatches, OverlapsKeepTheEarliestThenLowestRuleThenLongest) {
    // The key-value rule and the JWT rule start at the same place: the JWT rule comes first.
    expectFound(foundIn("token: " + jwt), {{K::jwt, jwt}});
    // The AWS secret rule and the key-value rule report the same 40 characters; the AWS rule
    // comes first.
    expectFound(foundIn("aws_secret_key: " + awsSecret), {{K::awsSecretKey, awsSecret}});
    // A span that starts exactly where the accepted one ends is kept too.
    const std::string block = "-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----";
    const std::string adjacent = block + awsAccessKey;
    expectFound(foundIn(adjacent), {{K::privateKey, block}, {K::awsAccessKey, awsAccessKey}});
}

TEST(SensitiveMatches, OnlyTheCapturedValueIsTheSpan) {
    expectFound(foundIn("password = \"S3cure!Pass\""), {{K::password, "S3cure!Pass"}});
    expectFound(foundIn("Authorization: Basic dXNlcjpwYXNzd29yZA=="),
                {{K::bearerToken, "dXNlcjpwYXNzd29yZA=="}});
    expectFound(foundIn("client_secret: 'Zx8Qm2Lp9Rt4Vn7Kw3Hs'"),
                {{K::genericAPIKey, "Zx8Qm2Lp9Rt4Vn7Kw3Hs"}});
    expectFound(foundIn("Your security code: 123-456."), {{K::oneTimeCode, "123-456"}});
    // Trailing brackets and commas are not part of the test of a plain word.
    expectFound(foundIn("f(password=abcdef)"), {});
    expectFound(foundIn("f(password=abcdef1)"), {{K::password, "abcdef1)"}});
}

TEST(SensitiveMatches, OnlyTheFirst64KiBAreScanned) {
    const std::string filler(SensitiveDetector::scanLimit - 10, 'x');
    expectFound(foundIn(filler + " " + awsAccessKey), {});
    expectFound(foundIn(awsAccessKey + " " + filler + " " + awsAccessKey), {{K::awsAccessKey, awsAccessKey}});
    EXPECT_EQ(classify(filler + " " + awsAccessKey, noPatterns), std::nullopt);

    // The cut moves back to a character boundary: before a two-byte letter that straddles
    // the limit, and before a letter whose combining accent straddles it.
    const std::string straddling = std::string(SensitiveDetector::scanLimit - 1, 'a') + "é";
    EXPECT_EQ(SensitiveDetector::scanEndIndex(straddling), SensitiveDetector::scanLimit - 1);
    const std::string combining = std::string(SensitiveDetector::scanLimit - 1, 'a') + "\u0301";
    EXPECT_EQ(SensitiveDetector::scanEndIndex(combining), SensitiveDetector::scanLimit - 2);
    EXPECT_EQ(SensitiveDetector::scanEndIndex(std::string(SensitiveDetector::scanLimit, 'a')),
              SensitiveDetector::scanLimit);
}

TEST(SensitiveClassify, CoverageAndLengthDecideForTextsWithMatches) {
    // Two matches with the same number of characters: the earlier one names the kind.
    EXPECT_EQ(classify("pwd: Ab3!Ab3!Ab3!Ab3!\napi_key: Ab3dAb3dAb3dAb3d", noPatterns), K::password);
    // Several lines, mostly secret: the secret's kind.
    EXPECT_EQ(classify("id\n" + awsAccessKey, noPatterns), K::awsAccessKey);
    // Several lines, a small part secret: the heuristics reject text with white space.
    EXPECT_EQ(classify("Notes for the meeting\non Tuesday at noon\n" + awsAccessKey, noPatterns),
              std::nullopt);
}

TEST(SensitiveValidators, CardsAndIbans) {
    EXPECT_TRUE(SensitiveDetector::isValidCardNumber("4111111111111111"));
    EXPECT_TRUE(SensitiveDetector::isValidCardNumber("4222222222222"));     // 13-digit Visa
    EXPECT_TRUE(SensitiveDetector::isValidCardNumber("35301113333000001")); // JCB, 17 digits
    EXPECT_TRUE(SensitiveDetector::isValidCardNumber("5018000000000009"));
    EXPECT_FALSE(SensitiveDetector::isValidCardNumber("4111111111111")); // 13 digits, Luhn fails
    EXPECT_FALSE(SensitiveDetector::isValidCardNumber("378282246310005 0"));
    EXPECT_FALSE(SensitiveDetector::isValidCardNumber("3600000000004"));
    EXPECT_FALSE(SensitiveDetector::isValidCardNumber("5555 5555-5555 4444"));
    const int luhnDigits[] = {7, 9, 9, 2, 7, 3, 9, 8, 7, 1, 3};
    EXPECT_TRUE(SensitiveDetector::passesLuhn(luhnDigits));

    EXPECT_TRUE(SensitiveDetector::isValidIBAN("FR14 2004 1010 0505 0001 3M02 606"));
    EXPECT_FALSE(SensitiveDetector::isValidIBAN("fr14 2004 1010 0505 0001 3m02 606")); // lower case
    EXPECT_FALSE(SensitiveDetector::isValidIBAN("DE89 3704"));                         // too short
}

TEST(SensitiveHeuristics, MeanRunLength) {
    EXPECT_DOUBLE_EQ(SensitiveDetector::meanRunLength("XMLParser"), 4.5);
    EXPECT_DOUBLE_EQ(SensitiveDetector::meanRunLength("Hello-World"), 5.0);
    EXPECT_DOUBLE_EQ(SensitiveDetector::meanRunLength("getXMLResponseCode"), 4.5);
    EXPECT_DOUBLE_EQ(SensitiveDetector::meanRunLength("a1b2c3"), 1.0);
    EXPECT_TRUE(std::isinf(SensitiveDetector::meanRunLength("")));
    EXPECT_TRUE(std::isinf(SensitiveDetector::meanRunLength("....")));
}

TEST(SensitiveHeuristics, OneTimeCodes) {
    const std::pair<std::string_view, bool> cases[] = {
        {"123456", true},    {"123 456", true},       {"123-456", true},    {"G-123456", true},
        {"4821", true},      {"20241315", true},      {"1111", false},      {"1987", false},
        {"2024", false},     {"123", false},          {"123456789", false}, {"20240115", false},
        {"19991231", false}, {"１２３４５６", false}, {"12 34", false},     {"12a456", false},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(SensitiveDetector::isOneTimeCode(input), expected) << input;
    }
}

TEST(SensitiveHeuristics, AwsSecretKeys) {
    EXPECT_TRUE(SensitiveDetector::isAWSSecretKey(awsSecret));
    EXPECT_FALSE(SensitiveDetector::isAWSSecretKey(awsSecret.substr(1)));
    EXPECT_FALSE(SensitiveDetector::isAWSSecretKey(awsSecret + "Q"));
    EXPECT_FALSE(SensitiveDetector::isAWSSecretKey("wjalrxutnfemi/k7mdeng/bpxrficyexamplekey"));
    EXPECT_FALSE(SensitiveDetector::isAWSSecretKey("wJalrXUtnFEMI/K7MDENG=bPxRfiCYEXAMPLEKEY"));
}

TEST(SensitiveHeuristics, ACallLikeNameIsNotAToken) {
    struct Case {
        std::string_view text;
        bool token;
    };
    // Only a name of two or more word characters, not starting with a digit, right before "(".
    const Case cases[] = {
        {"Zx8Qm2Lp9Rt4(Vn7Kw3Hs", false},
        {"Zx8Qm2Lp9Rt4_(Vn7Kw3Hs", false},
        {"Zx8Qm2Lp9-_9(Vn7Kw3Hs", false},
        {"Zx8Qm2Lp9-x(Vn7Kw3Hs", true},
        {"Zx8Qm2Lp9-99(Vn7Kw3Hs", true},
        {"Zx8Qm2Lp9-9x(Vn7Kw3Hs", true},
        {"Zx8Qm2Lp9Rt4Vn7Kw3H(", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SensitiveDetector::isRandomToken(c.text), c.token) << c.text;
    }
}

TEST(SensitiveHeuristics, ALongTokenIsJudgedInLinearTime) {
    // Through the backtracking expression a 62 KB token took over 30 s; this one, 600 KB,
    // would take far longer than any test may run.
    const std::string longToken = [] {
        std::string out;
        for (int i = 0; i < 100'000; ++i) {
            out += "aB3xQ9";
        }
        return out;
    }();
    EXPECT_FALSE(SensitiveDetector::isRandomToken(longToken + "("));
    (void)SensitiveDetector::isRandomToken(longToken);
}

TEST(SensitiveHeuristics, RandomTokensAndBareTokenKinds) {
    EXPECT_TRUE(SensitiveDetector::isRandomToken("Zx8Qm2Lp9Rt4Vn7Kw3Hs"));
    EXPECT_TRUE(SensitiveDetector::isRandomToken("Ab3xYz-Qr7pLm-Tu9wVk")); // three groups of six
    EXPECT_FALSE(SensitiveDetector::isRandomToken("Zx8Qm2 Lp9Rt4"));
    EXPECT_FALSE(SensitiveDetector::isRandomToken("abcdef-ghijkl-mnopqr")); // two classes
    EXPECT_FALSE(SensitiveDetector::isRandomToken("./Zx8Qm2Lp9"));
    EXPECT_FALSE(SensitiveDetector::isRandomToken("Zx8Q-1.2"));
    EXPECT_FALSE(SensitiveDetector::isRandomToken("0xDEADbeef12"));
    EXPECT_FALSE(SensitiveDetector::isRandomToken("fooBar(x1)"));

    EXPECT_EQ(SensitiveDetector::bareTokenKind("xQ7xQ7xQ7xQ"), std::nullopt); // 11 characters
    EXPECT_EQ(SensitiveDetector::bareTokenKind("xQ7xQ7xQ7xQ7"), K::password);
    EXPECT_EQ(SensitiveDetector::bareTokenKind("[(xQ7xQ7xQ7xQ7)]"), K::password);
    EXPECT_EQ(SensitiveDetector::bareTokenKind("\"xQ7xQ7xQ7x\""), std::nullopt);
    EXPECT_EQ(SensitiveDetector::bareTokenKind(repeated("xQ7", 10) + "x"), K::password);       // 31
    EXPECT_EQ(SensitiveDetector::bareTokenKind(repeated("xQ7", 10) + "xQ"), K::genericAPIKey); // 32
    EXPECT_EQ(SensitiveDetector::bareTokenKind(repeated("aB3!", 32)), K::password);            // 128
    EXPECT_EQ(SensitiveDetector::bareTokenKind(repeated("aB3!", 32) + "a"), std::nullopt);     // 129
    EXPECT_EQ(SensitiveDetector::bareTokenKind(repeated("xQ7", 171)), std::nullopt);           // 513
}

TEST(SensitiveKinds, RawValuesTitlesAndJson) {
    ASSERT_EQ(allSensitiveKinds.size(), 16u);
    EXPECT_EQ(allSensitiveKinds.front(), K::privateKey);
    EXPECT_EQ(allSensitiveKinds.back(), K::iban);
    for (const auto kind : allSensitiveKinds) {
        EXPECT_EQ(sensitiveKindFromRaw(rawValue(kind)), kind);
        EXPECT_EQ(nlohmann::json(kind).get<SensitiveKind>(), kind);
    }
    EXPECT_EQ(rawValue(K::openAIKey), "openAIKey");
    EXPECT_EQ(title(K::genericAPIKey), "API Key");
    EXPECT_EQ(title(K::oneTimeCode), "One-Time Code");
    EXPECT_EQ(sensitiveKindFromRaw("OpenAIKey"), std::nullopt);
    EXPECT_FALSE(decodeSensitiveKind(nlohmann::json("creditcard")).has_value());
}

TEST(SensitivePatterns, JsonNeedsAllThreeKeys) {
    const auto decoded = decodeSensitivePattern(nlohmann::json::parse(
        R"({"kind":"genericAPIKey","name":"internal","regex":"INT-[0-9]{6}","extra":1})"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->kind(), K::genericAPIKey);
    EXPECT_EQ(decoded->name(), "internal");
    EXPECT_EQ(decoded->regex(), "INT-[0-9]{6}");
    EXPECT_EQ(nlohmann::json(*decoded),
              nlohmann::json::parse(R"({"kind":"genericAPIKey","name":"internal","regex":"INT-[0-9]{6}"})"));

    EXPECT_FALSE(decodeSensitivePattern(nlohmann::json::parse(R"({"kind":"genericAPIKey","name":"x"})")));
    EXPECT_FALSE(
        decodeSensitivePattern(nlohmann::json::parse(R"({"kind":"secret","name":"x","regex":"a"})")));
    EXPECT_FALSE(decodeSensitivePattern(nlohmann::json::parse(R"({"kind":"iban","name":null,"regex":"a"})")));
    EXPECT_FALSE(decodeSensitivePattern(nlohmann::json::parse(R"(["iban","x","a"])")));
    // An expression that does not compile still decodes; the detector skips it.
    const auto broken =
        decodeSensitivePattern(nlohmann::json::parse(R"({"kind":"iban","name":"x","regex":"([a-z"})"));
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->compiled(), nullptr);
}

class CapturedLog {
public:
    CapturedLog() {
        previous_ = setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(rawValue(level)) + " " + std::string(category) + ": " +
                             std::string(message));
        });
    }
    ~CapturedLog() { setLogSink(std::move(previous_)); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    LogSink previous_;
};

TEST(SensitiveExtraPatterns, RunAfterTheBuiltInRules) {
    const std::vector<SensitivePattern> extra = {
        SensitivePattern(K::genericAPIKey, "internal ids", R"(\bINT-[0-9]{6}\b)"),
        SensitivePattern(K::password, "vault", R"(vault:([A-Za-z]{8}))"),
    };
    EXPECT_EQ(classify("INT-123456", extra), K::genericAPIKey);
    EXPECT_EQ(classify("INT-123456", noPatterns), std::nullopt);
    expectFound(foundIn("see vault:abcdefgh and INT-654321", extra),
                {{K::password, "abcdefgh"}, {K::genericAPIKey, "INT-654321"}});
}

TEST(SensitiveExtraPatterns, PrivateKeyKindExtendsToTheEndMarker) {
    const std::vector<SensitivePattern> extra = {SensitivePattern(K::privateKey, "custom", "MY-KEY-START")};
    const std::string block = "MY-KEY-START\nabc\n-----END PRIVATE KEY-----";
    expectFound(foundIn("x " + block + " tail", extra), {{K::privateKey, block}});
    EXPECT_EQ(classify(repeated("words and more words ", 20) + block, extra), K::privateKey);
}

TEST(SensitiveExtraPatterns, AnInvalidPatternIsSkippedSilently) {
    CapturedLog log;
    const std::vector<SensitivePattern> extra = {
        SensitivePattern(K::iban, "broken", "([a-z"),
        SensitivePattern(K::genericAPIKey, "internal ids", R"(\bINT-[0-9]{6}\b)"),
    };
    const std::string text = "card 4111 1111 1111 1111 and INT-123456";
    expectFound(foundIn(text, extra),
                {{K::creditCard, "4111 1111 1111 1111"}, {K::genericAPIKey, "INT-123456"}});
    EXPECT_TRUE(log.lines().empty());
}

TEST(SensitiveExtraPatterns, ACatastrophicPatternTimesOutCountsAsNoMatchAndIsLoggedOnce) {
    CapturedLog log;
    const std::vector<SensitivePattern> extra = {
        SensitivePattern(K::password, "runaway", "(a+)+$"),
        SensitivePattern(K::genericAPIKey, "after it", "b$"),
    };
    const std::string text = awsAccessKey + " " + std::string(64, 'a') + "b";
    for (int i = 0; i < 3; ++i) {
        // The built-in rules and the later pattern still run; the runaway one finds nothing.
        expectFound(foundIn(text, extra), {{K::awsAccessKey, awsAccessKey}, {K::genericAPIKey, "b"}});
    }
    EXPECT_EQ(classify(std::string(64, 'a') + "b", extra), K::genericAPIKey);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "error secrets: sensitive pattern \"runaway\" ran too long; it counts as no match");

    // Copies of a pattern share its compiled form, so a copy is not logged again.
    const std::vector<SensitivePattern> copy = extra;
    EXPECT_TRUE(matches(std::string(64, 'a') + "b", std::span(copy).first(1)).empty());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(SensitiveDetectorThreads, ManyThreadsClassifyAtOnce) {
    const std::vector<SensitivePattern> extra = {
        SensitivePattern(K::genericAPIKey, "internal ids", R"(\bINT-[0-9]{6}\b)")};
    const std::pair<std::string, std::optional<SensitiveKind>> inputs[] = {
        {"4111 1111 1111 1111", K::creditCard}, {"INT-123456", K::genericAPIKey},
        {"password: hunter2!x", K::password},   {"hello world", std::nullopt},
        {"Zx8Qm2Lp9Rt4Vn7Kw3Hs", K::password},
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const auto& [input, kind] = inputs[(t + i) % std::size(inputs)];
                if (classify(input, extra) != kind) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace orvel
