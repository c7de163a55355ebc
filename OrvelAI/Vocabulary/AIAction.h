#pragma once

#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Model/DecodingError.h"
#include "OrvelCore/Model/TextSubkind.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace orvel {

// The text actions. Raw values appear in palette identifiers and on the command line.
// Declaration order is the order of allAIActions.
enum class AIAction {
    improveWriting,
    fixGrammar,
    changeTone,
    shorten,
    expand,
    summarize,
    translate,
    explainCode,
    extractJSON,
    extractTable,
    generateReply,
};

std::string_view rawValue(AIAction action);
// Exact, case-sensitive.
std::optional<AIAction> aiActionFromRaw(std::string_view raw);
std::string_view title(AIAction action);
// A symbol name; the interface maps it to an icon of its own theme.
std::string_view symbol(AIAction action);
// The action asks for a tone or a language before it runs.
bool needsOptions(AIAction action);
bool producesStructuredOutput(AIAction action);

extern const std::array<AIAction, 11> allAIActions; // declaration order

// The actions offered first for a clip, in order.
std::vector<AIAction> suggestedAIActions(ClipKind kind, std::optional<TextSubkind> subkind);

// JSON form: the raw value as a string.
void to_json(nlohmann::json& json, AIAction action);
std::expected<AIAction, DecodingError> decodeAIAction(const nlohmann::json& json);

} // namespace orvel
