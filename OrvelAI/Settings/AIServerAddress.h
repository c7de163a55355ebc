#pragma once

#include "OrvelAI/Vocabulary/AIProviderID.h"
#include "OrvelCore/Base/Url.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The server address a user types for a provider, and whether a key may travel to it.
namespace orvel::AIServerAddress {

// An absolute http or https URL with a host, surrounding white space ignored; anything else
// gets the sentence that says what is wanted.
std::expected<Url, std::string> parse(std::string_view typed);

// Why the provider's key would not be sent to this address (plain http to a host that is not
// this computer); none when it would, or when the provider takes no key.
std::optional<std::string> keyRefusal(AIProviderID id, const Url& address);

// The sentence of that refusal, also given when a request carrying a key is stopped.
std::string plainHttpRefusal(AIProviderID id);

} // namespace orvel::AIServerAddress
