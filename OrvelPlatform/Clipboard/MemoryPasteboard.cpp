/*
 * Keeps the last written items as they were given and serves listings and data from them. write()
 * moves the change counter, and each listed Item carries the counter's value, so data() can turn
 * away items from earlier contents. Listing touches neither the providers nor the read counters.
 */
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"

#include <algorithm>

namespace orvel {

namespace {

const Pasteboard::Representation* firstOfType(const Pasteboard::WriteItem& item, std::string_view type) {
    const auto found = std::ranges::find(item, type, &Pasteboard::Representation::type);
    return found == item.end() ? nullptr : &*found;
}

// Keeps the order of first appearance, which a sorted set would lose.
void appendOnce(std::vector<std::string>& list, const std::string& type) {
    if (std::ranges::find(list, type) == list.end()) {
        list.push_back(type);
    }
}

} // namespace

std::vector<std::string> MemoryPasteboard::types() const {
    std::vector<std::string> result;
    for (const WriteItem& item : contents_) {
        for (const Representation& representation : item) {
            appendOnce(result, representation.type);
        }
    }
    return result;
}

std::vector<Pasteboard::Item> MemoryPasteboard::items() const {
    std::vector<Item> result;
    result.reserve(contents_.size());
    for (std::size_t index = 0; index < contents_.size(); ++index) {
        Item item{.index = index, .changeCount = changeCount_, .types = {}};
        for (const Representation& representation : contents_[index]) {
            appendOnce(item.types, representation.type);
        }
        result.push_back(std::move(item));
    }
    return result;
}

std::optional<Bytes> MemoryPasteboard::data(const Item& item, std::string_view type) const {
    // Counted before any check, so a stale item or an absent type counts as a request too.
    ++dataRequests_;
    ++readsSinceWrite_;
    // An item listed at count 3 gets nothing once a write has moved the counter to 4, even if its
    // index still exists.
    if (item.changeCount != changeCount_ || item.index >= contents_.size()) {
        return std::nullopt;
    }
    const Representation* representation = firstOfType(contents_[item.index], type);
    if (!representation) {
        return std::nullopt;
    }
    if (const auto* bytes = std::get_if<Bytes>(&representation->content)) {
        return *bytes;
    }
    const auto& provider = std::get<Provider>(representation->content);
    // An empty provider gives no data; calling it would throw.
    return provider ? provider() : std::nullopt;
}

Pasteboard::ChangeCount MemoryPasteboard::write(std::vector<WriteItem> items) {
    contents_ = std::move(items);
    readsSinceWrite_ = 0;
    // Contents and counter are both updated before the announcement, so an observer that reads at
    // once sees the new state.
    ++changeCount_;
    if (signalsChanges()) {
        announceChange();
    }
    return changeCount_;
}

std::optional<std::uint64_t> MemoryPasteboard::readsOfOwnWrite() const {
    if (!reportsReads_) {
        return std::nullopt;
    }
    return readsSinceWrite_;
}

} // namespace orvel
