/*
 * Keeps keyring items in process memory, keyed by service and account, with one mutex guarding the
 * items, the call counter and the settings that force failures. read, add, update and remove each
 * take the lock and pass through enter(), which counts the call and may refuse it before any item
 * is touched. The setters and inspectors skip enter(), so they neither count as calls nor get
 * refused.
 */
#include "OrvelPlatform/Keyring/MemoryKeychain.h"

namespace orvel {

void MemoryKeychain::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

std::size_t MemoryKeychain::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t MemoryKeychain::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::optional<std::string> MemoryKeychain::label(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(Key(service, account));
    if (found == items_.end()) {
        return std::nullopt;
    }
    return found->second.label;
}

void MemoryKeychain::setFailureRule(FailureRule rule) {
    std::lock_guard lock(mutex_);
    failureRule_ = std::move(rule);
}

// The caller must already hold mutex_, since this takes no lock; the failure rule therefore runs
// under it too. The count goes up first, so refused calls are counted. Unavailability wins over
// the rule, which is not asked then, and an empty rule refuses nothing.
std::optional<KeychainError> MemoryKeychain::enter(Operation operation, std::string_view service,
                                                   std::string_view account) {
    ++calls_;
    if (!available_) {
        return KeychainError::unavailable;
    }
    return failureRule_ ? failureRule_(operation, service, account) : std::nullopt;
}

std::expected<Bytes, KeychainError> MemoryKeychain::read(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (const auto failure = enter(Operation::read, service, account)) {
        return std::unexpected(*failure);
    }
    const auto found = items_.find(Key(service, account));
    if (found == items_.end()) {
        return std::unexpected(KeychainError::notFound);
    }
    return found->second.data;
}

std::expected<void, KeychainError> MemoryKeychain::add(std::string_view service, std::string_view account,
                                                       std::string_view label, ByteView data) {
    std::lock_guard lock(mutex_);
    if (const auto failure = enter(Operation::add, service, account)) {
        return std::unexpected(*failure);
    }
    // try_emplace leaves an existing item alone, so a duplicate add changes neither its label nor
    // its data.
    const auto [where, inserted] =
        items_.try_emplace(Key(service, account), Item{std::string(label), Bytes(data.begin(), data.end())});
    if (!inserted) {
        return std::unexpected(KeychainError::duplicateItem);
    }
    return {};
}

std::expected<void, KeychainError> MemoryKeychain::update(std::string_view service, std::string_view account,
                                                          ByteView data) {
    std::lock_guard lock(mutex_);
    if (const auto failure = enter(Operation::update, service, account)) {
        return std::unexpected(*failure);
    }
    const auto found = items_.find(Key(service, account));
    if (found == items_.end()) {
        return std::unexpected(KeychainError::notFound);
    }
    // Replaces the whole content but leaves the label as add() set it; empty data keeps the item,
    // with no bytes.
    found->second.data.assign(data.begin(), data.end());
    return {};
}

std::expected<void, KeychainError> MemoryKeychain::remove(std::string_view service,
                                                          std::string_view account) {
    std::lock_guard lock(mutex_);
    if (const auto failure = enter(Operation::remove, service, account)) {
        return std::unexpected(*failure);
    }
    // erase returns how many items went, 0 or 1, so removing the same item twice gives notFound
    // the second time.
    if (items_.erase(Key(service, account)) == 0) {
        return std::unexpected(KeychainError::notFound);
    }
    return {};
}

} // namespace orvel
