#pragma once

#include "OrvelCore/Model/ClipItem.h"
#include "OrvelCore/Model/ClipMetadata.h"
#include "OrvelCore/Model/ClipSource.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/Url.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvel {

// A copy as captured or imported, on its way to the classifier and the store.
struct ClipDraft {
    std::vector<ClipItem> items;          // pasteboard order
    ClipSource source;
    Date capturedAt;
    std::optional<std::string> plainText; // when the producer already has it
    std::vector<Url> fileURLs;            // in order; empty for non-file copies
    bool isScreenshot = false;
    ClipMetadata hints;                   // facts known up front; the classifier starts from these

    // Every representation type of every item, once each (canonically equivalent spellings
    // count as one; the first met is kept).
    std::set<std::string> allTypes() const;
    // Sum of the bytes of every representation of every item.
    std::int64_t byteSize() const;
};

} // namespace orvel
