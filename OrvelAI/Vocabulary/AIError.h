#pragma once

#include "OrvelAI/Vocabulary/AIProviderID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// The one failure of the AI actions. Every sentence that reaches the user names the
// provider by its title.
class AIError {
public:
    enum class Kind {
        notConfigured,
        missingAPIKey,
        unavailable,
        inputTooLarge,
        insufficientCredits,
        http,
        provider,
        rateLimited,
        dailyCap,
        invalidToken,
        cancelled,
    };

    static AIError notConfigured(AIProviderID id) { return AIError(Kind::notConfigured).withProvider(id); }
    static AIError missingAPIKey(AIProviderID id) { return AIError(Kind::missingAPIKey).withProvider(id); }
    static AIError unavailable(std::string message) { return AIError(Kind::unavailable).withMessage(std::move(message)); }
    static AIError inputTooLarge(std::int64_t limit);
    static AIError insufficientCredits(std::optional<std::int64_t> balance);
    static AIError http(int status, std::string message);
    static AIError provider(std::string message) { return AIError(Kind::provider).withMessage(std::move(message)); }
    static AIError rateLimited() { return AIError(Kind::rateLimited); }
    static AIError dailyCap() { return AIError(Kind::dailyCap); }
    static AIError invalidToken() { return AIError(Kind::invalidToken); }
    static AIError cancelled() { return AIError(Kind::cancelled); }
    // A reply that is not what the provider's protocol promises (bad JSON, an endless line).
    static AIError unexpectedResponse(AIProviderID id);

    Kind kind() const { return kind_; }
    std::optional<AIProviderID> providerID() const { return provider_; } // notConfigured, missingAPIKey
    std::int64_t limit() const { return number_; }                      // inputTooLarge
    std::optional<std::int64_t> balance() const { return balance_; }    // insufficientCredits
    int status() const { return static_cast<int>(number_); }            // http
    const std::string& message() const { return message_; }             // unavailable, http, provider

    // The sentence the user sees; numbers are grouped as the user's locale groups them.
    std::string errorDescription() const;
    // The same, grouping numbers for the given ICU locale ("de_DE", "en_US").
    std::string errorDescription(std::string_view localeID) const;

    friend bool operator==(const AIError&, const AIError&) = default;

private:
    explicit AIError(Kind kind) : kind_(kind) {}
    AIError withProvider(AIProviderID id) && {
        provider_ = id;
        return std::move(*this);
    }
    AIError withMessage(std::string message) && {
        message_ = std::move(message);
        return std::move(*this);
    }

    Kind kind_;
    std::optional<AIProviderID> provider_;
    std::int64_t number_ = 0;
    std::optional<std::int64_t> balance_;
    std::string message_;
};

std::string_view rawValue(AIError::Kind kind);

} // namespace orvel
