#include "OrvelCore/Base/Devector.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

namespace orvel {
namespace {

// Counts the live elements, so that a missed or doubled construction or destruction shows; the
// text is long enough to live on the heap, where the sanitizer build sees a use after a move.
struct Tracked {
    static inline int live = 0;
    static inline int copiesBeforeThrow = -1; // none throws while negative
    std::string text;

    Tracked() : text(40, '-') { ++live; }
    explicit Tracked(int n) : text(std::to_string(n) + std::string(40, '.')) { ++live; }
    Tracked(const Tracked& other) : text(other.text) {
        if (copiesBeforeThrow >= 0 && copiesBeforeThrow-- == 0) {
            throw std::runtime_error("copy failed");
        }
        ++live;
    }
    Tracked(Tracked&& other) noexcept : text(std::move(other.text)) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) noexcept = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked&) const = default;
};

template <class List> std::vector<std::string> texts(const List& items) {
    std::vector<std::string> out;
    for (const Tracked& item : items) {
        out.push_back(item.text);
    }
    return out;
}

// Every edit, at random places and in random amounts, against std::vector doing the same: both
// sides of each insertion and erasure, with and without room, and every kind of growth.
TEST(DevectorTest, EditsLeaveWhatAVectorWouldHold) {
    std::mt19937 random(7);
    const auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(random);
    };
    for (int round = 0; round < 20; ++round) {
        {
            Devector<Tracked> items;
            std::vector<Tracked> model;
            int next = 0;
            for (int step = 0; step < 400; ++step) {
                const std::size_t at = below(model.size());
                switch (below(8)) {
                case 0: {
                    std::vector<Tracked> more;
                    for (std::size_t i = below(12); i > 0; --i) {
                        more.emplace_back(next++);
                    }
                    const auto it =
                        items.insert(items.begin() + std::ptrdiff_t(at), more.begin(), more.end());
                    ASSERT_EQ(it - items.begin(), std::ptrdiff_t(at));
                    model.insert(model.begin() + std::ptrdiff_t(at), more.begin(), more.end());
                    break;
                }
                case 1: {
                    std::vector<Tracked> more;
                    for (std::size_t i = below(12); i > 0; --i) {
                        more.emplace_back(next++);
                    }
                    model.insert(model.begin() + std::ptrdiff_t(at), more.begin(), more.end());
                    items.insert(items.begin() + std::ptrdiff_t(at), std::make_move_iterator(more.begin()),
                                 std::make_move_iterator(more.end()));
                    break;
                }
                case 2:
                    items.insert(items.begin() + std::ptrdiff_t(at), Tracked(next));
                    model.insert(model.begin() + std::ptrdiff_t(at), Tracked(next++));
                    break;
                case 3: {
                    const std::size_t count = std::min(below(10), model.size() - at);
                    const auto it = items.erase(items.begin() + std::ptrdiff_t(at),
                                                items.begin() + std::ptrdiff_t(at + count));
                    ASSERT_EQ(it - items.begin(), std::ptrdiff_t(at));
                    model.erase(model.begin() + std::ptrdiff_t(at),
                                model.begin() + std::ptrdiff_t(at + count));
                    break;
                }
                case 4:
                    items.emplace_front(next);
                    model.insert(model.begin(), Tracked(next++));
                    break;
                case 5:
                    // An element of its own, which growing moves before it is read.
                    if (!items.empty()) {
                        items.emplace_back(items.front());
                        model.push_back(model.front());
                    }
                    break;
                case 6: {
                    const std::size_t count = below(model.size() + 6);
                    items.resize(count);
                    model.resize(count);
                    break;
                }
                default: {
                    const std::size_t count = below(model.size() + 6);
                    items.resizeFront(count);
                    if (count < model.size()) {
                        model.erase(model.begin(), model.end() - std::ptrdiff_t(count));
                    } else {
                        model.insert(model.begin(), count - model.size(), Tracked());
                    }
                    break;
                }
                }
                ASSERT_EQ(texts(items), texts(model)) << "round " << round << ", step " << step;
                ASSERT_EQ(Tracked::live, int(items.size() + model.size()));
            }
            Devector<Tracked> copy = items;
            EXPECT_EQ(copy, items);
            Devector<Tracked> moved = std::move(copy);
            EXPECT_EQ(texts(moved), texts(model));
            erase_if(moved, [](const Tracked& item) { return item.text.size() % 2 == 0; });
            std::erase_if(model, [](const Tracked& item) { return item.text.size() % 2 == 0; });
            EXPECT_EQ(texts(moved), texts(model));
        }
        ASSERT_EQ(Tracked::live, 0);
    }
}

// The reason it exists: with room at the front, adding near the front moves only what stands
// before the place, and the list is never reallocated.
TEST(DevectorTest, InsertingNearTheFrontMovesOnlyWhatStandsBeforeIt) {
    std::vector<Tracked> start;
    for (int i = 0; i < 1000; ++i) {
        start.emplace_back(i);
    }
    Devector<Tracked> items(std::move(start), {.front = 100, .back = 0});
    const Tracked* const last = &items.back();
    for (int i = 0; i < 100; ++i) {
        items.insert(items.begin() + 3, Tracked(-i));
    }
    EXPECT_EQ(&items.back(), last);
    EXPECT_EQ(items.frontRoom(), 0U);
    EXPECT_EQ(items.size(), 1100U);
    EXPECT_EQ(items[3].text, Tracked(-99).text);
    EXPECT_EQ(items[102].text, Tracked(-0).text);
    EXPECT_EQ(items[103].text, Tracked(3).text);

    // An erasure near the back gives room back there, and the front keeps still.
    const Tracked* const first = &items.front();
    items.erase(items.end() - 10, items.end() - 5);
    EXPECT_EQ(&items.front(), first);
    EXPECT_EQ(items.backRoom(), 5U);

    const std::span<const Tracked> view = items;
    EXPECT_EQ(view.size(), items.size());
}

// A copy that throws part way leaves the sequence as it was and nothing alive or allocated
// behind (the sanitizer build checks for leaks).
TEST(DevectorTest, ACopyThatThrowsLeavesTheSequenceAsItWas) {
    std::vector<Tracked> source;
    for (int i = 0; i < 6; ++i) {
        source.emplace_back(i);
    }
    Devector<Tracked> items(source.begin(), source.end());
    const std::vector<std::string> before = texts(items);
    const int alive = Tracked::live;

    Tracked::copiesBeforeThrow = 3;
    EXPECT_THROW(Devector<Tracked>{items}, std::runtime_error);
    Tracked::copiesBeforeThrow = 3;
    EXPECT_THROW((Devector<Tracked>(source.begin(), source.end())), std::runtime_error);
    Tracked::copiesBeforeThrow = 3;
    EXPECT_THROW(items.insert(items.begin() + 1, source.begin(), source.end()), std::runtime_error);
    Tracked::copiesBeforeThrow = -1;

    EXPECT_EQ(texts(items), before);
    EXPECT_EQ(Tracked::live, alive);
}

} // namespace
} // namespace orvel
