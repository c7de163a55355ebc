#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvel {

// What a running Paste Stack pastes, one entry per Ctrl+V, and the position of the next one.
// Entries before the position have been pasted; the queue keeps them, so the display can
// count them. Only advance() moves the position, and never past the end; every reading
// clamps it, so a queue whose position was set beyond its entries stays well defined.
template <class Payload> class PasteStackQueue {
public:
    struct Entry {
        std::string title;
        Payload payload;
        std::optional<std::int64_t> clipID; // absent for a fresh capture

        bool operator==(const Entry&) const = default;
    };

    PasteStackQueue() = default;
    explicit PasteStackQueue(std::vector<Entry> entries, std::int64_t position = 0)
        : entries_(std::move(entries)), position_(position) {}

    const std::vector<Entry>& entries() const { return entries_; }
    std::int64_t position() const { return position_; }

    std::int64_t total() const { return static_cast<std::int64_t>(entries_.size()); }
    std::int64_t pastedCount() const { return std::clamp<std::int64_t>(position_, 0, total()); }
    std::int64_t remaining() const { return total() - pastedCount(); }
    // An empty queue is still collecting, not finished.
    bool isFinished() const { return !entries_.empty() && remaining() == 0; }

    const Entry* current() const {
        return position_ >= 0 && position_ < total() ? &entries_[static_cast<std::size_t>(position_)] : nullptr;
    }
    // Everything still to paste: the current entry first.
    std::span<const Entry> upcoming() const {
        return std::span<const Entry>(entries_).subspan(static_cast<std::size_t>(pastedCount()));
    }

    // Adds at the end; the position stays, so an append to a finished queue becomes current.
    void append(Entry entry) { entries_.push_back(std::move(entry)); }

    // Moves to the next entry and returns it; none when that was the last one, or when nothing
    // was left (then nothing changes).
    const Entry* advance() {
        if (position_ >= total()) {
            return nullptr;
        }
        ++position_;
        return current();
    }

private:
    std::vector<Entry> entries_;
    std::int64_t position_ = 0;
};

} // namespace orvel
