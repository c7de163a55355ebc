#pragma once

#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Model/ClipMetadata.h"
#include "OrvelCore/Base/Sha256.h"

#include <string>

namespace orvel {

// What the classifier makes of a draft; the store keeps it beside the draft.
struct ClassifiedClip {
    ClipKind kind = ClipKind::text;
    std::string title;            // may be empty
    std::string searchBody;       // what the full-text index gets
    ClipMetadata metadata;        // the draft's hints plus what the classifier learnt
    Sha256::Digest contentHash{}; // equal hashes mean the same clip to the store

    friend bool operator==(const ClassifiedClip&, const ClassifiedClip&) = default;
};

} // namespace orvel
