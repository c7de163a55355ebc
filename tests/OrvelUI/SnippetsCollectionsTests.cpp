// The snippet editor, the Snippets pane and the Collections pane offscreen, over a real store
// and library in a temporary folder: what the user types, clicks and sees, and what is stored.
#include "OrvelServices/LibraryTestSupport.h"

#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Settings/CollectionsPane.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelServices/Snippets/SnippetService.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelUI/Settings/SnippetEditor.h"
#include "OrvelUI/Settings/SnippetsPane.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/ToggleSwitch.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::LibraryTest;

// Simulated keys and clicks go into the real widgets, and the store is then read back, so a case
// covers the way from a field to the database and back to the rows. The snippet cases share one
// SnippetController, and the pane's fixture builds on the editor's, so a save in the editor window
// has to show up in the list. The collection cases write through the library and call settle()
// after a change before they look at the result. SQL triggers and dropped tables make the store
// fail on purpose. Each fixture destroys its pane or controller before the base fixture is taken
// down.
constexpr int deadlineMs = 5000;

// ---- Snippet editor ----

class SnippetEditorTest : public LibraryTest {
protected:
    // The base fixture is set up first because the store and the clock come from it. The service
    // has to exist before the controller, which is handed a reference to it.
    void SetUp() override {
        LibraryTest::SetUp();
        service = std::make_unique<SnippetService>(store);
        snippets = std::make_unique<SnippetController>(*service, clock);
        // Counts calls of the change hook: one is expected for a stored save, none for a cancelled
        // or refused one.
        snippets->onChange = [this] { ++changes; };
    }
    // The controller goes while the service and the base fixture's store are still there.
    void TearDown() override {
        snippets.reset();
        LibraryTest::TearDown();
    }
    // Dereferences without a check, so snippets->open() has to come first. Both helpers look the
    // object up on each call, so no pointer to an old form is kept across a second open().
    SnippetEditorWindow& window() { return *snippets->window(); }
    SnippetEditor& editor() { return *window().editor(); }
    // Types at the field's cursor and keeps what is already there: " (home)" after "Address" gives
    // "Address (home)". A test that wants to replace the text selects it first.
    void typeInto(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    std::vector<Snippet> stored() { return store->snippets().value(); }
    // Writes straight to the store, past the controller, so the change hook is not involved and a
    // pane already on screen does not list the snippet until it reads again.
    Snippet save(std::string name, std::string body, std::optional<std::string> abbreviation = {}) {
        Snippet snippet(Uuid::random(), std::move(name), std::move(body), std::move(abbreviation), Date{1000});
        EXPECT_TRUE(store->saveSnippet(snippet));
        return snippet;
    }

    std::unique_ptr<SnippetService> service;
    std::unique_ptr<SnippetController> snippets;
    int changes = 0;
};

TEST(SnippetNames, ANewSnippetIsNamedAfterTheFirstLineWithTextCutTo40Characters) {
    struct Case {
        std::optional<std::string> body;
        std::string name;
    };
    const std::string long60(60, 'x');
    // In the flag case replace(0, 0, ...) removes nothing and only inserts the flag before the 45
    // letters. That makes 46 characters, of which the flag and 39 letters are the 40 that remain.
    const Case cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"\n  \n\t\n  Dear team,  \nthanks", "Dear team,"},
        {long60, std::string(40, 'x')},
        // Forty user-perceived characters, not bytes: each flag is two code points.
        {std::string(45 * 1, 'a').replace(0, 0, "\U0001F1F8\U0001F1EA"), "\U0001F1F8\U0001F1EA" + std::string(39, 'a')},
    };
    for (const Case& c : cases) {
        const Snippet made = SnippetController::newSnippet(c.body, Date{50});
        EXPECT_EQ(made.name, c.name) << c.body.value_or("(none)");
        // Only the name is trimmed and cut. The body keeps its blank lines and all 60 letters, and
        // a missing body becomes an empty one.
        EXPECT_EQ(made.body, c.body.value_or(""));
        EXPECT_EQ(made.abbreviation, std::nullopt);
        EXPECT_EQ(made.createdAt, Date{50});
        EXPECT_EQ(made.updatedAt, Date{50});
    }
    // The id does not depend on body or date, so two equal empty snippets are still two different
    // ones.
    EXPECT_NE(SnippetController::newSnippet({}, Date{}).id, SnippetController::newSnippet({}, Date{}).id);
}

TEST_F(SnippetEditorTest, ANewSnippetNeedsANameBesidesBlanksAndAnyBodyThenIsStoredAsTyped) {
    snippets->open(std::nullopt, std::nullopt);
    ASSERT_NE(snippets->window(), nullptr);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("New Snippet"));
    EXPECT_EQ(editor().confirmButton()->text(), QStringLiteral("Add Snippet"));
    EXPECT_FALSE(editor().confirmButton()->isEnabled());

    editor().nameField()->setText(QStringLiteral(" \t "));
    typeInto(editor().bodyField(), QStringLiteral("   "));
    EXPECT_FALSE(editor().confirmButton()->isEnabled()) << "a name of blanks";
    // Puts the cursor behind the blanks with nothing selected, so that typing "sig " gives the "
    // \t sig " expected below.
    editor().nameField()->end(false);
    typeInto(editor().nameField(), QStringLiteral("sig "));
    EXPECT_TRUE(editor().confirmButton()->isEnabled()) << "a body of blanks counts";
    typeInto(editor().abbreviationField(), QStringLiteral(";s"));
    // Replaces the three blanks typed earlier. The braces are plain text to the editor and have to
    // be stored unchanged.
    editor().bodyField()->setPlainText(QStringLiteral("Best,\nAnn {date}"));

    QTest::mouseClick(editor().confirmButton(), Qt::LeftButton);
    // No waiting is needed: the window is hidden, the snippet stored and the hook called by the
    // time the click returns.
    EXPECT_FALSE(window().isVisible());
    ASSERT_EQ(stored().size(), 1u);
    const Snippet saved = stored().front();
    EXPECT_EQ(saved.name, " \t sig ") << "the name is not trimmed";
    EXPECT_EQ(saved.body, "Best,\nAnn {date}");
    EXPECT_EQ(saved.abbreviation, std::optional<std::string>(";s"));
    EXPECT_EQ(changes, 1);
}

TEST_F(SnippetEditorTest, EditingKeepsTheIdAndCreationTimeAndStampsTheChange) {
    const Snippet original = save("Address", "1 Main St", ";addr");
    // Moves the controller's clock on before the edit, so the new updatedAt has to be later than
    // the stored one while createdAt stays.
    clock.advance(3600);
    snippets->open(original.id, std::nullopt);
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Edit Snippet"));
    EXPECT_EQ(editor().confirmButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(editor().nameField()->text(), QStringLiteral("Address"));
    EXPECT_EQ(editor().abbreviationField()->text(), QStringLiteral(";addr"));

    // Clearing the abbreviation stores none, not an empty one; Return in a field saves.
    editor().abbreviationField()->selectAll();
    QTest::keyClick(editor().abbreviationField(), Qt::Key_Backspace);
    typeInto(editor().nameField(), QStringLiteral(" (home)"));
    QTest::keyClick(editor().nameField(), Qt::Key_Return);

    ASSERT_EQ(stored().size(), 1u);
    const Snippet saved = stored().front();
    EXPECT_EQ(saved.id, original.id);
    EXPECT_EQ(saved.name, "Address (home)");
    EXPECT_EQ(saved.abbreviation, std::nullopt);
    EXPECT_EQ(saved.createdAt, original.createdAt);
    EXPECT_GT(saved.updatedAt, original.updatedAt) << "an edit is a change";
    EXPECT_FALSE(window().isVisible());
}

TEST_F(SnippetEditorTest, AnIdNoLongerStoredOpensAnEmptyNewSnippetWithAFreshId) {
    const Snippet gone = save("Gone", "text");
    // Leaves a well-formed id that has no row behind it, as when a snippet is deleted before its
    // editor is opened.
    ASSERT_TRUE(store->deleteSnippet(gone.id));
    snippets->open(gone.id, std::nullopt);
    EXPECT_EQ(window().windowTitle(), QStringLiteral("New Snippet"));
    EXPECT_TRUE(editor().isNew());
    // The old id is not taken over, so saving this form would store a snippet of its own.
    EXPECT_NE(editor().snippet().id, gone.id);
    EXPECT_TRUE(editor().nameField()->text().isEmpty());
    EXPECT_TRUE(editor().bodyField()->toPlainText().isEmpty());
}

TEST_F(SnippetEditorTest, CancelEscapeAndTheCloseButtonSaveNothing) {
    // The lambdas fetch the window and the editor when they run, not here, because nothing has
    // been opened yet at this point.
    const std::function<void()> ways[] = {
        [this] { window().close(); },
        [this] { QTest::keyClick(editor().bodyField(), Qt::Key_Escape); },
        [this] { QTest::mouseClick(editor().cancelButton(), Qt::LeftButton); },
    };
    for (const std::function<void()>& leave : ways) {
        // The text fills the body, and its first line becomes the name. The form could thus be
        // saved at once, and a way out that saved by mistake would leave a row in the store.
        snippets->open(std::nullopt, std::string("from a clip"));
        ASSERT_TRUE(window().isVisible());
        EXPECT_EQ(editor().nameField()->text(), QStringLiteral("from a clip"));
        leave();
        EXPECT_FALSE(window().isVisible());
    }
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(SnippetEditorTest, ARefusedSaveKeepsTheWindowAndTheTypedTextWithTheError) {
    // Makes SQLite abort the insert with this message, so a real database error travels through
    // the service to the form, where its text is looked for below.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON snippet BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    snippets->open(std::nullopt, std::nullopt);
    typeInto(editor().nameField(), QStringLiteral("Greeting"));
    typeInto(editor().bodyField(), QStringLiteral("Hello there"));
    QTest::mouseClick(editor().confirmButton(), Qt::LeftButton);

    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(editor().nameField()->text(), QStringLiteral("Greeting"));
    EXPECT_EQ(editor().bodyField()->toPlainText(), QStringLiteral("Hello there"));
    EXPECT_TRUE(editor().errorText().startsWith(QStringLiteral("Couldn\u2019t save the snippet"))) << editor().errorText().toStdString();
    EXPECT_TRUE(editor().errorText().contains(QStringLiteral("disk is full")));
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(changes, 0);

    // Once the store takes it again, the same form saves and closes (Ctrl+Return in the body).
    sql("DROP TRIGGER refuse");
    editor().bodyField()->setFocus();
    QTest::keyClick(editor().bodyField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(window().isVisible());
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().front().name, "Greeting");
    EXPECT_EQ(changes, 1);
}

TEST_F(SnippetEditorTest, OpeningAnotherSnippetReplacesTheFormInTheOneWindow) {
    const Snippet first = save("First", "one");
    snippets->open(std::nullopt, std::nullopt);
    SnippetEditorWindow* made = snippets->window();
    typeInto(editor().nameField(), QStringLiteral("unsaved"));
    snippets->open(first.id, std::nullopt);
    // The same window object is reused, so a pointer to it survives a second open().
    EXPECT_EQ(snippets->window(), made);
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Edit Snippet"));
    EXPECT_EQ(editor().nameField()->text(), QStringLiteral("First"));
    // Only "First" is there: the name typed into the form before was dropped with it, not saved on
    // the way.
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(SnippetEditorTest, RowsForThePanelFollowTheStoreInNameOrder) {
    // Saved in the reverse of name order, so rows that came back in the order of saving would
    // fail.
    save("beta", "b", ";b");
    save("Alpha", "a");
    const std::vector<SnippetRow> rows = snippets->snippetRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Alpha");
    EXPECT_EQ(rows[1].abbreviation, std::optional<std::string>(";b"));
    sql("DROP TABLE snippet");
    EXPECT_TRUE(snippets->snippetRows().empty()) << "an unreadable store lists nothing";
}

// ---- Snippets pane ----

class SnippetsPaneTest : public SnippetEditorTest {
protected:
    // The pane gets the controller that the editor tests use, so the pane's buttons and the editor
    // window work on the same snippets.
    void SetUp() override {
        SnippetEditorTest::SetUp();
        pane = std::make_unique<SnippetsPane>(*snippets);
        pane->resize(560, 600);
    }
    // The pane was given the controller by reference, so it has to go before the base fixture
    // resets it.
    void TearDown() override {
        pane.reset();
        SnippetEditorTest::TearDown();
    }
    // Takes the names from the pane's own items, not from the store, so the two can be checked
    // against each other.
    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (const Snippet& snippet : pane->items()) {
            names.push_back(snippet.name);
        }
        return names;
    }
    // The rectangle is in the coordinates of the list's viewport, so the click is sent there and
    // not to the list itself. A failed ASSERT leaves only this helper, and the calling test goes
    // on.
    void click(const QRect& target) {
        ASSERT_TRUE(target.isValid());
        QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, {}, target.center());
    }

    std::unique_ptr<SnippetsPane> pane;
};

TEST_F(SnippetsPaneTest, ListsTheStoredSnippetsEachTimeItIsShownOrSaysThereAreNone) {
    pane->show();
    EXPECT_TRUE(pane->showsEmptyText());
    EXPECT_FALSE(pane->list()->isVisibleTo(pane.get()));

    save("zeta", "last\nline two", ";z");
    save("Alpha", "first");
    EXPECT_TRUE(pane->items().empty()) << "read only when shown";
    // Hiding first matters: show() on a widget that is already visible sends no show event, so the
    // list would not be read again.
    pane->hide();
    pane->show();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Alpha", "zeta"}));
    EXPECT_FALSE(pane->showsEmptyText());
    // The list is exactly as tall as its rows, and the two-line body of "zeta" does not make its
    // row taller.
    EXPECT_EQ(pane->list()->height(), 2 * SnippetListView::rowHeight);

    sql("DROP TABLE snippet");
    // The pane is still visible, so it is reloaded by hand. A failed read empties the list instead
    // of leaving the old rows in place.
    pane->reload();
    EXPECT_TRUE(pane->items().empty());
    EXPECT_TRUE(pane->showsEmptyText());
}

TEST_F(SnippetsPaneTest, TrashRemovesTheRowAtOnceAndARefusalLeavesIt) {
    save("Alpha", "a");
    save("Beta", "b");
    pane->show();
    click(pane->list()->trashRect(0));
    EXPECT_EQ(listed(), std::vector<std::string>{"Beta"});
    EXPECT_EQ(stored().size(), 1u);

    // From here on SQLite refuses to delete. Beta has moved up to row 0, so the same click now
    // aims at it, and it has to stay listed.
    sql("CREATE TRIGGER keep BEFORE DELETE ON snippet BEGIN SELECT RAISE(ABORT, 'no'); END");
    click(pane->list()->trashRect(0));
    EXPECT_EQ(listed(), std::vector<std::string>{"Beta"});
}

TEST_F(SnippetsPaneTest, EditOpensTheEditorOnThatSnippetAndASaveShowsInNameOrder) {
    save("Alpha", "a");
    const Snippet beta = save("Beta", "b");
    pane->show();
    // Row 1 is Beta, because the rows are in name order.
    click(pane->list()->editRect(1));
    ASSERT_NE(snippets->window(), nullptr);
    EXPECT_EQ(editor().snippet().id, beta.id);
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Edit Snippet"));
    editor().nameField()->selectAll();
    typeInto(editor().nameField(), QStringLiteral("0 first now"));
    QTest::mouseClick(editor().confirmButton(), Qt::LeftButton);
    // The digit sorts before the letters, so the renamed snippet moves from the second row to the
    // first, without the pane being hidden and shown again.
    EXPECT_EQ(listed(), (std::vector<std::string>{"0 first now", "Alpha"}));

    QTest::mouseClick(pane->newButton(), Qt::LeftButton);
    // The form last held the renamed snippet; the New button has to start from an empty one.
    EXPECT_TRUE(editor().isNew());
    EXPECT_TRUE(editor().nameField()->text().isEmpty());
    typeInto(editor().nameField(), QStringLiteral("Middle"));
    typeInto(editor().bodyField(), QStringLiteral("m"));
    QTest::mouseClick(editor().confirmButton(), Qt::LeftButton);
    EXPECT_EQ(listed(), (std::vector<std::string>{"0 first now", "Alpha", "Middle"}));
}

TEST_F(SnippetsPaneTest, ReturnEditsAndDeleteRemovesTheSelectedRow) {
    save("Alpha", "a");
    const Snippet beta = save("Beta", "b");
    pane->show();
    // The keys act on the list's current row, so it is set from code before a key is sent.
    pane->list()->setCurrentIndex(pane->list()->model()->index(1, 0));
    QTest::keyClick(pane->list(), Qt::Key_Return);
    EXPECT_EQ(editor().snippet().id, beta.id);
    window().close();
    // Moves to Alpha, so Delete has to follow the current row and not the one that was edited
    // last.
    pane->list()->setCurrentIndex(pane->list()->model()->index(0, 0));
    QTest::keyClick(pane->list(), Qt::Key_Delete);
    EXPECT_EQ(listed(), std::vector<std::string>{"Beta"});
}

// ---- Collections pane ----

class CollectionsPaneTest : public LibraryTest {
protected:
    // Both clips are stored before loaded() is called, so the library's history holds two from the
    // start, which the deletion test relies on.
    void SetUp() override {
        LibraryTest::SetUp();
        first = stored("first clip", 1000);
        second = stored("second clip", 2000);
        loaded();
        pane = std::make_unique<CollectionsPane>(*library);
        pane->resize(560, 600);
        pane->show();
    }
    // The pane works on the library by reference, so it goes before the base fixture is taken
    // down.
    void TearDown() override {
        pane.reset();
        LibraryTest::TearDown();
    }
    // Sets emoji, name and switch on every call, so nothing carries over from the collection
    // before; leaving the emoji out clears the field, default included. The button must be enabled
    // by then, and a failed ASSERT ends only this helper. The final settle() lets the change reach
    // store and rows.
    void create(const QString& name, const QString& emoji = {}, std::optional<QString> query = {}) {
        pane->emojiField()->setText(emoji);
        pane->nameField()->setText(name);
        pane->smartSwitch()->setChecked(query.has_value());
        if (query) {
            pane->queryField()->setText(*query);
        }
        ASSERT_TRUE(pane->createButton()->isEnabled());
        QTest::mouseClick(pane->createButton(), Qt::LeftButton);
        settle();
    }
    std::vector<ClipCollection> collections() { return store->collections().value(); }
    // Looks the row up anew on each call, so the index means the current place and not a
    // particular collection. Past the end it gives null, so count() and rowButton() need an index
    // that exists.
    QWidget* row(std::size_t index) {
        const auto rows = pane->rows();
        return index < static_cast<std::size_t>(rows.size()) ? rows[static_cast<qsizetype>(index)] : nullptr;
    }
    QString count(std::size_t index) {
        // A row without such a label gives "?", which keeps it apart from the empty text that a
        // saved search shows.
        auto* label = row(index)->findChild<ThemedLabel*>(QStringLiteral("count"));
        return label != nullptr ? label->text() : QStringLiteral("?");
    }
    RowIconButton* rowButton(std::size_t index, std::string_view symbol) {
        for (RowIconButton* button : row(index)->findChildren<RowIconButton*>()) {
            if (button->symbol() == symbol) {
                return button;
            }
        }
        return nullptr;
    }
    bool showsEmptyText() {
        for (const QLabel* label : pane->findChildren<QLabel*>()) {
            // The label has to be showing within the pane as well as carry the text, so one that
            // exists but is hidden does not count.
            if (label->text() == QString::fromUtf8(CollectionsPane::emptyText) && label->isVisibleTo(pane.get())) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<CollectionsPane> pane;
    std::int64_t first = 0;
    std::int64_t second = 0;
};

TEST_F(CollectionsPaneTest, EveryRowsButtonsStandInTheSameColumnsInsideThePane) {
    create(QStringLiteral("Work"));
    // The long name and query stand between two short rows: if the text could push the buttons
    // aside, this row's columns would differ from its neighbours'.
    create(QStringLiteral("Links from the documentation site"), {},
           QStringLiteral("type:link site:docs.example.com kind:article"));
    create(QStringLiteral("Receipts"));
    ASSERT_EQ(pane->rows().size(), 3);
    // Qt lays out new rows through posted events, so positions read before these are handled could
    // be out of date.
    QCoreApplication::processEvents();
    for (const std::string_view symbol : {"chevron.up", "chevron.down", "trash"}) {
        // Gives -1 for a button that is missing or hidden. Three of those would also be equal,
        // which is why x(0) is checked against 0 as well.
        const auto x = [&](std::size_t index) {
            RowIconButton* button = rowButton(index, symbol);
            return button != nullptr && button->isVisibleTo(pane.get()) ? button->mapTo(pane.get(), QPoint(0, 0)).x()
                                                                         : -1;
        };
        EXPECT_EQ(x(0), x(1)) << symbol;
        EXPECT_EQ(x(1), x(2)) << symbol;
        EXPECT_GE(x(0), 0) << symbol << " shown on the first row too";
        // The long row is the one whose buttons would be pushed past the right edge.
        EXPECT_LE(x(1) + RowIconButton::diameter, pane->width()) << symbol;
    }
}

TEST_F(CollectionsPaneTest, CreateNeedsANameAndForASavedSearchAQuery) {
    struct Case {
        QString name;
        bool smart;
        QString query;
        bool enabled;
    };
    // Blanks do not make a name, but a single space is enough for a query. With the switch off the
    // query plays no part, so "Work" alone can be created.
    const Case cases[] = {
        {QString(), false, QString(), false},
        {QStringLiteral(" \t "), false, QString(), false},
        {QStringLiteral("Work"), false, QString(), true},
        {QStringLiteral("Work"), true, QString(), false},
        {QStringLiteral("Work"), true, QStringLiteral(" "), true}, // the query is not trimmed
    };
    for (const Case& c : cases) {
        pane->nameField()->setText(c.name);
        pane->smartSwitch()->setChecked(c.smart);
        pane->queryField()->setText(c.query);
        EXPECT_EQ(pane->createButton()->isEnabled(), c.enabled) << c.name.toStdString() << " smart " << c.smart;
        EXPECT_EQ(pane->queryField()->isVisibleTo(pane.get()), c.smart);
    }
}

TEST_F(CollectionsPaneTest, CreatedCollectionsKeepTheNameAsTypedAndAtMostTwoEmoji) {
    EXPECT_TRUE(showsEmptyText());
    // Has to come before the first create(), which overwrites the field.
    EXPECT_EQ(pane->emojiField()->text(), QString::fromUtf8(CollectionsPane::defaultEmoji));
    struct Case {
        QString name;
        QString emoji;
        std::optional<std::string> stored;
    };
    // Three people joined by U+200D are five code points but one user-perceived character. The
    // limit counts such characters and accepts letters too: of the family followed by "xy", the
    // family and "x" remain.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const Case cases[] = {
        {QStringLiteral(" Work "), QStringLiteral("\U0001F4BC\U0001F4BC\U0001F4BC"), "\U0001F4BC\U0001F4BC"},
        {QStringLiteral("Family"), family + QStringLiteral("xy"), (family + QStringLiteral("x")).toStdString()},
        {QStringLiteral("Plain"), QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        create(c.name, c.emoji);
    }
    const auto all = collections();
    // The loop uses one index for both the stored collections and the cases, so the sizes have to
    // agree before it starts. It also expects the collections back in the order they were created.
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].name, cases[i].name.toStdString());
        EXPECT_EQ(all[i].emoji, cases[i].stored) << cases[i].name.toStdString();
        EXPECT_EQ(all[i].query, std::nullopt);
        EXPECT_EQ(all[i].color, std::nullopt);
    }
    EXPECT_FALSE(showsEmptyText());
    ASSERT_EQ(pane->rows().size(), 3);
    // No emoji: the folder stands in.
    bool folder = false;
    // The folder appears only in the row; the stored collection was found above to have no emoji.
    for (const QLabel* label : row(2)->findChildren<QLabel*>()) {
        folder = folder || label->text() == QString::fromUtf8(CollectionsPane::fallbackEmoji);
    }
    EXPECT_TRUE(folder);
    // The form is cleared, except for the emoji.
    EXPECT_TRUE(pane->nameField()->text().isEmpty());
    // Empty because the last collection was made without an emoji: creating one does not bring the
    // default back.
    EXPECT_TRUE(pane->emojiField()->text().isEmpty());
}

TEST_F(CollectionsPaneTest, ASavedSearchShowsItsQueryAndNoCountAndTheFormResets) {
    create(QStringLiteral("Links"), QStringLiteral("\U0001F517"), QStringLiteral("type:link site:github.com"));
    const auto all = collections();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].query, std::optional<std::string>("type:link site:github.com"));
    // The label is there but says nothing: a missing label would give "?", and an ordinary
    // collection without members "0".
    EXPECT_EQ(count(0), QString());
    bool query = false;
    for (const QLabel* label : row(0)->findChildren<QLabel*>()) {
        query = query || label->text() == QStringLiteral("type:link site:github.com");
    }
    EXPECT_TRUE(query);
    EXPECT_FALSE(pane->smartSwitch()->isChecked());
    EXPECT_TRUE(pane->queryField()->text().isEmpty());
    EXPECT_EQ(pane->emojiField()->text(), QStringLiteral("\U0001F517"));
}

TEST_F(CollectionsPaneTest, CountsFollowMembershipsMadeElsewhereAndDeletingKeepsTheClips) {
    create(QStringLiteral("Work"));
    EXPECT_EQ(count(0), QStringLiteral("0"));
    const std::int64_t id = collections().front().id;
    // Goes to the library directly, past the pane, so the count changes only if the pane follows
    // the library.
    library->setMembership({first, second}, id, true);
    settle();
    // Each poll finds the row and its label again, so no pointer to a row is held while waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count(0) == QStringLiteral("2"); }, deadlineMs)) << count(0).toStdString();

    QTest::mouseClick(rowButton(0, "trash"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->rows().isEmpty(); }, deadlineMs));
    EXPECT_TRUE(showsEmptyText());
    EXPECT_TRUE(collections().empty());
    EXPECT_EQ(library->headers().size(), 2u) << "the members stay in the history";
}

TEST_F(CollectionsPaneTest, RenameInPlaceAndMoveUpAndDown) {
    for (const char* name : {"One", "Two", "Three"}) {
        create(QString::fromUtf8(name));
    }
    // Reads the order from the store. That the rows show the same order is checked separately,
    // through a row's accessible name.
    const auto names = [this] {
        std::vector<std::string> out;
        for (const ClipCollection& collection : collections()) {
            out.push_back(collection.name);
        }
        return out;
    };
    // Both arrows on every row; a move with nowhere to go is disabled.
    EXPECT_TRUE(rowButton(0, "chevron.up")->isVisibleTo(pane.get()));
    EXPECT_FALSE(rowButton(0, "chevron.up")->isEnabled());
    EXPECT_FALSE(rowButton(2, "chevron.down")->isEnabled());
    EXPECT_TRUE(rowButton(1, "chevron.up")->isEnabled());
    EXPECT_TRUE(rowButton(1, "chevron.down")->isEnabled());
    // The first row has nowhere to go, so a click on its disabled arrow has to leave the order
    // alone.
    QTest::mouseClick(rowButton(0, "chevron.up"), Qt::LeftButton);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two", "Three"}));

    // A move swaps a collection with its neighbour. Three goes from place 2 to 1, giving One,
    // Three, Two; then One goes from 0 to 1, giving Three, One, Two.
    QTest::mouseClick(rowButton(2, "chevron.up"), Qt::LeftButton);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"One", "Three", "Two"}));
    QTest::mouseClick(rowButton(0, "chevron.down"), Qt::LeftButton);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"Three", "One", "Two"}));
    EXPECT_EQ(row(0)->accessibleName(), QStringLiteral("Three")) << "the rows follow the order";

    auto* field = row(1)->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // With the old name selected, the typed one replaces it instead of being added to it, and
    // Return then commits it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Uno"));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"Three", "Uno", "Two"}));

    // A name of blanks is put back, not stored.
    field = row(2)->findChild<QLineEdit*>();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  "));
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"Three", "Uno", "Two"}));
    // The store alone would not show whether the blanks were left on screen, so the field is read
    // too.
    EXPECT_EQ(field->text(), QStringLiteral("Two"));
}

// ---- The settings window's sections ----

TEST_F(SnippetEditorTest, TheSettingsWindowShowsBothPanesInsteadOfThePlaceholder) {
    // The settings go into the test's own folder, so the user's preferences are neither read nor
    // changed.
    auto defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
    Preferences preferences(*defaults);
    SettingsContext context(preferences);
    // The context gets plain pointers while the fixture keeps ownership. They are set before the
    // context is moved into the controller below.
    context.library = library.get();
    context.snippets = snippets.get();
    SettingsWindowController settings(std::move(context));
    settings.show("collections");
    QCoreApplication::processEvents();
    // The cast gives null for a widget of another class, so a different pane fails here just as a
    // missing one does.
    EXPECT_NE(qobject_cast<CollectionsPane*>(settings.window()->pane()), nullptr);
    settings.show("snippets");
    QCoreApplication::processEvents();
    EXPECT_NE(qobject_cast<SnippetsPane*>(settings.window()->pane()), nullptr);
}

} // namespace
} // namespace orvel
