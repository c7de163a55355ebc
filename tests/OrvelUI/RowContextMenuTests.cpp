// The row context menu against clip kinds, lock and pin states, collections and the
// multi-selection, over a real library and store in a temporary folder.
#include "OrvelServices/LibraryTestSupport.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/RowContextMenu.h"
#include "OrvelUI/Panel/ScopeBar.h"
#include "OrvelUI/Shared/MenuEntries.h"

#include <QKeySequence>

#include <QMenu>

#include <gtest/gtest.h>

namespace orvel::test {
namespace {

using RowContextMenu::Entry;

// The entries as text: "---" for a separator, "> Title" for a submenu.
std::vector<std::string> shape(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& entry : entries) {
        // Only the top level is turned into text: a submenu shows up as one string such as ">
        // Translate", and its children have to be fetched with named() and shaped on their own.
        out.push_back(entry.type == Entry::Type::separator ? "---"
                      : entry.type == Entry::Type::submenu ? "> " + entry.title
                                                            : entry.title);
    }
    return out;
}

// Finds the first entry with this exact title, without descending into submenus. The result refers
// into the vector passed in, so it lasts only as long as that vector. A missing title is recorded
// as a failure and answered with an empty static entry, so the reference is valid even then.
const Entry& named(const std::vector<Entry>& entries, std::string_view title) {
    for (const Entry& entry : entries) {
        if (entry.title == title) {
            return entry;
        }
    }
    ADD_FAILURE() << "no entry " << title;
    static const Entry none;
    return none;
}

// A panel model over the base fixture's library, with AI runs recorded instead of carried out.
// Tests store their clips, call opened(), set a selection and then build entries, because the
// entries depend on what the model holds and has selected at that moment.
class RowMenuTest : public LibraryTest {
protected:
    void SetUp() override {
        // The base goes first: the model below is built from *library.
        LibraryTest::SetUp();
        PanelViewModel::Environment environment;
        environment.clock = &clock;
        environment.localeID = "en_US";
        model = std::make_unique<PanelViewModel>(*library, std::move(environment));
        // Writes each run as "id action tone language", with "-" for a missing tone or language,
        // so one string comparison covers all four arguments.
        actions.runAI = [this](const ClipHeader& clip, AIAction ai, std::optional<AITone> tone,
                               std::optional<std::string> language) {
            runs.push_back(std::to_string(clip.id) + " " + std::string(rawValue(ai)) + " " +
                           (tone ? std::string(rawValue(*tone)) : "-") + " " + language.value_or("-"));
        };
    }
    // The model was built on the library, so it is dropped while the library still exists.
    void TearDown() override { model.reset(); }
    // Brings clips and collections written to the store into the library before telling the model
    // it opens. A test that writes collections later calls this again.
    void opened() {
        loaded();
        library->reloadCollections();
        settle();
        model->willOpen();
    }
    // Fetches the header afresh on each call, so state read after settle() is current. The id must
    // still exist, since the result is dereferenced unchecked; deleted clips are tested through
    // library->header() instead.
    ClipHeader clip(std::int64_t id) { return *library->header(id); }

    std::unique_ptr<PanelViewModel> model;
    PanelActions actions;
    std::vector<std::string> runs;
};

TEST_F(RowMenuTest, EntriesPerKindLockAndCollections) {
    const std::int64_t note = stored("a note", 700'000'000);
    // The id is taken from the front of the list, which counts on the picture, dated one second
    // after the note, coming first. It must therefore run before the two later clips are stored.
    const std::int64_t photo = [&] {
        library->ingest(pngDraft(Date{700'000'001}));
        settle();
        loaded();
        return library->headers().front().id;
    }();
    const std::int64_t colour = stored("#FF8800", 700'000'002);
    const std::int64_t locked = stored("locked words", 700'000'003);
    opened();
    library->lock({locked});
    library->togglePin(note);
    settle();

    // The ending shared by the three unpinned rows. The note is pinned, so its row is written out
    // in full with "Unpin". No collection exists yet, hence no "Add to Collection" in any row.
    const std::vector<std::string> tail = {"---", "Pin", "Protect", "---", "Delete"};
    // Takes head by value and appends to that copy, so tail can be reused for every row.
    auto with = [&](std::vector<std::string> head, std::vector<std::string> end) {
        head.insert(head.end(), end.begin(), end.end());
        return head;
    };
    const struct {
        const char* name;
        std::int64_t id;
        std::vector<std::string> shape;
    } rows[] = {
        {"pinned text", note,
         {"Paste", "Paste as Plain Text", "Copy", "Preview", "---", "> AI Actions", "Transform Text\u2026", "---",
          "Unpin", "Protect", "---", "Delete"}},
        {"locked text", locked, with({"Paste", "Paste as Plain Text", "Copy"}, tail)},
        {"colour", colour, with({"Paste", "Paste as Plain Text", "Copy", "Preview"}, tail)},
        {"image", photo, with({"Paste", "Copy", "Preview"}, tail)},
    };
    for (const auto& row : rows) {
        // As the list opens it: on a right-clicked, and so selected, row.
        model->setSelectedID(row.id);
        EXPECT_EQ(shape(RowContextMenu::entries(clip(row.id), *model, actions)), row.shape) << row.name;
    }

    // Manual collections only, the clip's own ticked; choosing a ticked one removes the clip.
    const auto work = store->createCollection("Work", std::string("\U0001F4BC"), std::nullopt, std::nullopt);
    const auto later = store->createCollection("Later", std::nullopt, std::nullopt, std::nullopt);
    // This collection is defined by a query, not by hand-picked members, so it must be absent from
    // the submenu checked below.
    ASSERT_TRUE(store->createCollection("Links", std::nullopt, std::nullopt, std::string("type:link")));
    const std::int64_t ids[] = {note};
    ASSERT_TRUE(store->setMembership(ids, later->id, true));
    opened();
    model->setSelectedID(note);
    const auto menu = RowContextMenu::entries(clip(note), *model, actions);
    // In the pinned note's list above, index 9 is "Protect" and index 10 the separator before
    // "Delete"; the new submenu goes between them.
    EXPECT_EQ(shape(menu)[10], "> Add to Collection");
    EXPECT_EQ(shape(named(menu, "Add to Collection").children),
              (std::vector<std::string>{"\U0001F4BC Work", "\u2713 Later"}));
    // Index 1 is the ticked "Later", so running it takes the note out of its only collection.
    named(menu, "Add to Collection").children[1].run();
    settle();
    EXPECT_TRUE(clip(note).collectionIDs.empty());
    (void)work;
}

TEST_F(RowMenuTest, AISubmenusInTheirOrder) {
    const std::int64_t code = stored("{\"name\": \"tavra\", \"tags\": [1, 2, 3]}", 700'000'000);
    const std::int64_t link = stored("https://example.com/page", 700'000'001);
    opened();
    // Either classification will do for the code submenu. Checking it first makes a change in
    // detection fail here and not as a puzzling list below.
    ASSERT_TRUE(clip(code).kind == ClipKind::code || clip(code).metadata.textSubkind == TextSubkind::json);
    const auto codeMenu = RowContextMenu::entries(clip(code), *model, actions);
    // The actions suited to the clip's kind lead, and the general list leaves them out:
    // "Summarize" stands third and isn't repeated further down.
    EXPECT_EQ(shape(named(codeMenu, "AI Actions").children),
              (std::vector<std::string>{"Explain Code", "Extract as JSON", "Summarize", "---", "Improve Writing",
                                        "Fix Spelling & Grammar", "> Change Tone", "Make Shorter", "Make Longer",
                                        "> Translate", "Extract as Table", "Draft a Reply", "---",
                                        "All AI Actions\u2026"}));
    // Copies the children, because the entries vector is a temporary that is gone after this
    // statement.
    const auto linkAI = named(RowContextMenu::entries(clip(link), *model, actions), "AI Actions").children;
    EXPECT_EQ(shape(linkAI)[0], "Summarize");
    EXPECT_EQ(shape(linkAI)[1], "> Translate");
    // Two leading actions, a separator, the nine remaining ones, then a separator and "All AI
    // Actions…": 14. The code clip also has 14, as 3 + 1 + 8 + 2.
    EXPECT_EQ(linkAI.size(), 2u + 1 + 9 + 2);

    const auto& translate = named(linkAI, "Translate").children;
    // "Automatic", a separator and 17 languages at indices 2 to 18.
    ASSERT_EQ(translate.size(), 19u);
    EXPECT_EQ(translate[0].title, "Automatic");
    EXPECT_EQ(translate[1].type, Entry::Type::separator);
    EXPECT_EQ(translate[2].title, "English");
    EXPECT_EQ(translate[18].title, "Indonesian");
    named(translate, "Chinese (Simplified)").run();
    // "Automatic" passes no language at all, which is recorded as "-".
    translate[0].run();
    const auto& tones = named(named(codeMenu, "AI Actions").children, "Change Tone").children;
    EXPECT_EQ(shape(tones), (std::vector<std::string>{"Friendly", "Professional", "Casual", "Confident", "Concise",
                                                      "Empathetic"}));
    tones[4].run();
    // Runs appear in the order chosen, each with the id of the clip its menu was built for, though
    // both menus exist side by side.
    EXPECT_EQ(runs, (std::vector<std::string>{std::to_string(link) + " translate - zh-Hans",
                                              std::to_string(link) + " translate - -",
                                              std::to_string(code) + " change_tone concise -"}));

    // The native menu carries the same titles.
    const auto native = RowContextMenu::menu(codeMenu);
    EXPECT_EQ(native->actions()[0]->text(), "Paste");
    // Index 5 is "AI Actions" only because the separator at index 4 is an action of the native
    // menu too.
    EXPECT_TRUE(native->actions()[5]->menu() != nullptr);
}

// A right click on a row outside the multi-selection acts on that row's clip alone.
TEST_F(RowMenuTest, DeleteAndPinActOnTheClickedClipOutsideTheSelection) {
    const std::int64_t a = stored("first", 700'000'000);
    const std::int64_t b = stored("second", 700'000'001);
    const std::int64_t c = stored("third", 700'000'002);
    const std::int64_t d = stored("fourth", 700'000'003);
    opened();
    model->setSelectedIDs({a, b, c});
    named(RowContextMenu::entries(clip(d), *model, actions), "Pin").run();
    settle();
    EXPECT_TRUE(clip(d).isPinned);
    EXPECT_FALSE(clip(a).isPinned || clip(b).isPinned || clip(c).isPinned);

    model->setSelectedIDs({a, b, c});
    named(RowContextMenu::entries(clip(a), *model, actions), "Delete").run();
    settle();
    // All three must be gone though only the first was clicked.
    EXPECT_FALSE(library->header(a) || library->header(b) || library->header(c))
        << "inside the selection, the selection is the target";
    EXPECT_TRUE(library->header(d));
}

// A membership change the store refuses says so once it has answered.
TEST_F(RowMenuTest, AFailedMembershipChangeSaysSo) {
    const std::int64_t a = stored("words", 700'000'000);
    ASSERT_TRUE(store->createCollection("Work", std::nullopt, std::nullopt, std::nullopt));
    opened();
    model->setSelectedID(a);
    const auto menu = RowContextMenu::entries(clip(a), *model, actions);
    // The clip is gone from the store by the time the entry is chosen.
    sql("DELETE FROM clip WHERE id = " + std::to_string(a));
    // The title is plain "Work" here: the collection has no emoji and the clip isn't in it, so
    // nothing is put in front.
    named(named(menu, "Add to Collection").children, "Work").run();
    settle();
    ASSERT_TRUE(model->toast().has_value());
    EXPECT_EQ(model->toast()->message, "Couldn\u2019t add to Work");
}

// Delete trashes the selection, so it is offered only for a clip that is one of its targets.
TEST_F(RowMenuTest, DeleteOnlyForAClipInTheSelection) {
    const std::int64_t a = stored("first", 700'000'000);
    const std::int64_t b = stored("second", 700'000'001);
    const std::int64_t c = stored("third", 700'000'002);
    opened();
    using Set = std::set<std::int64_t>;
    const struct {
        const char* name;
        std::optional<std::int64_t> focused;
        // A non-empty set outweighs the focused clip: with a focused and {b, c} selected, a click
        // on a offers no Delete.
        Set multi;
        std::int64_t clicked;
        bool offersDelete;
    } cases[] = {
        {"nothing selected", std::nullopt, {}, a, false},
        {"another clip selected", b, {}, a, false},
        {"the selected clip", a, {}, a, true},
        {"a member of the multi-selection", c, {a, b}, a, true},
        {"outside the multi-selection", a, {b, c}, a, false},
        {"the one clip of a one-clip set", std::nullopt, {a}, a, true},
    };
    for (const auto& row : cases) {
        // Clears the previous case's set before the focus is changed.
        model->setSelectedIDs({});
        model->setSelectedID(row.focused);
        model->setSelectedIDs(row.multi);
        const auto menu = shape(RowContextMenu::entries(clip(row.clicked), *model, actions));
        // Counting catches a doubled entry as well as a missing one.
        EXPECT_EQ(std::ranges::count(menu, "Delete"), row.offersDelete ? 1 : 0) << row.name;
        // Without Delete, the separator that stands before it has to go too.
        EXPECT_NE(menu.back(), "---") << row.name << ": the menu never ends with a separator";
        EXPECT_EQ(RowContextMenu::isInSelection(*model, row.clicked), row.offersDelete) << row.name;
    }
}

// Texts with "&" (an AI action, a collection's name) show as written in every menu, never as a
// mnemonic; Delete is marked as destructive.
TEST_F(RowMenuTest, MenuTextsShowAmpersandsAsWrittenAndDeleteIsMarked) {
    const std::int64_t a = stored("{\"name\": \"tavra\"}", 700'000'000);
    ASSERT_TRUE(store->createCollection("R&D", std::nullopt, std::nullopt, std::nullopt));
    opened();
    model->setSelectedID(a);
    // What a menu draws for an entry: "&&" as "&", a lone "&" as the mark of a mnemonic.
    const auto shownAsWritten = [](const QAction* entry, const QString& written) {
        QString text = entry->text();
        // "R&&D" has no mnemonic and reads "R&D", so it passes; a raw "R&D" would make D a
        // mnemonic and fails. The mnemonic is tested first because replace() changes the text in
        // place.
        return QKeySequence::mnemonic(text).isEmpty() && text.replace(QStringLiteral("&&"), QStringLiteral("&")) == written;
    };
    // Matches escaped and unescaped texts alike, so a missing escape is reported by shownAsWritten
    // and not as a missing entry. The action found belongs to the menu, which must be kept alive
    // while it is used.
    const auto find = [](const QMenu& menu, const QString& written) -> QAction* {
        for (QAction* entry : menu.actions()) {
            if (QString(entry->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == written) {
                return entry;
            }
        }
        return nullptr;
    };

    const auto native = RowContextMenu::menu(RowContextMenu::entries(clip(a), *model, actions));
    const QAction* ai = find(*native, QStringLiteral("AI Actions"));
    ASSERT_TRUE(ai && ai->menu());
    const QAction* grammar = find(*ai->menu(), QStringLiteral("Fix Spelling & Grammar"));
    ASSERT_NE(grammar, nullptr);
    EXPECT_TRUE(shownAsWritten(grammar, QStringLiteral("Fix Spelling & Grammar"))) << grammar->text().toStdString();
    const QAction* collections = find(*native, QStringLiteral("Add to Collection"));
    ASSERT_TRUE(collections && collections->menu());
    const QAction* rnd = find(*collections->menu(), QStringLiteral("R&D"));
    ASSERT_NE(rnd, nullptr);
    EXPECT_TRUE(shownAsWritten(rnd, QStringLiteral("R&D")));
    const QAction* remove = find(*native, QStringLiteral("Delete"));
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(MenuEntries::isDestructive(*remove));
    // The counterpart: an ordinary entry must not carry the mark.
    EXPECT_FALSE(MenuEntries::isDestructive(*find(*native, QStringLiteral("Paste"))));

    // The scope bar makes a collections menu of its own, so the same name is checked there as
    // well.
    ScopeBar bar(*model);
    const auto scopes = bar.collectionsMenu();
    const QAction* chip = find(*scopes, QStringLiteral("R&D"));
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(shownAsWritten(chip, QStringLiteral("R&D")));
}

} // namespace
} // namespace orvel::test
