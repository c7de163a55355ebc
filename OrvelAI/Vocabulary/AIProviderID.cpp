/*
 * Answers questions about a provider from one constant table indexed by the enumeration's value.
 * The accessors go through info(), which gives null for a value past the table's end, and each
 * question then has its own fallback. Parsing runs the other way, comparing a string with the raw
 * value of each identifier in allAIProviderIDs, and JSON decoding builds on that parser. A new
 * provider therefore needs a table row at its enumerator's position and an entry in the identifier
 * array.
 */
#include "OrvelAI/Vocabulary/AIProviderID.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelAI/Vocabulary/RawValueJSON.h"

namespace orvel {
namespace {

// Used for an identifier outside the table.
constexpr std::size_t fallbackInputLimit = 100'000;

struct ProviderInfo {
    std::string_view raw;
    std::string_view title;
    std::size_t inputLimit;
    bool needsAPIKey;
    bool acceptsAPIKey;
    bool isLocal;
    bool sendsContentOffDevice;
    bool isOffered;
};

// Indexed by the enumeration's value.
constexpr ProviderInfo providers[] = {
    // The desktop has no system model of its own: the title names none, and it is never offered
    // (an earlier version's choice of it reads as the default provider).
    {"onDevice", "On-device AI", 6'000, false, false, true, false, false},
    {"openAI", "OpenAI", 100'000, true, true, false, true, true},
    {"anthropic", "Anthropic", 100'000, true, true, false, true, true},
    {"gemini", "Google Gemini", 100'000, true, true, false, true, true},
    {"openRouter", "OpenRouter", 100'000, true, true, false, true, true},
    {"ollama", "Ollama", 24'000, false, false, true, false, true},
    {"lmStudio", "LM Studio", 24'000, false, true, true, false, true},
    {"orvelCloud", "Tavra Cloud", 32'000, false, false, false, true, false},
};

const ProviderInfo* info(AIProviderID id) {
    // The cast turns a negative value into a huge index, so the single upper-bound check covers it
    // too. With eight rows, 7 is the last index that finds one and 8 gives null.
    const auto index = static_cast<std::size_t>(id);
    return index < std::size(providers) ? &providers[index] : nullptr;
}

} // namespace

const std::array<AIProviderID, 8> allAIProviderIDs = {
    AIProviderID::onDevice,   AIProviderID::openAI, AIProviderID::anthropic, AIProviderID::gemini,
    AIProviderID::openRouter, AIProviderID::ollama, AIProviderID::lmStudio,  AIProviderID::orvelCloud,
};

// Kept in step by hand with isOffered in the table: the six rows marked true are the six listed
// here.
const std::array<AIProviderID, 6> offeredAIProviderIDs = {
    AIProviderID::openAI,     AIProviderID::anthropic, AIProviderID::gemini,
    AIProviderID::openRouter, AIProviderID::ollama,    AIProviderID::lmStudio,
};

std::string_view rawValue(AIProviderID id) {
    const ProviderInfo* found = info(id);
    return found ? found->raw : std::string_view();
}

std::string_view title(AIProviderID id) {
    const ProviderInfo* found = info(id);
    return found ? found->title : std::string_view();
}

std::size_t inputLimit(AIProviderID id) {
    const ProviderInfo* found = info(id);
    return found ? found->inputLimit : fallbackInputLimit;
}

bool needsAPIKey(AIProviderID id) { return info(id) && info(id)->needsAPIKey; }
bool acceptsAPIKey(AIProviderID id) { return info(id) && info(id)->acceptsAPIKey; }
bool isLocal(AIProviderID id) { return info(id) && info(id)->isLocal; }
// An identifier outside the table counts as sending content away, the cautious answer, while the
// neighbouring predicates answer false for it.
bool sendsContentOffDevice(AIProviderID id) { return !info(id) || info(id)->sendsContentOffDevice; }
bool isOffered(AIProviderID id) { return info(id) && info(id)->isOffered; }
// The on-device model belongs to another system; everything else reaches a server.
bool runsOnThisSystem(AIProviderID id) { return info(id) && id != AIProviderID::onDevice; }

// The unit matters near the limit: an emoji such as a smiley face is one character but two UTF-16
// code units, so it uses up two of orvelCloud's 32,000.
std::size_t inputLength(std::string_view text, AIProviderID id) {
    return id == AIProviderID::orvelCloud ? Text::utf16Length(text) : Text::characterCount(text);
}

std::optional<AIProviderID> aiProviderIDFromRaw(std::string_view raw) {
    for (AIProviderID id : allAIProviderIDs) {
        if (rawValue(id) == raw) {
            return id;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, AIProviderID id) { json = rawValue(id); }

std::expected<AIProviderID, DecodingError> decodeAIProviderID(const nlohmann::json& json) {
    return RawValueJSON::decode(json, &aiProviderIDFromRaw);
}

} // namespace orvel
