#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

namespace orvel {

// Who runs an AI action. The raw values are stored in settings and sent on the command
// line, so they never change. Declaration order is the order of allAIProviderIDs.
enum class AIProviderID { onDevice, openAI, anthropic, gemini, openRouter, ollama, lmStudio, orvelCloud };

std::string_view rawValue(AIProviderID id);
// Exact, case-sensitive.
std::optional<AIProviderID> aiProviderIDFromRaw(std::string_view raw);
// The name in every message, palette subtitle and result header.
std::string_view title(AIProviderID id);
// Longest input the provider takes, in the unit inputLength measures for it.
std::size_t inputLimit(AIProviderID id);
bool needsAPIKey(AIProviderID id);
bool acceptsAPIKey(AIProviderID id);
bool isLocal(AIProviderID id);
// The static answer; AIProviderSettings::sendsContentOffDevice also weighs the base URL.
bool sendsContentOffDevice(AIProviderID id);
bool isOffered(AIProviderID id);
// Whether the provider can run on Linux at all; false means AI needs setting up first.
bool runsOnThisSystem(AIProviderID id);

// User-perceived characters, except UTF-16 code units for the hosted service.
std::size_t inputLength(std::string_view text, AIProviderID id);

extern const std::array<AIProviderID, 8> allAIProviderIDs;   // declaration order
extern const std::array<AIProviderID, 6> offeredAIProviderIDs; // what the settings pane lets the user pick

// JSON form: the raw value as a string.
void to_json(nlohmann::json& json, AIProviderID id);
std::expected<AIProviderID, DecodingError> decodeAIProviderID(const nlohmann::json& json);

} // namespace orvel
