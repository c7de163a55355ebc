#pragma once

#include "OrvelUI/DevTools/Seeder.h"

#include <memory>

namespace orvel {
class ClipStore;
}

// The steps the generated and the demo sets share.
namespace orvel::Seeder {

ClipItem textItem(std::string_view text, std::optional<std::string> rtf);
ClipSource sourceOf(std::string_view bundleID, std::string_view name);
SeederError storeFailure(StoreError error);
SeederResult<std::unique_ptr<ClipStore>> openStore(const std::filesystem::path& folder);
// Classifies and inserts each draft in order; the first failure ends the run.
SeederResult<void> insertAll(ClipStore& store, const std::vector<ClipDraft>& drafts);

} // namespace orvel::Seeder
