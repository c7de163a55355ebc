/*
 * Builds some of the AI errors and turns an error into the sentence the user sees. The factories
 * store the details of their kind in shared fields, and describe picks the sentence by kind and
 * reads the fields that kind sets. Both errorDescription overloads go through describe and differ
 * only in the locale that groups numbers.
 */
#include "OrvelAI/Vocabulary/AIError.h"

#include "OrvelCore/Base/NumberFormat.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace orvel {
namespace {

// The hosted service's own sentences, which the other providers never use.
constexpr std::string_view cloudNotConfigured =
    "Tavra Cloud AI isn't available yet: it hasn't been set up for your account.";
constexpr std::string_view cloudInvalidToken =
    "Tavra Cloud no longer accepts this app's access token. Sign in again in Settings › AI to renew it.";

// ICU calls do nothing once status holds a failure, so one check after the chain covers both
// steps. For 12000, en_US gives 12,000 and de_DE gives 12.000; on failure NumberFormat::integer
// supplies the number, so the sentence is still complete.
std::string grouped(std::int64_t value, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString formatted = icu::number::NumberFormatter::withLocale(locale)
                                             .grouping(UNUM_GROUPING_AUTO)
                                             .formatInt(value, status)
                                             .toString(status);
    if (U_FAILURE(status)) {
        return NumberFormat::integer(value);
    }
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

std::string describe(const AIError& error, const icu::Locale& locale) {
    using Kind = AIError::Kind;
    switch (error.kind()) {
    case Kind::notConfigured:
        if (error.providerID() == AIProviderID::orvelCloud) {
            return std::string(cloudNotConfigured);
        }
        // The provider is dereferenced unchecked here and for missingAPIKey. The factories of both
        // kinds set it, and a new way to build them must do so too.
        return std::string(title(*error.providerID())) + " isn't set up yet. Choose a model in Settings › AI.";
    case Kind::missingAPIKey:
        return "Add your " + std::string(title(*error.providerID())) + " API key in Settings › AI.";
    case Kind::unavailable:
    case Kind::provider: return error.message();
    case Kind::inputTooLarge:
        return "This item is too long for AI actions (limit " + grouped(error.limit(), locale) + " characters).";
    case Kind::insufficientCredits: return "You're out of Tavra Cloud AI credits.";
    case Kind::http:
        // The status is shown just when there is no message; otherwise the message is the whole
        // sentence.
        if (error.message().empty()) {
            return "The request failed (HTTP " + NumberFormat::integer(error.status()) + ").";
        }
        return error.message();
    case Kind::rateLimited: return "Too many requests. Try again in a moment.";
    case Kind::dailyCap: return "You've reached today's Tavra Cloud AI limit. It resets tomorrow.";
    case Kind::invalidToken: return std::string(cloudInvalidToken);
    case Kind::cancelled: return "Cancelled.";
    }
    // Each declared kind returns above, so this covers a value outside the enumeration. Having no
    // default case lets compilers warn when a new kind is not handled.
    return error.message();
}

} // namespace

AIError AIError::inputTooLarge(std::int64_t limit) {
    AIError error(Kind::inputTooLarge);
    // number_ holds the limit here but the status in http, so check kind() before choosing a
    // getter.
    error.number_ = limit;
    return error;
}

AIError AIError::insufficientCredits(std::optional<std::int64_t> balance) {
    AIError error(Kind::insufficientCredits);
    error.balance_ = balance;
    return error;
}

AIError AIError::http(int status, std::string message) {
    AIError error(Kind::http);
    error.number_ = status;
    error.message_ = std::move(message);
    return error;
}

AIError AIError::unexpectedResponse(AIProviderID id) {
    // The kind is provider, so callers can't tell this error from other provider failures by kind.
    return provider("Unexpected response from " + std::string(title(id)) + ".");
}

std::string AIError::errorDescription() const { return describe(*this, icu::Locale::getDefault()); }

std::string AIError::errorDescription(std::string_view localeID) const {
    // ICU expects a null-terminated name, which a string_view need not be, hence the copy.
    return describe(*this, icu::Locale(std::string(localeID).c_str()));
}

std::string_view rawValue(AIError::Kind kind) {
    using Kind = AIError::Kind;
    switch (kind) {
    case Kind::notConfigured: return "notConfigured";
    case Kind::missingAPIKey: return "missingAPIKey";
    case Kind::unavailable: return "unavailable";
    case Kind::inputTooLarge: return "inputTooLarge";
    case Kind::insufficientCredits: return "insufficientCredits";
    case Kind::http: return "http";
    case Kind::provider: return "provider";
    case Kind::rateLimited: return "rateLimited";
    case Kind::dailyCap: return "dailyCap";
    case Kind::invalidToken: return "invalidToken";
    case Kind::cancelled: return "cancelled";
    }
    return "provider";
}

} // namespace orvel
