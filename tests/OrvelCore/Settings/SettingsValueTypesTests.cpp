/*
 * Checks that the settings value types and the clip identifiers keep their raw names, defaults,
 * equality and JSON form, since text written in one run has to read back as the same value. Most
 * JSON checks go through one helper that turns a thrown error into an empty optional, so a table
 * row can pair an input with either a value or a rejection. Where the kind of error matters, the
 * test calls the type's own decode function and looks at its error. The tests share no mutable
 * state and can run in any order.
 */
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Settings/HistoryMode.h"
#include "OrvelCore/Settings/LockRule.h"
#include "OrvelCore/Settings/PanelPosition.h"
#include "OrvelCore/Search/RetentionPolicy.h"
#include "OrvelCore/Settings/RowButtons.h"
#include "OrvelCore/Settings/SensitiveHandling.h"
#include "OrvelCore/Settings/Shortcut.h"
#include "OrvelCore/Text/StackSeparator.h"
#include "OrvelCore/Base/Uuid.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace orvel {
namespace {

using Json = nlohmann::json;

// Malformed text makes parse throw and a wrong shape makes get throw; both end as nullopt. An
// expectation of nullopt therefore proves rejection but not its reason.
template <class T> std::optional<T> decode(std::string_view text) {
    try {
        return Json::parse(text).get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The views are stored past each call, so the text that rawValue points to has to outlive the
// call.
TEST(SettingsChoices, RawValuesAreExactCaseNamesInDeclarationOrder) {
    std::vector<std::string_view> raws;
    for (auto mode : allHistoryModes)
        raws.push_back(rawValue(mode));
    for (auto position : allPanelPositions)
        raws.push_back(rawValue(position));
    for (auto handling : allSensitiveHandlings)
        raws.push_back(rawValue(handling));
    for (auto buttons : allRowButtons)
        raws.push_back(rawValue(buttons));
    for (auto separator : allStackSeparators)
        raws.push_back(rawValue(separator));
    // The five lists are joined without dividers and compared in order, so renaming, adding or
    // moving a value in one enum breaks this list. The names are also the stored form, as the
    // StackSeparator JSON test shows.
    const std::vector<std::string_view> expected{
        "persistent", "sessionOnly", "center", "cursor",  "expire", "skip",      "keep", "hoverAndSelection",
        "hover",      "never",       "none",   "newline", "tab",    "returnKey", "comma"};
    EXPECT_EQ(raws, expected);

    EXPECT_EQ(historyModeFromRaw("sessionOnly"), HistoryMode::sessionOnly);
    EXPECT_EQ(stackSeparatorFromRaw("returnKey"), StackSeparator::returnKey);
    // The lookup is exact: another case, an empty string or a blank at either end finds nothing,
    // and nothing is trimmed or folded first.
    for (std::string_view wrong : {"SessionOnly", "sessiononly", "", " sessionOnly", "sessionOnly "}) {
        EXPECT_EQ(historyModeFromRaw(wrong), std::nullopt) << wrong;
    }
    EXPECT_EQ(panelPositionFromRaw("Center"), std::nullopt);
    EXPECT_EQ(sensitiveHandlingFromRaw("delete"), std::nullopt);
    EXPECT_EQ(rowButtonsFromRaw("always"), std::nullopt);
}

TEST(SettingsChoices, StackSeparatorJsonIsItsRawValue) {
    EXPECT_EQ(Json(StackSeparator::returnKey).dump(), "\"returnKey\"");
    EXPECT_EQ(decode<StackSeparator>("\"tab\""), StackSeparator::tab);
    EXPECT_EQ(decode<StackSeparator>("\"Tab\""), std::nullopt);
    EXPECT_EQ(decode<StackSeparator>("2"), std::nullopt); // never the enum's index
    EXPECT_EQ(decode<StackSeparator>("null"), std::nullopt);
    // A string that names no value counts as corrupted data. The helper would have hidden this, so
    // the decode function is called directly.
    EXPECT_EQ(decodeStackSeparator(Json("Tab")).error(), DecodingError::dataCorrupted);
}

TEST(Shortcut, DefaultIsControlShiftV) {
    const Shortcut shortcut = Shortcut::defaultShortcut();
    EXPECT_EQ(shortcut.keyCode, 9u);
    EXPECT_EQ(shortcut.modifiers, 0x1200u); // control 0x1000 + shift 0x200
    EXPECT_EQ(shortcut.display, "Super+Shift+V");
    // JSON carries the modifiers in decimal: 4096 + 512 = 4608, the same bits as 0x1200.
    EXPECT_EQ(Json(shortcut), Json::parse(R"({"keyCode":9,"modifiers":4608,"display":"Super+Shift+V"})"));
}

TEST(Shortcut, JsonNeedsAllThreeFieldsInRange) {
    // The expected value spells the two symbols as UTF-8 bytes, E2 8C 98 and E2 87 A7, so the
    // display text must pass through decoding byte for byte.
    EXPECT_EQ(decode<Shortcut>(R"({"keyCode":9,"modifiers":768,"display":"⌘⇧V"})"),
              (Shortcut{9, 768, "\xE2\x8C\x98\xE2\x87\xA7V"}));
    // A number written with a fraction part of zero still counts as whole, and an unknown key is
    // ignored.
    EXPECT_EQ(decode<Shortcut>(R"({"keyCode":9.0,"modifiers":768,"display":"x","extra":1})"),
              (Shortcut{9, 768, "x"}));
    // 4294967295 is 2^32 - 1, the largest key code that fits; one more is refused in the list
    // below. Zero modifiers and an empty display are accepted as they are.
    EXPECT_EQ(decode<Shortcut>(R"({"keyCode":4294967295,"modifiers":0,"display":""})"),
              (Shortcut{4294967295u, 0, ""}));
    EXPECT_EQ(decodeShortcut(Json::parse(R"({"keyCode":9,"modifiers":768})")).error(),
              DecodingError::keyNotFound);
    // Each field is missing once, then come wrong types and numbers that are negative, too large
    // or not whole. The numeric rows matter because the JSON library's plain conversion to a
    // 32-bit integer would take true as 1, cut 9.5 to 9 and wrap 4294967296 to 0 instead of
    // failing.
    for (const char* bad : {
             R"({"keyCode":9,"modifiers":768})",
             R"({"keyCode":9,"display":"x"})",
             R"({"modifiers":768,"display":"x"})",
             R"({"keyCode":9,"modifiers":768,"display":null})",
             R"({"keyCode":9,"modifiers":768,"display":5})",
             R"({"keyCode":"9","modifiers":768,"display":"x"})",
             R"({"keyCode":-1,"modifiers":768,"display":"x"})",
             R"({"keyCode":4294967296,"modifiers":768,"display":"x"})",
             R"({"keyCode":9.5,"modifiers":768,"display":"x"})",
             R"({"keyCode":1e300,"modifiers":768,"display":"x"})",
             R"({"keyCode":true,"modifiers":768,"display":"x"})",
             R"([9,768,"x"])",
         }) {
        EXPECT_EQ(decode<Shortcut>(bad), std::nullopt) << bad;
    }
}

// Each inequality changes one field only, so a comparison that forgot that field would fail here.
// For the hash only the binding rule is checked: equal shortcuts hash alike. Different ones may
// collide.
TEST(Shortcut, EqualityAndHashCoverAllFields) {
    const Shortcut a{9, 768, "A"};
    EXPECT_NE(a, (Shortcut{9, 768, "B"}));
    EXPECT_NE(a, (Shortcut{9, 769, "A"}));
    EXPECT_NE(a, (Shortcut{8, 768, "A"}));
    EXPECT_EQ(std::hash<Shortcut>{}(a), std::hash<Shortcut>{}(Shortcut{9, 768, "A"}));
}

TEST(RetentionPolicy, DefaultAndJsonForm) {
    const auto policy = RetentionPolicy::defaultPolicy();
    EXPECT_EQ(policy.maxAgeDays, 90);
    EXPECT_EQ(policy.maxCount, 10000);
    // 2147483648 is 2^31, one more than a signed 32-bit integer holds, so this limit needs the
    // 64-bit type.
    EXPECT_EQ(policy.maxBytes, 2147483648);
    EXPECT_EQ(Json(policy), Json::parse(R"({"maxAgeDays":90,"maxCount":10000,"maxBytes":2147483648})"));
    // A limit that is not set is left out of the object rather than written as null.
    EXPECT_EQ(Json(RetentionPolicy{}).dump(), "{}");
    EXPECT_EQ(Json(RetentionPolicy{std::nullopt, 5, std::nullopt}).dump(), R"({"maxCount":5})");

    // An empty policy here means that decoding fails. That differs from RetentionPolicy{}, which
    // is a successful result without limits.
    struct Case {
        const char* json;
        std::optional<RetentionPolicy> policy;
    };
    // Null reads like a missing key, and negative limits decode unchanged, so code that uses a
    // policy can meet -3. The 64-bit range is tested at both ends: 9223372036854775807 fits, while
    // 9223372036854775808 and 9.3e18 lie above it and are refused rather than wrapped or clamped.
    // 3.0 is whole and becomes 3; 5.5 is not and fails.
    const Case cases[] = {
        {"{}", RetentionPolicy{}},
        {R"({"maxAgeDays":null,"other":"x"})", RetentionPolicy{}},
        {R"({"maxAgeDays":7})", RetentionPolicy{7, std::nullopt, std::nullopt}},
        {R"({"maxBytes":9223372036854775807})",
         RetentionPolicy{std::nullopt, std::nullopt, std::numeric_limits<std::int64_t>::max()}},
        {R"({"maxCount":-3})", RetentionPolicy{std::nullopt, -3, std::nullopt}},
        {R"({"maxCount":3.0})", RetentionPolicy{std::nullopt, 3, std::nullopt}},
        {R"({"maxBytes":-9223372036854775808})",
         RetentionPolicy{std::nullopt, std::nullopt, std::numeric_limits<std::int64_t>::min()}},
        {R"({"maxBytes":9223372036854775808})", std::nullopt},
        {R"({"maxBytes":9.3e18})", std::nullopt},
        {R"({"maxCount":true})", std::nullopt},
        {R"({"maxCount":"5"})", std::nullopt},
        {R"({"maxCount":5.5})", std::nullopt},
        {R"({"maxAgeDays":1e300})", std::nullopt},
        {R"({"maxBytes":18446744073709551615})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode<RetentionPolicy>(c.json), c.policy) << c.json;
    }
}

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    const auto uuid = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // The next line dereferences the optional, so a failed parse has to stop the test here.
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), uuid);
    // Only the form with 8-4-4-4-12 hexadecimal digits is read: no missing hyphens, braces, short
    // last group, letter G, underscore in place of a hyphen, or surrounding blanks.
    for (std::string_view bad :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
          "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", " E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F "}) {
        EXPECT_EQ(Uuid::fromString(bad), std::nullopt) << bad;
    }
}

TEST(Uuid, RandomIsVersionFourAndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid uuid = Uuid::random();
        const std::string text = uuid.uuidString();
        // With groups of 8, 4 and 4 digits and their hyphens, the third group starts at index 8 +
        // 1 + 4 + 1 = 14, where the version digit stands.
        EXPECT_EQ(text[14], '4') << text;
        // The fourth group starts at index 14 + 4 + 1 = 19. Its first digit has the top bits 10,
        // which leaves 8, 9, A or B.
        EXPECT_NE(std::string_view("89AB").find(text[19]), std::string_view::npos) << text;
        EXPECT_EQ(Uuid::fromString(text), uuid);
        seen.insert(uuid);
    }
    // A version 4 identifier has 122 random bits, so a repeat among 100 points to a broken
    // generator and not to chance.
    EXPECT_EQ(seen.size(), 100u);
}

// Sets just the two header fields that the rules below depend on; the rest keep their defaults.
ClipHeader header(ClipKind kind, std::optional<std::string> bundleID) {
    ClipHeader h;
    h.kind = kind;
    h.source.bundleID = std::move(bundleID);
    return h;
}

// Every condition that a rule sets must hold, and a rule that sets neither kind nor application
// matches nothing instead of everything.
TEST(LockRule, MatchesByKindAndExactApplication) {
    const LockRule images{Uuid::random(), ClipKind::image, std::nullopt, std::nullopt};
    const LockRule safari{Uuid::random(), std::nullopt, "com.apple.Safari", std::nullopt};
    const LockRule safariImages{Uuid::random(), ClipKind::image, "com.apple.Safari", "Safari"};
    // Has only a shown name, so it has no condition to match by.
    const LockRule nothing{Uuid::random(), std::nullopt, std::nullopt, "Safari"};

    struct Case {
        ClipKind kind;
        std::optional<std::string> bundleID;
        bool images, safari, safariImages, nothing;
    };
    // The third row differs from the second by one lower-case letter in the identifier, and that
    // alone stops both Safari rules. A screenshot is not an image for a rule about images. A clip
    // without an application can still match by kind.
    const Case cases[] = {
        {ClipKind::image, std::nullopt, true, false, false, false},
        {ClipKind::image, "com.apple.Safari", true, true, true, false},
        {ClipKind::image, "com.apple.safari", true, false, false, false},
        {ClipKind::screenshot, "com.apple.Safari", false, true, false, false},
        {ClipKind::text, "com.apple.Safari", false, true, false, false},
        {ClipKind::text, "", false, false, false, false},
    };
    for (const Case& c : cases) {
        // Four expectations run for each row, so the trace tells which kind and application a
        // failure belongs to.
        SCOPED_TRACE(std::string(rawValue(c.kind)) + " " + c.bundleID.value_or("(none)"));
        const ClipHeader h = header(c.kind, c.bundleID);
        EXPECT_EQ(images.matches(h), c.images);
        EXPECT_EQ(safari.matches(h), c.safari);
        EXPECT_EQ(safariImages.matches(h), c.safariImages);
        EXPECT_EQ(nothing.matches(h), c.nothing);
    }
    // The shown name never takes part.
    LockRule renamed = safari;
    renamed.appName = "Something else";
    EXPECT_TRUE(renamed.matches(header(ClipKind::link, "com.apple.Safari")));
}

TEST(LockRule, IdentityIsPartOfEquality) {
    const LockRule a{Uuid::random(), ClipKind::code, "org.example", "Example"};
    LockRule b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<LockRule>{}(a), std::hash<LockRule>{}(b));
    // Everything else stays equal, so the new id alone has to make the rules differ.
    b.id = Uuid::random();
    EXPECT_NE(a, b);
    EXPECT_NE(LockRule{}.id, LockRule{}.id); // every new rule gets its own id
}

TEST(LockRule, JsonForm) {
    const auto id = *Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Json(LockRule{id, std::nullopt, std::nullopt, std::nullopt}).dump(),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
    // Compared as parsed JSON, so the order of the members does not count.
    EXPECT_EQ(Json(LockRule{id, ClipKind::screenshot, "b", "n"}),
              Json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"screenshot",
                              "bundleID":"b","appName":"n"})"));

    struct Case {
        const char* json;
        std::optional<LockRule> rule;
    };
    // Only the id is required, and either letter case gives the same id. A null kind or
    // application reads as not set, but a present value has to be valid: an unknown or wrongly
    // cased kind fails the whole rule instead of dropping that condition, which would make the
    // rule match more clips than it was meant to.
    const Case cases[] = {
        {R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})",
         LockRule{id, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"image","bundleID":"b","appName":"n","x":1})",
         LockRule{id, ClipKind::image, "b", "n"}},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":null,"bundleID":null})",
         LockRule{id, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"kind":"image"})", std::nullopt},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"pdf"})", std::nullopt},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"Image"})", std::nullopt},
        {R"({"id":"not-a-uuid"})", std::nullopt},
        {R"({"id":null})", std::nullopt},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","bundleID":7})", std::nullopt},
        {R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode<LockRule>(c.json), c.rule) << c.json;
    }
    // A list is read whole or not at all.
    EXPECT_EQ(
        decode<std::vector<LockRule>>(R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},{"kind":"image"}])"),
        std::nullopt);
}

} // namespace
} // namespace orvel
