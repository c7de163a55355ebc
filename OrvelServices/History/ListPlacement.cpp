// Putting new headers into the sorted list in place.

#include "OrvelServices/History/ListPlacement.h"

#include <algorithm>
#include <utility>

namespace orvel::ListPlacement {

namespace {

// Where a new header sorts strictly between its listed copy's neighbours, as a clip imported
// again whose use date stayed does, it takes the copy's place (the copy goes into `headers`) and
// nothing moves. Such a copy is found by its order: both lists are in the same order, so each
// search starts where the one before ended and widens from there, as an import's clips stand
// close together. Returns how many copies may still be listed elsewhere.
std::size_t replaceWhereTheyStand(ClipHeaderList& listed, std::vector<ClipHeader>& headers,
                                  const SearchRanker::HitSet& maybeListed, std::vector<bool>& placed) {
    std::size_t sought = 0;
    std::size_t from = 0;
    for (std::size_t at = 0; at < headers.size(); ++at) {
        ClipHeader& header = headers[at];
        if (!maybeListed.contains(header.id)) {
            continue;
        }
        std::size_t step = 1;
        while (from + step < listed.size() && SearchRanker::defaultOrder(listed[from + step - 1], header)) {
            from += step;
            step *= 2;
        }
        const auto end = listed.begin() + std::ptrdiff_t(std::min(from + step, listed.size()));
        const auto found =
            std::lower_bound(listed.begin() + std::ptrdiff_t(from), end, header, SearchRanker::defaultOrder);
        from = static_cast<std::size_t>(found - listed.begin());
        const bool alone = found != listed.end() && !SearchRanker::defaultOrder(header, *found) &&
                           (found + 1 == listed.end() || SearchRanker::defaultOrder(header, *(found + 1)));
        if (alone && found->id == header.id) {
            std::swap(*found, header);
            placed[at] = true;
            ++from;
        } else {
            ++sought;
        }
    }
    return sought;
}

// One pass over the whole list that takes out the other copies, each replaced in place where
// its new header still fits there. Returns the copies taken out.
std::vector<ClipHeader> takeOutCopies(ClipHeaderList& listed, std::vector<ClipHeader>& headers,
                                      const SearchRanker::HitSet& maybeListed, const Place& place,
                                      std::vector<bool>& placed) {
    std::vector<ClipHeader> displaced;
    const std::size_t count = listed.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t id = listed[i].id;
        if (!maybeListed.contains(id) || placed[place.at(id)]) {
            if (kept != i) {
                listed[kept] = std::move(listed[i]);
            }
            ++kept;
            continue;
        }
        const std::size_t at = place.at(id);
        ClipHeader& header = headers[at];
        const bool fits = (kept == 0 || SearchRanker::defaultOrder(listed[kept - 1], header)) &&
                          (i + 1 == count || SearchRanker::defaultOrder(header, listed[i + 1]));
        displaced.push_back(std::move(listed[i]));
        if (fits) {
            listed[kept++] = std::move(header);
            placed[at] = true;
        }
    }
    listed.resize(kept);
    return displaced;
}

// Merges the headers not yet placed, from the back: only the headers behind the first new one
// move.
void mergeFromTheBack(ClipHeaderList& listed, std::vector<ClipHeader>& headers,
                      const std::vector<bool>& placed, std::size_t left) {
    std::size_t from = listed.size();
    std::size_t next = headers.size();
    listed.resize(from + left);
    for (std::size_t to = listed.size(); left > 0;) {
        while (placed[next - 1]) {
            --next;
        }
        if (from > 0 && SearchRanker::defaultOrder(headers[next - 1], listed[from - 1])) {
            listed[--to] = std::move(listed[--from]);
        } else {
            listed[--to] = std::move(headers[--next]);
            --left;
        }
    }
}

// The same from the front: only the headers before the last new one move.
void mergeFromTheFront(ClipHeaderList& listed, std::vector<ClipHeader>& headers,
                       const std::vector<bool>& placed, std::size_t left) {
    listed.resizeFront(listed.size() + left);
    std::size_t from = left;
    std::size_t next = 0;
    for (std::size_t to = 0; left > 0;) {
        while (placed[next]) {
            ++next;
        }
        if (from < listed.size() && !SearchRanker::defaultOrder(headers[next], listed[from])) {
            listed[to++] = std::move(listed[from++]);
        } else {
            listed[to++] = std::move(headers[next++]);
            --left;
        }
    }
}

void merge(ClipHeaderList& listed, std::vector<ClipHeader>& headers, const std::vector<bool>& placed) {
    const auto left = static_cast<std::size_t>(std::ranges::count(placed, false));
    if (left == 0) {
        return;
    }
    const auto first = static_cast<std::size_t>(std::ranges::find(placed, false) - placed.begin());
    const auto last = static_cast<std::size_t>(placed.rend() -
                                               std::ranges::find(placed.rbegin(), placed.rend(), false) - 1);
    const auto behindFirst =
        static_cast<std::size_t>(listed.end() - std::upper_bound(listed.begin(), listed.end(), headers[first],
                                                                 SearchRanker::defaultOrder));
    const auto beforeLast = static_cast<std::size_t>(
        std::upper_bound(listed.begin(), listed.end(), headers[last], SearchRanker::defaultOrder) -
        listed.begin());
    if (beforeLast < behindFirst) {
        mergeFromTheFront(listed, headers, placed, left);
    } else {
        mergeFromTheBack(listed, headers, placed, left);
    }
}

} // namespace

std::vector<ClipHeader> placeInOrder(ClipHeaderList& listed, std::vector<ClipHeader>& headers,
                                     const SearchRanker::HitSet& maybeListed, const Place& place) {
    std::vector<bool> placed(headers.size(), false);
    std::vector<ClipHeader> displaced;
    if (!maybeListed.empty() && replaceWhereTheyStand(listed, headers, maybeListed, placed) > 0) {
        displaced = takeOutCopies(listed, headers, maybeListed, place, placed);
    }
    merge(listed, headers, placed);
    return displaced;
}

} // namespace orvel::ListPlacement
