/*
 * Tells whether a clip has nothing to store; ImportRun counts such clips as skipped.
 */
#include "OrvelTransfer/ImportedClip.h"

#include <algorithm>

namespace orvel {

bool ImportedClip::isEmpty() const {
    return std::ranges::all_of(draft.items, [](const ClipItem& item) { return item.representations.empty(); });
}

} // namespace orvel
