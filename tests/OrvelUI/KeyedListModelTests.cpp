// How a keyed list model reports a refresh: the fewest row removals and insertions that turn the
// old list into the new one, each checked by Qt's model tester, with a view's current row and
// scroll position kept where the row stayed.

#include "ModelCheck.h"

#include "OrvelUI/Shared/KeyedListModel.h"
#include "OrvelUI/Shared/RowDiff.h"

#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace orvel {
namespace {

using Keys = std::vector<std::int64_t>;
using Run = RowDiff::Run;

// The runs applied to `before`, as a model applies them.
Keys applied(Keys rows, const Keys& after, const RowDiff& diff) {
    // Removal runs count rows in the list as it was and come last run first, so erasing one leaves
    // the positions of those still to come valid. From {1, 2, 3, 4, 5, 6} the runs at 5, 3 and 1
    // take out 6, 4 and 2. In ascending order, the first erase would shift every later run by one.
    for (const Run& run : diff.removals) {
        rows.erase(rows.begin() + run.first, rows.begin() + run.first + run.count);
    }
    // Insertion runs ascend and count rows in the new list, so one index serves both as the place
    // in `rows` and as the source in `after`. With {1, 3, 5} left and {1, 7, 3, 5, 8} wanted, 7
    // goes in at 1 and 8 then at 4, which by that time is the end.
    for (const Run& run : diff.insertions) {
        rows.insert(rows.begin() + run.first, after.begin() + run.first, after.begin() + run.first + run.count);
    }
    return rows;
}

TEST(RowDiff, ReportsTheFewestRowsThatChange) {
    const struct {
        const char* name;
        Keys before, after;
        std::vector<RowDiff::Run> removals, insertions;
    } cases[] = {
        {"nothing changed", {1, 2, 3}, {1, 2, 3}, {}, {}},
        {"a new row on top", {1, 2, 3}, {9, 1, 2, 3}, {}, {{0, 1}}},
        {"rows added at the end", {1, 2}, {1, 2, 3, 4}, {}, {{2, 2}}},
        {"a row in the middle goes", {1, 2, 3, 4}, {1, 2, 4}, {{2, 1}}, {}},
        {"scattered rows go, last run first", {1, 2, 3, 4, 5, 6}, {1, 3, 5}, {{5, 1}, {3, 1}, {1, 1}}, {}},
        {"a row moves to the top", {1, 2, 3, 4}, {3, 1, 2, 4}, {{2, 1}}, {{0, 1}}},
        {"everything replaced", {1, 2}, {3, 4, 5}, {{0, 2}}, {{0, 3}}},
        {"from empty", {}, {1, 2}, {}, {{0, 2}}},
        {"to empty", {1, 2}, {}, {{0, 2}}, {}},
        {"removals and insertions together", {1, 2, 3, 4, 5}, {1, 7, 3, 5, 8}, {{3, 1}, {1, 1}}, {{1, 1}, {4, 1}}},
    };
    for (const auto& c : cases) {
        const RowDiff diff = RowDiff::between(c.before, c.after);
        EXPECT_EQ(diff.removals, c.removals) << c.name;
        EXPECT_EQ(diff.insertions, c.insertions) << c.name;
        // Replaying the runs checks that they really lead to the new list, whatever the table
        // above expects.
        EXPECT_EQ(applied(c.before, c.after, diff), c.after) << c.name;
    }
}

class Numbers final : public KeyedListModel {
public:
    QVariant data(const QModelIndex& index, int role) const override {
        // dataRow() may give no position for a model row, so the result is checked before it
        // indexes `rows`.
        const auto row = index.isValid() ? dataRow(index.row()) : std::nullopt;
        if (!row || role != Qt::DisplayRole) {
            return {};
        }
        return QString::number(rows[*row]);
    }
    void show(Keys now) {
        // The new list is stored before publish() reports anything, because data() reads `rows`
        // and can be called while the changes are being announced.
        rows = std::move(now);
        publish(rows);
    }
    Keys rows;
};

TEST(KeyedListModel, RandomRefreshesAreReportedStepByStep) {
    Numbers model;
    test::checkModel(&model);
    // A fixed seed gives the same 300 rounds on each run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 random(20261217);
    Keys rows;
    std::int64_t next = 1;
    for (int round = 0; round < 300; ++round) {
        // Some rows go, some come anywhere, now and then one moves.
        Keys now;
        for (const std::int64_t key : rows) {
            if (random() % 5 != 0) {
                now.push_back(key);
            }
        }
        // Zero to three new keys. `next` only grows, so no key is used twice, and the + 1 allows
        // the end as a place and keeps the modulus from being zero when every row went.
        for (int added = int(random() % 4); added > 0; --added) {
            now.insert(now.begin() + std::ptrdiff_t(random() % (now.size() + 1)), next++);
        }
        if (now.size() > 2 && random() % 3 == 0) {
            // Moves the first row down. The end offset lies between 1 and size - 1: with 3, {a, b,
            // c, d} becomes {b, c, a, d}, and with 1 nothing moves. The size check above keeps the
            // modulus above zero.
            std::rotate(now.begin(), now.begin() + 1, now.begin() + std::ptrdiff_t(1 + random() % (now.size() - 1)));
        }
        model.show(now);
        rows = now;
        ASSERT_EQ(model.rowCount(), int(rows.size())) << "round " << round;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(model.index(int(i)).data().toString(), QString::number(rows[i])) << "round " << round;
        }
    }
}

TEST(KeyedListModel, AViewKeepsItsCurrentRowAndScrollAndAScatteredChangeResets) {
    Numbers model;
    Keys rows;
    for (std::int64_t key = 1; key <= 200; ++key) {
        rows.push_back(key);
    }
    model.show(rows);
    QListView view;
    view.setModel(&model);
    view.resize(200, 200);
    view.show();
    // Keys start at 1, so row 100 holds key 101, the text expected below.
    view.setCurrentIndex(model.index(100));
    view.scrollTo(model.index(100), QAbstractItemView::PositionAtCenter);
    QCoreApplication::processEvents();
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // Watching starts after the first fill, so only what the two later refreshes do is counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    rows.erase(rows.begin() + 150); // below the view
    model.show(rows);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.currentIndex().data().toString(), QStringLiteral("101"));
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(resets.count(), 0);

    // Every second row goes: too many runs to report one by one.
    Keys halved;
    // 199 rows are left, so 100 stay and 99 go, each of them a removal run of its own.
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        halved.push_back(rows[i]);
    }
    model.show(halved);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), int(halved.size()));
}

} // namespace
} // namespace orvel
