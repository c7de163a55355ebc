// The search engine alone, over lists the tests make, with a real store for the full-text look-up.

#include "LibraryTestSupport.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Search/SearchRanker.h"
#include "OrvelServices/History/ClipSearchEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test {
namespace {

using List = ClipSearchEngine::List;

class SearchEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = ClipStore::open(folder.path());
        ASSERT_TRUE(opened) << opened.error().description();
        store = std::shared_ptr<ClipStore>(std::move(*opened));
        engine = std::make_unique<ClipSearchEngine>(store);
    }

    // `count` headers in display order, the text of each chosen by `text`.
    static std::vector<ClipHeader> madeList(int count, const std::function<std::string(int)>& text) {
        std::vector<ClipHeader> headers;
        headers.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const Date at{700'000'000.0 - i};
            std::string title = text(i);
            const std::string key = title;
            headers.emplace_back(i + 1, ClipKind::text, std::move(title), key, ClipSource{}, at, at, 1, false,
                                 std::nullopt, false, 10, ClipMetadata{}, std::nullopt, false, std::nullopt,
                                 std::vector<std::int64_t>{});
        }
        return headers;
    }

    // The ranker's own result over the whole list, with the store's full-text hits where the
    // engine asks for them.
    std::vector<std::int64_t> rankersIds(std::span<const ClipHeader> headers, const SearchQuery& query) const {
        std::optional<SearchRanker::ClipIDs> hits;
        if (std::ranges::any_of(query.terms, [](const std::string& term) {
                return Text::characterCount(term) >= ClipSearchEngine::shortestFullTextTerm;
            })) {
            if (auto found = store->fullTextMatches(query.terms, ClipSearchEngine::fullTextLimit)) {
                hits = std::move(*found);
            }
        }
        std::vector<std::int64_t> ids;
        for (const ClipHeader& header :
             SearchRanker::rank(headers, query, hits, clock.now(), ClipSearchEngine::searchResultLimit)) {
            ids.push_back(header.id);
        }
        return ids;
    }
    std::vector<std::int64_t> enginesIds(const std::string& typed, const List& list) {
        std::vector<std::int64_t> ids;
        for (const ClipHeader& header : engine->search(query(typed), 1'000'000, list, clock.now()).headers) {
            ids.push_back(header.id);
        }
        return ids;
    }
    static SearchQuery query(const std::string& typed) {
        SearchQuery made;
        made.terms = {typed};
        return made;
    }

    TempFolder folder;
    FakeClock clock;
    std::shared_ptr<ClipStore> store;
    std::unique_ptr<ClipSearchEngine> engine;
};

constexpr std::string_view words[] = {"contract", "berlin", "report", "notes", "timeout", "release", "config"};

std::string wordAt(int i) {
    return std::string(words[static_cast<std::size_t>(i) % std::size(words)]);
}

// Columns laid out for one list never answer for another: a stale copy would rank the old texts.
// A list that changes while its columns are being laid out has them laid out again from the start.
TEST_F(SearchEngineTest, ColumnsAnswerOnlyForTheListTheyWereLaidOutFor) {
    constexpr int count = static_cast<int>(ClipSearchEngine::columnsFrom) + 2'000;
    int wanted = 0;
    engine->setColumnsWanted([&] { ++wanted; });
    // The same ids in the same order, with other texts: only the stamps tell the lists apart.
    const auto first = madeList(count, [](int i) { return wordAt(i) + " item " + std::to_string(i % 97); });
    const auto second = madeList(count, [](int i) { return wordAt(i + 3) + " item " + std::to_string(i % 89); });
    const auto third = madeList(count, [](int i) { return wordAt(i + 5) + " thing " + std::to_string(i % 83); });
    const List a{first, 1, 1};
    const List b{second, 2, 2};
    const List c{third, 3, 3};

    EXPECT_TRUE(enginesIds("co", a) == rankersIds(first, query("co")));
    EXPECT_EQ(wanted, 1) << "a long list without columns asks for them";
    int slices = 0;
    while (engine->buildColumns(a, std::chrono::nanoseconds(0))) {
        ++slices;
    }
    EXPECT_GT(slices, 1) << "laid out a slice per call";
    ASSERT_TRUE(engine->columnsReady(a));
    EXPECT_FALSE(engine->columnsReady(b));

    const std::vector<std::string> typed = {"co", "rep", "re", "item 4", "thing"};
    for (const std::string& text : typed) {
        ASSERT_EQ(enginesIds(text, a), rankersIds(first, query(text))) << text << " over the columns";
        ASSERT_EQ(enginesIds(text, b), rankersIds(second, query(text))) << text << " over another list";
    }
    EXPECT_EQ(wanted, 1 + static_cast<int>(typed.size())) << "only the list without columns asks";

    // Half laid out for the second list, which then changes into the third.
    ASSERT_TRUE(engine->buildColumns(b, std::chrono::nanoseconds(0)));
    EXPECT_FALSE(engine->columnsReady(b));
    while (engine->buildColumns(c, std::chrono::nanoseconds(0))) {
    }
    ASSERT_TRUE(engine->columnsReady(c));
    EXPECT_FALSE(engine->columnsReady(b));
    for (const std::string& text : typed) {
        ASSERT_EQ(enginesIds(text, c), rankersIds(third, query(text))) << text << " after a change midway";
    }

    // A short list has no columns, whatever was laid out before.
    const auto shortList = madeList(100, [](int i) { return wordAt(i); });
    EXPECT_FALSE(engine->buildColumns(List{shortList, 4, 4}));
    EXPECT_FALSE(engine->columnsReady(List{shortList, 4, 4}));
    EXPECT_FALSE(engine->columnsReady(c));
}

// A query typed on reuses what the last one kept only over the list that one was ranked on: a
// change of the list or of its content, told by either stamp, ranks the whole list again.
TEST_F(SearchEngineTest, TypingOnAfterTheListChangedRanksTheWholeList) {
    const auto before = madeList(2'000, [](int i) { return i % 2 == 0 ? "alpha " + std::to_string(i) : "beta"; });
    // The clips the first query left out now hold what the second one asks for.
    const auto after = madeList(2'000, [](int i) { return i % 2 == 0 ? "gamma" : "alpine " + std::to_string(i); });
    struct Case {
        const char* what;
        List first;
        List second;
    };
    const Case cases[] = {
        {"the list changed", List{before, 1, 1}, List{after, 2, 1}},
        {"its content changed", List{before, 5, 5}, List{after, 5, 6}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(enginesIds("al", c.first), rankersIds(before, query("al"))) << c.what;
        ASSERT_EQ(enginesIds("alp", c.second), rankersIds(after, query("alp"))) << c.what;
        ASSERT_FALSE(enginesIds("alp", c.second).empty()) << c.what;
    }
    // The same stamps: the reuse holds, and gives the ranker's result.
    ASSERT_EQ(enginesIds("al", List{after, 9, 9}), rankersIds(after, query("al")));
    ASSERT_EQ(enginesIds("alpi", List{after, 9, 9}), rankersIds(after, query("alpi")));
}

// While the list is partial, a search with text also ranks the live clips only the store holds,
// as if they were listed; a whole list asks the store nothing more.
TEST_F(SearchEngineTest, APartialListFindsTheStoresOtherClips) {
    for (int i = 0; i < 40; ++i) {
        const std::string text = (i % 3 == 0 ? "needle " : "hay ") + std::to_string(i);
        const ClipDraft draft = draftOf(text, Date{700'000'000.0 + i});
        ASSERT_TRUE(store->insert(draft, Classifier::classify(draft)));
    }
    auto all = store->allHeaders();
    ASSERT_TRUE(all && all->size() == 40u);
    const std::span<const ClipHeader> listed(all->data(), 20); // the newest half, as a first page
    const SearchQuery needle = query("needle");

    const auto partial = engine->search(needle, 100, List{listed, 1, 1, true}, clock.now());
    std::vector<std::int64_t> found;
    for (const ClipHeader& header : partial.headers) {
        found.push_back(header.id);
    }
    EXPECT_EQ(found, rankersIds(*all, needle));
    EXPECT_EQ(partial.totalMatches, 14u);

    const auto whole = engine->search(needle, 100, List{listed, 1, 1, false}, clock.now());
    found.clear();
    for (const ClipHeader& header : whole.headers) {
        found.push_back(header.id);
    }
    EXPECT_EQ(found, rankersIds(listed, needle));
    EXPECT_EQ(whole.totalMatches, 7u);
}

} // namespace
} // namespace orvel::test
