#pragma once

#include "OrvelServices/Lock/LockProvider.h"

namespace orvel {

class LockService;

// The lock service as the library's lock provider. The service must outlive it.
class LockServiceProvider final : public LockProvider {
public:
    explicit LockServiceProvider(const LockService& service) : service_(service) {}

    std::expected<KeychainCipher::Key, LockError> loadKey() const override;
    std::optional<KeychainCipher> cipher() const override;

private:
    const LockService& service_;
};

} // namespace orvel
