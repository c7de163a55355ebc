/*
 * Walks a key store through save, read and removal, and turns the first error of a write, or else
 * the comparison, into the returned line.
 */
#include "OrvelServices/AI/KeychainProbe.h"

#include "OrvelAI/Keys/KeychainAIKeyStore.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"

namespace orvel::KeychainProbe {
namespace {

std::string errorReport(const AIKeyStoreError& error) {
    const std::string_view message = error.message();
    return "keychain error " + NumberFormat::integer(error.status()) + ": " +
           (message.empty() ? std::string("?") : std::string(message));
}

} // namespace

static_assert(dummyKey.size() == 26);

std::string run() { return run(std::make_shared<SecretServiceKeychain>()); }

std::string run(std::shared_ptr<Keychain> keychain) {
    KeychainAIKeyStore keys(std::string(service), std::move(keychain));
    if (auto saved = keys.setAPIKey(dummyKey, AIProviderID::openAI); !saved) {
        return errorReport(saved.error());
    }
    // The value is kept and judged only after the removal, so a wrong or missing read still gets
    // the dummy entry removed.
    const std::optional<std::string> read = keys.apiKey(AIProviderID::openAI);
    if (auto removed = keys.setAPIKey(std::nullopt, AIProviderID::openAI); !removed) {
        return errorReport(removed.error());
    }
    // An empty optional never equals the key, so a missing entry falls through and is reported as
    // nil.
    if (read == dummyKey) {
        return std::string(okReport);
    }
    return "keychain: saved but read back " + (read ? "Optional(\"" + *read + "\")" : std::string("nil"));
}

} // namespace orvel::KeychainProbe
