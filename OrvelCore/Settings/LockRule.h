#pragma once

#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Model/DecodingError.h"
#include "OrvelCore/Base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class ClipHeader;

// One of the user's rules for locking newly captured clips at once.
struct LockRule {
    Uuid id = Uuid::random();            // a new rule gets a fresh identity
    std::optional<ClipKind> kind;        // none: any kind
    std::optional<std::string> bundleID; // none: any application
    std::optional<std::string> appName;  // shown with the rule, never matched

    // Whether the rule applies to a stored clip: the kind (when set) must be the clip's, and
    // the application (when set) must be the clip's recorded source, compared exactly. A rule
    // with neither kind nor application matches nothing.
    bool matches(const ClipHeader& header) const;

    // All four fields, the id included: two rules for the same clips are still two rules.
    friend bool operator==(const LockRule&, const LockRule&) = default;
};

// JSON form: {"id": upper-case UUID text, "kind": raw value, "bundleID": ..., "appName": ...};
// "id" is always written and required, the others are written only when set (null reads as
// absent). Reading fails when "id" is missing or not a UUID, when "kind" is present but not a
// clip kind, or when a present field has the wrong type; unknown keys are ignored.
void to_json(nlohmann::json& json, const LockRule& rule);
std::expected<LockRule, DecodingError> decodeLockRule(const nlohmann::json& json);
void from_json(const nlohmann::json& json, LockRule& rule); // throws DecodingFailure

// A stored rule that could not be read: kept as it was stored, so that writing the list again
// loses nothing, and shown to the user.
struct UnreadableLockRule {
    std::string json;    // the stored element, as JSON text
    std::string problem; // why it was not read, for the log

    friend bool operator==(const UnreadableLockRule&, const UnreadableLockRule&) = default;
};

// The stored list read rule by rule: one bad rule costs only itself. Stored text that is not a
// JSON array is kept whole as one unreadable entry (text that is not JSON as a JSON string).
struct LockRuleList {
    std::vector<LockRule> rules;
    std::vector<UnreadableLockRule> unreadable;

    static LockRuleList decode(std::string_view stored);
    // The rules, then the unreadable entries as they were stored.
    std::string encode() const;
};

} // namespace orvel

template <> struct std::hash<orvel::LockRule> { std::size_t operator()(const orvel::LockRule& rule) const; };
