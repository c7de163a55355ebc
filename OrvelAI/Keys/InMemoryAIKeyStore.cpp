/*
 * Serves reads and writes from one mutex-guarded map, where a provider without an entry has no
 * key. lookup takes no lock itself, because apiKey does and std::mutex cannot be locked twice by
 * one thread.
 */
#include "OrvelAI/Keys/InMemoryAIKeyStore.h"

#include "OrvelCore/Base/Text.h"

namespace orvel {

std::optional<std::string> InMemoryAIKeyStore::apiKey(AIProviderID id) {
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(id);
    if (found == keys_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::expected<std::optional<std::string>, AIKeyStoreError> InMemoryAIKeyStore::lookup(AIProviderID id) {
    return apiKey(id);
}

std::expected<void, AIKeyStoreError> InMemoryAIKeyStore::setAPIKey(std::optional<std::string_view> key,
                                                                   AIProviderID id) {
    const std::string_view trimmed = key ? Text::trimmed(*key) : std::string_view();
    std::lock_guard lock(mutex_);
    // A null, empty or all-blank key erases the entry, so this method never stores an empty
    // string.
    if (trimmed.empty()) {
        keys_.erase(id);
    } else {
        keys_.insert_or_assign(id, std::string(trimmed));
    }
    return {};
}

} // namespace orvel
