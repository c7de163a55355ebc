#pragma once

#include "OrvelCore/Text/Snippet.h"
#include "OrvelStore/StoreError.h"

#include <memory>
#include <optional>
#include <vector>

namespace orvel {

class ClipStore;

// The stored snippets, for the panel's Snippets scope, the snippet editor and the Snippets pane.
// The snippet table is small, so its calls run on the caller's thread (the main thread).
class SnippetService {
public:
    explicit SnippetService(std::shared_ptr<ClipStore> store);

    // By name, ignoring the case of ASCII letters.
    StoreResult<std::vector<Snippet>> snippets() const;
    // The stored snippet with that id; none when there is none or the store cannot be read.
    std::optional<Snippet> snippet(const Uuid& id) const;
    // Inserts or replaces by id; a replaced snippet keeps its first creation time.
    StoreResult<void> save(const Snippet& snippet);
    StoreResult<void> remove(const Uuid& id);

private:
    std::shared_ptr<ClipStore> store_;
};

} // namespace orvel
