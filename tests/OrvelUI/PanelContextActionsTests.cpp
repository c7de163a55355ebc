// The panel's context actions over a real library and store in a temporary folder: each toast
// follows the library's answer, and nothing of a locked clip is written in plain form.
#include "OrvelServices/LibraryTestSupport.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelUI/Panel/PanelContextActions.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include <gtest/gtest.h>

namespace orvel::test {
namespace {

// Builds a PanelViewModel over the real library of LibraryTest and a PanelContextActions whose
// hooks append a line to `calls`, so a test reads what the actions asked of the panel as one
// ordered list of strings. A test stores clips, calls openWith() to load and select them, runs an
// action or a palette entry, and compares the toast, `calls` and the stored rows. Library writes
// are answered later, so a check on a written result comes after settle() or toastAfterWrites().
class ContextActionsTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        PanelViewModel::Environment environment;
        environment.clock = &clock;
        environment.localeID = "en_US";
        model = std::make_unique<PanelViewModel>(*library, std::move(environment));
        PanelContextActions::Hooks hooks;
        hooks.dismissNow = [this] { calls.push_back("dismiss"); };
        hooks.focusSearchField = [this] { calls.push_back("focus"); };
        hooks.openSettings = [this](const std::string& pane) { calls.push_back("settings " + pane); };
        hooks.openSnippetEditor = [this](const std::string& body) { calls.push_back("snippet " + body); };
        hooks.startStack = [this](std::vector<ClipHeader> clips) {
            calls.push_back("stack " + std::to_string(clips.size()));
        };
        // The retry function is dropped, so a locked clip's action ends at the question and a test
        // can check that nothing changed.
        hooks.unlockAndRetry = [this](const std::string& reason, std::function<void()>) {
            calls.push_back("unlock? " + reason);
        };
        hooks.revealFiles = [this](const std::vector<std::string>& paths) {
            calls.push_back("reveal " + std::to_string(paths.size()));
        };
        actions = std::make_unique<PanelContextActions>(*model, nullptr, std::move(hooks));
    }
    // The actions were built on *model and the model on *library, so they go in that order.
    void TearDown() override {
        actions.reset();
        model.reset();
    }

    // The clips stored, the history loaded, the panel opened with `selected` selected.
    void openWith(const std::vector<std::int64_t>& selected) {
        loaded();
        // Reads the collections a test has created, so create them before calling openWith().
        library->reloadCollections();
        settle();
        model->willOpen();
        model->setSelectedIDs(std::set<std::int64_t>(selected.begin(), selected.end()));
    }
    // Returns nullopt when no toast is up, so EXPECT_FALSE(toast()) means that nothing was
    // announced.
    std::optional<std::string> toast() const {
        return model->toast() ? std::optional(model->toast()->message) : std::nullopt;
    }
    std::optional<std::string> toastAfterWrites() {
        settle();
        return toast();
    }
    // With a `query` the collection is a saved search. A failed creation is recorded and gives -1,
    // so the test runs on; error() in the message is evaluated only on that failure.
    std::int64_t collection(std::string name, std::optional<std::string> query = std::nullopt) {
        auto made = store->createCollection(name, std::nullopt, std::nullopt, query);
        EXPECT_TRUE(made) << made.error().description();
        return made ? made->id : -1;
    }

    std::unique_ptr<PanelViewModel> model;
    std::unique_ptr<PanelContextActions> actions;
    std::vector<std::string> calls;
};

TEST_F(ContextActionsTest, ProtectToastsFollowTheStore) {
    const std::int64_t note = stored("a note", 700'000'000);
    openWith({note});
    actions->toggleProtect();
    EXPECT_FALSE(toast()) << "nothing is announced before the store has answered";
    EXPECT_EQ(toastAfterWrites(), "Protected: survives Clear History and limits");
    EXPECT_TRUE(storedHeader(note)->isProtected);
    actions->toggleProtect();
    EXPECT_EQ(toastAfterWrites(), "No longer protected");

    // From here on each UPDATE of a clip row aborts, so the store answers with an error. The flag
    // keeps the value of the second toggle, false.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON clip BEGIN SELECT RAISE(ABORT, 'refused'); END");
    actions->toggleProtect();
    EXPECT_EQ(toastAfterWrites(), "Couldn\u2019t change protection");
    EXPECT_FALSE(storedHeader(note)->isProtected);
}

TEST_F(ContextActionsTest, LockCountsAndUnlockAsksFirst) {
    const std::vector<std::int64_t> ids = {stored("one", 700'000'000), stored("two", 700'000'001),
                                           stored("three", 700'000'002)};
    openWith(ids);
    actions->toggleLock();
    EXPECT_EQ(toastAfterWrites(), "Locked 3 items");
    EXPECT_EQ(rows("locked = 1"), 3);

    // With the multi-selection emptied the action falls on a single row, hence "this item" in the
    // reason.
    model->setSelectedIDs({});
    model->refresh(true);
    actions->toggleLock(); // the first is locked now: the owner is asked before anything changes
    EXPECT_EQ(calls, std::vector<std::string>{"unlock? remove the lock from this item"});
    EXPECT_EQ(rows("locked = 1"), 3);
}

TEST_F(ContextActionsTest, CollectionPaletteAndMembershipToasts) {
    const std::int64_t a = stored("alpha", 700'000'000);
    const std::int64_t b = stored("beta", 700'000'001);
    const std::int64_t work = collection("Work");
    collection("Saved search", "type:link");
    const std::int64_t both[] = {a, b};
    // Both selected clips belong to Work before the panel opens, which is why its entry offers
    // removal and shows the check mark.
    ASSERT_TRUE(store->setMembership(both, work, true));
    openWith({a, b});

    auto items = actions->collectionItems();
    ASSERT_EQ(items.size(), 2u) << "saved searches take no clips by hand";
    EXPECT_EQ(items[0].title, "Work");
    EXPECT_EQ(items[0].subtitle, "Remove from collection");
    EXPECT_EQ(items[0].symbol, "checkmark.circle.fill");
    EXPECT_EQ(items[1].id, "col-new");
    items[0].run();
    EXPECT_EQ(toastAfterWrites(), "Removed from Work");
    EXPECT_EQ(rows("id IN (SELECT clip_id FROM clip_collection)"), 0);

    items[1].run();
    // `calls` is not cleared between the two runs, so the expected list spans both entries.
    EXPECT_EQ(calls, (std::vector<std::string>{"focus", "dismiss", "settings collections"}));
}

TEST_F(ContextActionsTest, MergeNeedsTwoAndNeverTakesALockedClip) {
    const std::int64_t a = stored("  first  ", 700'000'000);
    const std::int64_t b = stored("second", 700'000'001);
    const std::int64_t c = stored("third", 700'000'002);
    openWith({a});
    actions->merge();
    EXPECT_EQ(toast(), "Select two or more items (Shift+\u2191\u2193 or Ctrl+click)");

    model->setSelectedIDs({a, b, c});
    const auto items = actions->mergeItems();
    std::vector<std::string> titles;
    for (const PaletteItem& item : items) {
        titles.push_back(item.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Merge with New Line", "Merge with Blank Line", "Merge with Space",
                                                "Merge with Comma", "Merge with Comma + Space", "Merge with Tab"}));
    // Entry 4 is "Comma + Space". The selection is a set without click order, so the newest clip,
    // "third", leads the merged text.
    items[4].run();
    settle();
    EXPECT_EQ(toast(), "Merged 3 items into one");
    EXPECT_EQ(rows("title = 'third, second, first'"), 1) << "in result order, each text trimmed";

    library->lock({b});
    settle();
    // Counted after the lock has been written, so an equal count later shows that the refused
    // merge added no clip. One locked clip among the selected is enough to refuse them all.
    const std::int64_t before = rows();
    model->setSelectedIDs({a, b});
    actions->mergeItems()[0].run();
    settle();
    EXPECT_EQ(toast(), "Locked items can\u2019t be merged. Remove their lock first.");
    EXPECT_EQ(rows(), before) << "nothing was written";
}

TEST_F(ContextActionsTest, SnippetRevealAndStack) {
    const std::int64_t note = stored("snippet body", 700'000'000);
    openWith({note});
    actions->saveAsSnippet();
    actions->revealInFolder();
    EXPECT_EQ(toast(), "Nothing to reveal");
    actions->startStack(model->selectedClips());
    // Each hand-off dismisses the panel before its own hook. "snippet snippet body" is the hook's
    // prefix followed by the clip's text.
    EXPECT_EQ(calls, (std::vector<std::string>{"dismiss", "snippet snippet body", "dismiss", "stack 1"}));

    calls.clear();
    library->lock({note});
    settle();
    // Brings the locked header into the model's results, where both actions below have to notice
    // it.
    model->refresh(true);
    actions->saveAsSnippet();
    actions->startStack(model->selectedClips());
    EXPECT_EQ(calls, std::vector<std::string>{"unlock? paste a locked item"}) << "no snippet from a locked clip";
}

} // namespace
} // namespace orvel::test
