#pragma once

#include "OrvelAI/Http/HttpSession.h"
#include "OrvelAI/Keys/AIKeyCheck.h"
#include "OrvelAI/Settings/AIProviderSettings.h"

#include <chrono>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

// Tests a typed API key with one cheap authenticated request to its provider (the model
// list, or OpenRouter's key endpoint). Stateless; stores and reads no key.
namespace orvel::AIKeyValidator {

inline constexpr std::chrono::milliseconds probeTimeout{15'000};

// Blocks the calling thread (at most probeTimeout); never fails. The key is trimmed first;
// a blank key (except for LM Studio) and a provider without keys are answered without a
// request. A key never travels over plain http to another machine, nor through a redirect.
AIKeyCheck check(AIProviderID id, std::string_view key, const AIProviderSettings& settings,
                 const HttpSession& session, std::stop_token stop = {});

// The model names of a 2xx answer's body, or nothing when it has no list of the provider's shape.
std::optional<std::set<std::string>> modelNames(AIProviderID id, std::string_view body);

// The display form of a stored key: a few leading characters, eight bullets, the last ones.
std::string masked(std::string_view key);

} // namespace orvel::AIKeyValidator
