/*
 * Passes each call on to the shared ClipStore and keeps no snippets itself, so every read reflects
 * the store.
 */
#include "OrvelServices/Snippets/SnippetService.h"

#include "OrvelStore/ClipStore.h"

namespace orvel {

SnippetService::SnippetService(std::shared_ptr<ClipStore> store) : store_(std::move(store)) {}

StoreResult<std::vector<Snippet>> SnippetService::snippets() const {
    return store_->snippets();
}

// Reads the full list and scans it on each call; for several ids, call snippets() once instead.
std::optional<Snippet> SnippetService::snippet(const Uuid& id) const {
    if (auto snippets = store_->snippets()) {
        for (Snippet& snippet : *snippets) {
            if (snippet.id == id) {
                return std::move(snippet);
            }
        }
    }
    return std::nullopt;
}

StoreResult<void> SnippetService::save(const Snippet& snippet) {
    return store_->saveSnippet(snippet);
}

StoreResult<void> SnippetService::remove(const Uuid& id) {
    return store_->deleteSnippet(id);
}

} // namespace orvel
