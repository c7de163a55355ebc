#pragma once

#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Settings/LockRule.h"
#include "OrvelCore/Settings/SensitiveHandling.h"
#include "OrvelServices/Lock/KeychainCipher.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/StoreError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class Clock;
class LockProvider;

// The rules a clip meets on its way into the history, the same whether it was copied or
// imported: a text that looks like a secret is flagged, its title masked, and by the policy it
// gets an expiry or is kept out; a clip a lock rule wants is sealed before its first write, and
// kept out while the lock key cannot be had. One thread at a time; the locker and the clock must
// outlive it.
class ClipIntake {
public:
    // For a text: the raw name of the kind of secret it holds, or nothing. Safe from any thread.
    using SensitiveClassifier = std::function<std::optional<std::string>(std::string_view text)>;
    struct SensitivePolicy {
        SensitiveHandling handling = SensitiveHandling::expire;
        std::int64_t expiryMinutes = 10;
    };

    // Characters a masked title needs before it shows its ends.
    static constexpr std::size_t shortestTitleWithEnds = 20;

    ClipIntake(SensitiveClassifier classifier, SensitivePolicy policy, std::vector<LockRule> rules,
               const LockProvider* locker, const Clock& clock);

    struct Written {
        // The clip as stored, its expiry and lock included; none when the rules kept it out
        // (logged) or the store failed.
        std::optional<ClipStore::InsertResult> inserted;
        std::optional<StoreError> error;  // the store's error that stopped the write
        bool storeChanged = false;        // the store changed in a way `inserted` does not show
    };
    // Classifies the draft and stores it by the rules.
    Written write(ClipStore& store, const ClipDraft& draft);

    // "•" for each character of a short secret (at least four), else its first and last
    // four characters around eight.
    static std::string maskedTitle(std::string_view title);

private:
    bool ruleMatches(const ClipHeader& header) const;
    // The cipher that seals, loaded once for all the clips this intake writes; none (logged)
    // while the key cannot be had.
    const KeychainCipher* sealingCipher();

    SensitiveClassifier classifier_;
    SensitivePolicy policy_;
    std::vector<LockRule> rules_;
    const LockProvider* locker_;
    const Clock* clock_;
    std::optional<std::expected<KeychainCipher, std::string>> cipher_;
};

} // namespace orvel
