#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Search/SearchRanker.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvel::ListPlacement {

using Place = std::unordered_map<std::int64_t, std::size_t>; // id to its place in the new headers

// Puts `headers` (in display order, one per clip) into the sorted `listed`, in place: a merge
// into a new list would take fresh memory for the whole list each time. A new header goes after
// the listed ones it ties with. Only the headers before the last new one, or those behind the
// first new one, move, whichever are fewer: new clips mostly go in at the top. The listed
// copy of each clip in `maybeListed` (`place` gives its header) goes. Where the new header sorts
// strictly between the copy's neighbours, as a re-imported clip whose use date stayed does, it
// takes the copy's place; such copies are found by their order, and only the others cost a pass
// over the list (tens of megabytes at 100,000 clips). The copies that went are returned, or left
// in `headers`, so that the caller can free them where their memory came from.
std::vector<ClipHeader> placeInOrder(ClipHeaderList& listed, std::vector<ClipHeader>& headers,
                                     const SearchRanker::HitSet& maybeListed, const Place& place);

} // namespace orvel::ListPlacement
