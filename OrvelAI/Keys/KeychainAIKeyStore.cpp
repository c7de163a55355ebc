/*
 * Moves API keys between the callers and the keyring: a write trims the text and updates or adds
 * the item, a read repairs and trims the stored bytes. lookup and setAPIKey log a failure with the
 * provider's name, without the key, and pass the keyring's error on. apiKey goes through lookup
 * and turns a failure into no key. An absent item is not a failure, whether reading or removing.
 */
#include "OrvelAI/Keys/KeychainAIKeyStore.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/Text.h"

namespace orvel {
namespace {

const Logger log("ai");

} // namespace

std::string KeychainAIKeyStore::label(AIProviderID id) { return "Tavra: " + std::string(title(id)) + " API key"; }

std::optional<std::string> KeychainAIKeyStore::apiKey(AIProviderID id) {
    auto found = lookup(id);
    // An unreadable keyring and a missing key look alike from here on; a caller that must tell
    // them apart uses lookup.
    if (!found) {
        return std::nullopt;
    }
    return std::move(*found);
}

std::expected<std::optional<std::string>, AIKeyStoreError> KeychainAIKeyStore::lookup(AIProviderID id) {
    const auto data = keychain_->read(service_, rawValue(id));
    if (!data) {
        if (data.error() == KeychainError::notFound) {
            return std::optional<std::string>();
        }
        log.error("reading the {} API key failed: {}", rawValue(id), rawValue(data.error()));
        return std::unexpected(AIKeyStoreError(data.error()));
    }
    // A key stored by hand (secret-tool reading a piped line) may end in a line break.
    const std::string text = Text::repairUtf8(asText(*data));
    // key is a view into text, so it has to be copied into the result before text goes away.
    const std::string_view key = Text::trimmed(text);
    if (key.empty()) {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(key);
}

std::expected<void, AIKeyStoreError> KeychainAIKeyStore::setAPIKey(std::optional<std::string_view> key,
                                                                   AIProviderID id) {
    const std::string_view account = rawValue(id);
    const std::string_view trimmed = key ? Text::trimmed(*key) : std::string_view();
    if (trimmed.empty()) {
        const auto removed = keychain_->remove(service_, account);
        // Removing what is not there counts as done, so clearing a key twice succeeds.
        if (!removed && removed.error() != KeychainError::notFound) {
            log.error("removing the {} API key failed: {}", account, rawValue(removed.error()));
            return std::unexpected(AIKeyStoreError(removed.error()));
        }
        return {};
    }

    const ByteView data = asBytes(trimmed);
    // At most three steps: update, add if there was no item, update again if the add met a
    // duplicate. Any other error skips the remaining steps and is reported below.
    auto stored = keychain_->update(service_, account, data);
    if (!stored && stored.error() == KeychainError::notFound) {
        stored = keychain_->add(service_, account, label(id), data);
        // Another caller added it in between: replace that one.
        if (!stored && stored.error() == KeychainError::duplicateItem) {
            stored = keychain_->update(service_, account, data);
        }
    }
    if (!stored) {
        log.error("storing the {} API key failed: {}", account, rawValue(stored.error()));
        return std::unexpected(AIKeyStoreError(stored.error()));
    }
    return {};
}

} // namespace orvel
