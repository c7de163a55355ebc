#include "OrvelUI/Shared/RowDiff.h"

#include <algorithm>
#include <unordered_map>

namespace orvel {
namespace {

// Marks, among `positions` (a survivor's index in the new list, in old-list order), a longest
// increasing run: the survivors that can stay where they are.
std::vector<bool> longestIncreasing(const std::vector<std::size_t>& positions) {
    std::vector<std::size_t> tails;       // index into `positions` of the smallest tail per length
    std::vector<std::ptrdiff_t> previous(positions.size(), -1);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), positions[i],
                                         [&](std::size_t tail, std::size_t value) { return positions[tail] < value; });
        if (at != tails.begin()) {
            previous[i] = static_cast<std::ptrdiff_t>(*(at - 1));
        }
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<bool> kept(positions.size(), false);
    for (std::ptrdiff_t i = tails.empty() ? -1 : static_cast<std::ptrdiff_t>(tails.back()); i >= 0; i = previous[std::size_t(i)]) {
        kept[std::size_t(i)] = true;
    }
    return kept;
}

// Runs of unmarked places, each shifted by `offset`.
std::vector<RowDiff::Run> runsOf(const std::vector<bool>& kept, std::size_t offset) {
    std::vector<RowDiff::Run> runs;
    for (std::size_t i = 0; i < kept.size();) {
        if (kept[i]) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < kept.size() && !kept[i]) {
            ++i;
        }
        runs.push_back({static_cast<int>(offset + start), static_cast<int>(i - start)});
    }
    return runs;
}

} // namespace

RowDiff RowDiff::between(std::span<const std::int64_t> before, std::span<const std::int64_t> after) {
    // The common head and tail cost one comparison a row; most refreshes change little else.
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    const auto old = before.subspan(head, before.size() - head - tail);
    const auto now = after.subspan(head, after.size() - head - tail);

    RowDiff diff;
    if (old.empty() || now.empty()) {
        std::vector<bool> none(old.empty() ? now.size() : old.size(), false);
        (old.empty() ? diff.insertions : diff.removals) = runsOf(none, head);
        std::reverse(diff.removals.begin(), diff.removals.end());
        return diff;
    }

    std::unordered_map<std::int64_t, std::size_t> where;
    where.reserve(now.size());
    for (std::size_t j = 0; j < now.size(); ++j) {
        where.emplace(now[j], j);
    }
    std::vector<std::size_t> survivors;  // old-list index of each survivor
    std::vector<std::size_t> positions;  // its new-list index
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (const auto found = where.find(old[i]); found != where.end()) {
            survivors.push_back(i);
            positions.push_back(found->second);
        }
    }
    const std::vector<bool> stays = longestIncreasing(positions);
    std::vector<bool> keptOld(old.size(), false);
    std::vector<bool> keptNew(now.size(), false);
    for (std::size_t k = 0; k < survivors.size(); ++k) {
        if (stays[k]) {
            keptOld[survivors[k]] = true;
            keptNew[positions[k]] = true;
        }
    }
    diff.removals = runsOf(keptOld, head);
    std::reverse(diff.removals.begin(), diff.removals.end());
    diff.insertions = runsOf(keptNew, head);
    return diff;
}

} // namespace orvel
