/*
 * Turns a new list of keys into the row signals a view expects, changing the shown keys between
 * each begin and end call. While the steps run, the model's rows and the data's rows differ, so
 * dataRow() translates from one to the other by key. Outside a change the two match and a row
 * stands for itself.
 */
#include "OrvelUI/Shared/KeyedListModel.h"

#include "OrvelUI/Shared/RowDiff.h"

#include <iterator>

namespace orvel {

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

std::optional<std::size_t> KeyedListModel::dataRow(int row) const {
    if (row < 0 || std::size_t(row) >= shown_.size()) {
        return std::nullopt;
    }
    if (!incoming_) {
        return std::size_t(row);
    }
    // Only views that read rows in the middle of a change get here; the map is built once per change.
    if (incomingRows_.empty()) {
        incomingRows_.reserve(incoming_->size());
        for (std::size_t i = 0; i < incoming_->size(); ++i) {
            incomingRows_.emplace((*incoming_)[i], i);
        }
    }
    // A key missing from the incoming list belongs to a row about to be removed, so there is no
    // data to give for it.
    const auto found = incomingRows_.find(shown_[std::size_t(row)]);
    return found == incomingRows_.end() ? std::nullopt : std::optional(found->second);
}

void KeyedListModel::publish(std::vector<std::int64_t> keys) {
    const RowDiff diff = RowDiff::between(shown_, keys);
    if (diff.runs() > resetAfterRuns) {
        beginResetModel();
        shown_ = std::move(keys);
        endResetModel();
        return;
    }
    // Set before the first signal, because views may ask for data from inside it.
    incoming_ = &keys;
    for (const RowDiff::Run& run : diff.removals) {
        beginRemoveRows({}, run.first, run.first + run.count - 1);
        const auto from = shown_.begin() + run.first;
        shown_.erase(from, from + run.count);
        endRemoveRows();
    }
    for (const RowDiff::Run& run : diff.insertions) {
        beginInsertRows({}, run.first, run.first + run.count - 1);
        // run.first is a row of the new list and also the place in shown_, so every earlier row
        // must already be final. From {1, 2, 3} to {2, 4, 3}, the removal leaves {2, 3} and the
        // insertion copies keys[1] to row 1.
        const auto from = keys.begin() + run.first;
        shown_.insert(shown_.begin() + run.first, from, from + run.count);
        endInsertRows();
    }
    incoming_ = nullptr;
    incomingRows_.clear();
    if (!shown_.empty()) {
        emit dataChanged(index(0), index(static_cast<int>(shown_.size()) - 1));
    }
}

} // namespace orvel
