/*
 * Checks a server address the user typed and says whether a provider's key may be sent to it.
 * Failures are returned as finished sentences for the user, not as error codes.
 */
#include "OrvelAI/Settings/AIServerAddress.h"

#include "OrvelAI/Settings/AIProviderSettings.h"
#include "OrvelCore/Base/Text.h"

namespace orvel::AIServerAddress {
namespace {

constexpr std::string_view notAnAddress =
    "Not saved: enter the server\u2019s full address, starting with http:// or https://.";
constexpr std::string_view wrongScheme = "Not saved: only http:// and https:// addresses can be used.";

} // namespace

std::expected<Url, std::string> parse(std::string_view typed) {
    const std::string_view text = Text::trimmed(typed);
    const auto url = Url::parse(text);
    if (!url) {
        return std::unexpected(std::string(notAnAddress));
    }
    const std::string scheme = url->scheme();
    if (scheme != "http" && scheme != "https") {
        return std::unexpected(std::string(wrongScheme));
    }
    // "http:example" parses with a scheme but names no server.
    if (!url->host() || url->host()->empty()) {
        return std::unexpected(std::string(notAnAddress));
    }
    return *url;
}

std::optional<std::string> keyRefusal(AIProviderID id, const Url& address) {
    // Follows the same rule as StreamFrame::guardSecrets: https to any host, plain http only to
    // this machine. Change the two together, or an address accepted here could be refused once a
    // request is sent.
    if (!acceptsAPIKey(id) || address.scheme() == "https") {
        return std::nullopt;
    }
    if (const auto host = address.host(); host && isLocalHost(*host)) {
        return std::nullopt;
    }
    return plainHttpRefusal(id);
}

std::string plainHttpRefusal(AIProviderID id) {
    return std::string(title(id)) + "'s address must start with https:// to send your key.";
}

} // namespace orvel::AIServerAddress
