/*
 * Holds what all pasteboards share: reading plain text through the virtual items() and data(), and
 * a registry of change observers that subclasses trigger with announceChange().
 */
#include "OrvelPlatform/Clipboard/Pasteboard.h"

#include "OrvelCore/Model/PasteboardTypes.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvel {

std::optional<std::string> Pasteboard::string() const {
    for (const Item& item : items()) {
        if (std::ranges::find(item.types, PasteboardTypes::string) == item.types.end()) {
            continue;
        }
        if (auto bytes = data(item, PasteboardTypes::string)) {
            return std::string(asText(*bytes));
        }
        // The first item listing plain text decides; if its data cannot be had, later items are
        // not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

Pasteboard::ObserverId Pasteboard::addChangeObserver(ChangeObserver observer) {
    const ObserverId id = nextObserverId_++;
    changeObservers_.emplace(id, std::move(observer));
    return id;
}

void Pasteboard::removeChangeObserver(ObserverId id) {
    changeObservers_.erase(id);
}

void Pasteboard::announceChange() {
    // An observer may add or remove observers while it runs.
    std::vector<ObserverId> ids;
    ids.reserve(changeObservers_.size());
    for (const auto& entry : changeObservers_) {
        ids.push_back(entry.first);
    }
    for (ObserverId id : ids) {
        // Looked up again by id, so an observer removed during the round is skipped and one added
        // waits for the next change.
        const auto found = changeObservers_.find(id);
        if (found != changeObservers_.end() && found->second) {
            // The copy keeps the callable alive if it removes itself while running.
            ChangeObserver observer = found->second;
            observer();
        }
    }
}

} // namespace orvel
