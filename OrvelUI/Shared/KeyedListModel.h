#pragma once

#include <QAbstractListModel>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orvel {

// A list model whose rows are named by keys (unique within the list). `publish` reports what
// changed since the last call as row removals and insertions, then one change of data over
// every row, so a view keeps its current row, selection and scroll position across a refresh.
// A change too scattered to report row by row (a new search) resets the model instead.
class KeyedListModel : public QAbstractListModel {
public:
    // More runs of rows than this and a reset is cheaper for the view than the steps.
    static constexpr std::size_t resetAfterRuns = 64;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

    // The rows the data holds now, by key, in order.
    void publish(std::vector<std::int64_t> keys);
    // Whether a change is being reported: a view's current row may move meanwhile without the
    // user having moved it.
    bool isPublishing() const { return incoming_ != nullptr; }

protected:
    // Where the data holds the model's row `row` now. The same row once a change is reported;
    // while one is being reported, the row of the same key, and nothing for a row on its way out.
    std::optional<std::size_t> dataRow(int row) const;

private:
    std::vector<std::int64_t> shown_;
    const std::vector<std::int64_t>* incoming_ = nullptr; // while a change is being reported
    mutable std::unordered_map<std::int64_t, std::size_t> incomingRows_;
};

} // namespace orvel
