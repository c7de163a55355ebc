#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

namespace orvel {

// A kind of secret. Declaration order is fixed: it is the order of allSensitiveKinds.
enum class SensitiveKind {
    privateKey,
    awsAccessKey,
    awsSecretKey,
    githubToken,
    slackToken,
    stripeKey,
    openAIKey,
    anthropicKey,
    googleAPIKey,
    jwt,
    bearerToken,
    genericAPIKey,
    creditCard,
    oneTimeCode,
    password,
    iban,
};

// The case name.
std::string_view rawValue(SensitiveKind kind);
// Exact, case-sensitive match.
std::optional<SensitiveKind> sensitiveKindFromRaw(std::string_view raw);
std::string_view title(SensitiveKind kind);

extern const std::array<SensitiveKind, 16> allSensitiveKinds;

// JSON form: the raw value as a string; any other text fails.
void to_json(nlohmann::json& json, SensitiveKind kind);
std::expected<SensitiveKind, DecodingError> decodeSensitiveKind(const nlohmann::json& json);
void from_json(const nlohmann::json& json, SensitiveKind& kind); // throws DecodingFailure

} // namespace orvel

// Hashing follows the raw value, which is one-to-one with the case.
template <> struct std::hash<orvel::SensitiveKind> {
    std::size_t operator()(orvel::SensitiveKind kind) const {
        return std::hash<std::string_view>{}(orvel::rawValue(kind));
    }
};
