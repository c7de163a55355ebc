#pragma once

#include "OrvelCore/Keyring/Keychain.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace orvel::test {

// One run of read/add/update/remove through any keychain, with the answer each
// step must give. Both the in-memory keychain and the real keyring must pass it.
struct KeychainStep {
    enum class Op { read, add, update, remove, goUnavailable, goAvailable };
    Op op;
    std::string_view account;
    std::string_view data;                 // add, update: what is written; read: what must come back
    std::optional<KeychainError> expected; // std::nullopt: success
};

inline constexpr KeychainStep keychainScenario[] = {
    {KeychainStep::Op::read, "a", "", KeychainError::notFound},
    {KeychainStep::Op::update, "a", "x", KeychainError::notFound},
    {KeychainStep::Op::remove, "a", "", KeychainError::notFound},
    {KeychainStep::Op::add, "a", "first", std::nullopt},
    {KeychainStep::Op::read, "a", "first", std::nullopt},
    // An existing item is never replaced by add.
    {KeychainStep::Op::add, "a", "second", KeychainError::duplicateItem},
    {KeychainStep::Op::read, "a", "first", std::nullopt},
    // Items are told apart by account as well as service.
    {KeychainStep::Op::read, "b", "", KeychainError::notFound},
    {KeychainStep::Op::add, "b", "other", std::nullopt},
    {KeychainStep::Op::update, "a", "updated", std::nullopt},
    {KeychainStep::Op::read, "a", "updated", std::nullopt},
    {KeychainStep::Op::read, "b", "other", std::nullopt},
    // A locked or absent keyring is never mistaken for a missing item, and changes nothing.
    {KeychainStep::Op::goUnavailable, "", "", std::nullopt},
    {KeychainStep::Op::read, "a", "", KeychainError::unavailable},
    {KeychainStep::Op::read, "c", "", KeychainError::unavailable},
    {KeychainStep::Op::add, "c", "new", KeychainError::unavailable},
    {KeychainStep::Op::update, "a", "lost", KeychainError::unavailable},
    {KeychainStep::Op::remove, "a", "", KeychainError::unavailable},
    {KeychainStep::Op::goAvailable, "", "", std::nullopt},
    {KeychainStep::Op::read, "a", "updated", std::nullopt},
    {KeychainStep::Op::read, "c", "", KeychainError::notFound},
    {KeychainStep::Op::remove, "a", "", std::nullopt},
    {KeychainStep::Op::read, "a", "", KeychainError::notFound},
    {KeychainStep::Op::remove, "a", "", KeychainError::notFound},
    {KeychainStep::Op::read, "b", "other", std::nullopt},
    {KeychainStep::Op::remove, "b", "", std::nullopt},
};

// `setAvailable` plays the locked keyring; a run without it skips those steps.
inline void runKeychainScenario(Keychain& keychain, std::string_view service,
                                const std::function<void(bool)>& setAvailable) {
    bool available = true;
    int index = 0;
    for (const KeychainStep& step : keychainScenario) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        using Op = KeychainStep::Op;
        if (step.op == Op::goUnavailable || step.op == Op::goAvailable) {
            available = step.op == Op::goAvailable;
            if (setAvailable) {
                setAvailable(available);
            }
            continue;
        }
        if (!available && !setAvailable) {
            continue;
        }
        const ByteView data = asBytes(step.data);
        std::optional<KeychainError> error;
        switch (step.op) {
        case Op::read: {
            const auto read = keychain.read(service, step.account);
            if (read) {
                EXPECT_EQ(asText(*read), step.data);
            } else {
                error = read.error();
            }
            break;
        }
        case Op::add: {
            const auto added = keychain.add(service, step.account, "Tavra test item", data);
            if (!added) {
                error = added.error();
            }
            break;
        }
        case Op::update: {
            const auto updated = keychain.update(service, step.account, data);
            if (!updated) {
                error = updated.error();
            }
            break;
        }
        case Op::remove: {
            const auto removed = keychain.remove(service, step.account);
            if (!removed) {
                error = removed.error();
            }
            break;
        }
        case Op::goUnavailable:
        case Op::goAvailable: break;
        }
        EXPECT_EQ(error.has_value() ? rawValue(*error) : "success",
                  step.expected.has_value() ? rawValue(*step.expected) : "success");
    }
}

} // namespace orvel::test
