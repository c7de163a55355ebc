#include "OrvelCore/Secrets/SensitiveKind.h"

#include "OrvelCore/Model/JsonDecoding.h"

namespace orvel {
namespace {

struct KindInfo {
    std::string_view raw;
    std::string_view title;
};

// Indexed by the enumeration's value.
// clang-format off
constexpr KindInfo kinds[] = {
    {"privateKey", "Private Key"},
    {"awsAccessKey", "AWS Access Key"},
    {"awsSecretKey", "AWS Secret Key"},
    {"githubToken", "GitHub Token"},
    {"slackToken", "Slack Token"},
    {"stripeKey", "Stripe Key"},
    {"openAIKey", "OpenAI Key"},
    {"anthropicKey", "Anthropic Key"},
    {"googleAPIKey", "Google API Key"},
    {"jwt", "JWT"},
    {"bearerToken", "Bearer Token"},
    {"genericAPIKey", "API Key"},
    {"creditCard", "Credit Card"},
    {"oneTimeCode", "One-Time Code"},
    {"password", "Password"},
    {"iban", "IBAN"},
};
// clang-format on
static_assert(std::size(kinds) == 16);

const KindInfo& info(SensitiveKind kind) {
    return kinds[static_cast<std::size_t>(kind)];
}

} // namespace

const std::array<SensitiveKind, 16> allSensitiveKinds = {
    SensitiveKind::privateKey,  SensitiveKind::awsAccessKey, SensitiveKind::awsSecretKey,
    SensitiveKind::githubToken, SensitiveKind::slackToken,   SensitiveKind::stripeKey,
    SensitiveKind::openAIKey,   SensitiveKind::anthropicKey, SensitiveKind::googleAPIKey,
    SensitiveKind::jwt,         SensitiveKind::bearerToken,  SensitiveKind::genericAPIKey,
    SensitiveKind::creditCard,  SensitiveKind::oneTimeCode,  SensitiveKind::password,
    SensitiveKind::iban,
};

std::string_view rawValue(SensitiveKind kind) {
    return info(kind).raw;
}
std::string_view title(SensitiveKind kind) {
    return info(kind).title;
}

std::optional<SensitiveKind> sensitiveKindFromRaw(std::string_view raw) {
    for (SensitiveKind kind : allSensitiveKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

void to_json(nlohmann::json& json, SensitiveKind kind) {
    json = rawValue(kind);
}

std::expected<SensitiveKind, DecodingError> decodeSensitiveKind(const nlohmann::json& json) {
    auto raw = JsonDecoding::readString(json);
    if (!raw)
        return std::unexpected(raw.error());
    if (auto kind = sensitiveKindFromRaw(*raw))
        return *kind;
    return std::unexpected(DecodingError::dataCorrupted);
}

void from_json(const nlohmann::json& json, SensitiveKind& kind) {
    JsonDecoding::assignOrThrow(decodeSensitiveKind(json), kind);
}

} // namespace orvel
