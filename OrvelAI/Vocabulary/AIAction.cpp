/*
 * Maps each text action to its raw value, title and symbol through one table indexed by the
 * enumerator, and back from the raw value by a search over allAIActions. The JSON functions use
 * the same raw values, and suggestedAIActions picks a short list for a clip. The enumeration, the
 * table and allAIActions have to keep the same order, so a new action goes into all three.
 */
#include "OrvelAI/Vocabulary/AIAction.h"

#include "OrvelAI/Vocabulary/RawValueJSON.h"

namespace orvel {
namespace {

struct ActionInfo {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// Indexed by the enumeration's value.
constexpr ActionInfo actions[] = {
    {"improve_writing", "Improve Writing", "wand.and.stars"},
    {"fix_grammar", "Fix Spelling & Grammar", "textformat.abc"},
    {"change_tone", "Change Tone", "theatermasks"},
    {"shorten", "Make Shorter", "arrow.down.right.and.arrow.up.left"},
    {"expand", "Make Longer", "arrow.up.left.and.arrow.down.right"},
    {"summarize", "Summarize", "text.alignleft"},
    {"translate", "Translate", "character.bubble"},
    {"explain_code", "Explain Code", "curlybraces"},
    {"extract_json", "Extract as JSON", "curlybraces.square"},
    {"extract_table", "Extract as Table", "tablecells"},
    {"generate_reply", "Draft a Reply", "arrowshape.turn.up.left"},
};

// There is no range check, so the action has to be a declared one. AIAction::translate has the
// value 6 and reads the seventh row; a row out of place would give an action another one's names.
const ActionInfo& info(AIAction action) { return actions[static_cast<std::size_t>(action)]; }

} // namespace

const std::array<AIAction, 11> allAIActions = {
    AIAction::improveWriting, AIAction::fixGrammar,  AIAction::changeTone,   AIAction::shorten,
    AIAction::expand,         AIAction::summarize,   AIAction::translate,    AIAction::explainCode,
    AIAction::extractJSON,    AIAction::extractTable, AIAction::generateReply,
};

std::string_view rawValue(AIAction action) { return info(action).raw; }
std::string_view title(AIAction action) { return info(action).title; }
std::string_view symbol(AIAction action) { return info(action).symbol; }

bool needsOptions(AIAction action) { return action == AIAction::changeTone || action == AIAction::translate; }

bool producesStructuredOutput(AIAction action) {
    return action == AIAction::extractJSON || action == AIAction::extractTable;
}

// Searches allAIActions, not the table, so an action left out there would have a raw value that
// can't be read back.
std::optional<AIAction> aiActionFromRaw(std::string_view raw) {
    for (AIAction action : allAIActions) {
        if (rawValue(action) == raw) {
            return action;
        }
    }
    return std::nullopt;
}

std::vector<AIAction> suggestedAIActions(ClipKind kind, std::optional<TextSubkind> subkind) {
    // The JSON subkind wins over the kind's own list.
    if (kind == ClipKind::code || subkind == TextSubkind::json) {
        return {AIAction::explainCode, AIAction::extractJSON, AIAction::summarize};
    }
    if (kind == ClipKind::link) {
        return {AIAction::summarize, AIAction::translate};
    }
    if (kind == ClipKind::email) {
        return {AIAction::generateReply, AIAction::improveWriting, AIAction::summarize, AIAction::translate};
    }
    // The remaining kinds end here. changeTone and translate need options, so a suggested action
    // may still have to ask before it runs.
    return {AIAction::improveWriting, AIAction::fixGrammar, AIAction::summarize, AIAction::translate,
            AIAction::changeTone};
}

void to_json(nlohmann::json& json, AIAction action) { json = rawValue(action); }

std::expected<AIAction, DecodingError> decodeAIAction(const nlohmann::json& json) {
    return RawValueJSON::decode(json, &aiActionFromRaw);
}

} // namespace orvel
