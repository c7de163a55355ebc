/*
 * Gathers facts about a draft by walking every representation of its items on each call; nothing
 * is cached.
 */
#include "OrvelCore/Model/ClipDraft.h"

#include "OrvelCore/Base/Text.h"

namespace orvel {

std::set<std::string> ClipDraft::allTypes() const {
    std::set<std::string> types;
    std::set<std::string> seen; // NFC forms
    // The NFC form decides whether a type is new, but the spelling as met is stored, so item order
    // decides which spelling survives.
    for (const auto& item : items)
        for (const auto& representation : item.representations)
            if (seen.insert(Text::nfc(representation.type)).second)
                types.insert(representation.type);
    return types;
}

std::int64_t ClipDraft::byteSize() const {
    std::int64_t total = 0;
    for (const auto& item : items)
        for (const auto& representation : item.representations)
            total += static_cast<std::int64_t>(representation.data.size());
    return total;
}

} // namespace orvel
