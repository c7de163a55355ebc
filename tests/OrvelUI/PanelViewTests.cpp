// The panel's root view and its overlays (command palette, AI result, cheat sheet) over a real
// library, drawn offscreen. Snapshots of the panel in its main states, light and dark, go to
// $TAVRA_SNAPSHOT_DIR (else the temporary folder) for people to look at; the tests assert only
// what the views decide and a few probes.
#include "ModelCheck.h"
#include "PanelTestSupport.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Panel/AIResultView.h"
#include "OrvelUI/Panel/CheatSheetView.h"
#include "OrvelUI/Panel/EmptyStateView.h"
#include "OrvelUI/Panel/KeyHint.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PaletteView.h"
#include "OrvelUI/Panel/PanelView.h"
#include "OrvelUI/Panel/ScopeBar.h"
#include "OrvelUI/Panel/SnippetList.h"
#include "OrvelUI/Panel/ViewTransition.h"
#include "OrvelUI/Shared/Backdrop.h"
#include "OrvelUI/Shared/CardIconButton.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/Theme.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::PanelTest;

// A variable that is set but empty counts as unset. The folder is created on each call, so callers
// can write into it straight away.
QString snapshotDir() {
    const QByteArray dir = qgetenv("TAVRA_SNAPSHOT_DIR");
    const QString path = dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/tavra-panel-view") : QString::fromUtf8(dir);
    QDir().mkpath(path);
    return path;
}

// Texts a Linux user reads must not carry the other desktop's key glyphs.
bool hasForeignKeyGlyph(const QString& text) {
    // The return sign is not in this list because the Linux hints use it themselves: "Shift+↩"
    // passes.
    for (const QChar glyph : {QChar(0x2318), QChar(0x2325), QChar(0x2303), QChar(0x21E7), QChar(0x232B)}) {
        if (text.contains(glyph)) {
            return true;
        }
    }
    return false;
}

// Without run the entry holds an empty function, which suits rows that are only shown, scrolled or
// drawn. A test that activates a row has to pass one.
PaletteItem entry(std::string id, std::string title, std::function<void()> run = {}) {
    PaletteItem item;
    item.id = id;
    item.title = std::move(title);
    item.symbol = "doc.on.doc";
    item.run = std::move(run);
    return item;
}

// Drives a free-standing PanelView through the model and counts what its buttons ask for. A test
// stores clips first if it wants any, then calls makeView, and uses settleView before it measures
// geometry or expects something to have faded out.
class PanelViewTest : public PanelTest {
protected:
    void SetUp() override {
        // Set before anything is built, so that no part starts with the desktop's real appearance.
        // TearDown clears it last, because the pointer leads to a member of this fixture.
        Appearance::setCurrent(&appearance);
        PanelTest::SetUp();
        // A shortcut of the user's own, not the default.
        Preferences::Shortcut shortcut{KeyCodes::ansiC, KeyCodes::ctrlMask | KeyCodes::altMask, "⌘⌥C"};
        preferences->setShortcut(shortcut);
        // Worked out from the key code and modifiers, not taken from the stored glyph text. Tests
        // that compare against it therefore also show that the stored glyphs are not what the user
        // reads.
        userShortcut = QString::fromStdString(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers));
    }
    void TearDown() override {
        // The view watches the model and goes before it. The appearance is withdrawn only when
        // nothing that could draw is left.
        view.reset();
        PanelTest::TearDown();
        Appearance::setCurrent(nullptr);
    }
    // Call before makeView when the first opening should already show rows.
    void withClips() {
        first = stored("alpha clip text", 1000);
        second = stored("beta clip text", 2000);
        third = stored("gamma clip text", 3000);
        loaded();
    }
    // Starts from actions that do nothing and replaces those the tests observe. This has to happen
    // before the view is constructed with them. The shortcut is passed as a function, so a later
    // change to userShortcut reaches the view. willOpen stands for the opening that the controller
    // would otherwise announce.
    PanelView& makeView() {
        PanelActions actions = PanelActions::inert();
        // The view only asks to be closed, so the counter alone would leave the overlay up.
        // Closing it in the model lets tests follow the whole round trip.
        actions.closeOverlay = [this] {
            ++closes;
            model->closeOverlay();
        };
        actions.aiPaste = [this] { ++aiPastes; };
        actions.aiCopy = [this] { ++aiCopies; };
        actions.searchFieldCreated = [this](QLineEdit* field) { handedSearchField = field; };
        actions.paletteFieldCreated = [this](QLineEdit* field) { handedPaletteField = field; };
        view = std::make_unique<PanelView>(*model, actions, nullptr, [this] { return userShortcut; });
        view->show();
        model->willOpen();
        return *view;
    }
    // Asks the view to finish its transitions and then runs the event loop until it reports that
    // it has. A failed assertion ends only this helper, not the test.
    void settleView() {
        view->settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }));
    }
    // An AI state as the model would hold it. Leaving out the error means that the run has not
    // failed; leavesDevice keeps its default unless the test sets it.
    static AIResultState result(std::string text, bool running, std::optional<std::string> error = std::nullopt) {
        AIResultState state;
        state.title = "Improve Writing";
        state.providerName = "Ollama";
        state.text = std::move(text);
        state.isRunning = running;
        state.error = std::move(error);
        return state;
    }

    FixedAppearance appearance{ColorScheme::light};
    QString userShortcut;
    std::unique_ptr<PanelView> view;
    // Both stay null until the view reports the field through the matching callback.
    QLineEdit* handedSearchField = nullptr;
    QLineEdit* handedPaletteField = nullptr;
    int closes = 0;
    int aiPastes = 0;
    int aiCopies = 0;
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::int64_t third = 0;
};

// ---- Content area and search row ----

TEST_F(PanelViewTest, AnEmptyHistoryInvitesACopyNamingTheUsersShortcut) {
    PanelView& panel = makeView();
    // The field is handed over while the view is being built, so the controller can take it before
    // the first opening.
    EXPECT_EQ(handedSearchField, panel.searchField());
    EXPECT_EQ(panel.shownContent(), PanelView::Content::emptyHistory);
    EXPECT_EQ(panel.emptyState()->content().symbol, "tree");
    EXPECT_EQ(panel.emptyState()->content().title, "Nothing here yet");
    EXPECT_EQ(panel.emptyState()->content().message,
              "Copy something and it\u2019ll show up here. Press " + userShortcut + " anytime to bring it back.");
    EXPECT_FALSE(hasForeignKeyGlyph(panel.emptyState()->content().message));
    // A shortcut changed while the panel was away shows at the next opening.
    userShortcut = QStringLiteral("Ctrl+Alt+Space");
    model->willOpen();
    EXPECT_TRUE(panel.emptyState()->content().message.contains("Press Ctrl+Alt+Space anytime"));
    // With neither clips nor snippets there is nothing to choose between. isVisibleTo asks whether
    // the bar would show if the panel did, so the answer does not depend on the window itself
    // being on screen.
    EXPECT_FALSE(panel.scopeBar()->isVisibleTo(&panel));

    // Snippets alone bring the scope bar back; their scope lists them, however empty the history.
    model->setSnippetRows({{Uuid::random(), "Sign-off", "Best, Ana", std::nullopt}});
    EXPECT_TRUE(panel.scopeBar()->isVisibleTo(&panel));
    model->setFilter(PanelFilter::snippets());
    EXPECT_EQ(panel.shownContent(), PanelView::Content::snippets);
    ASSERT_EQ(panel.snippetList()->rows().size(), 1u);
    EXPECT_EQ(panel.snippetList()->rows()[0].name, "Sign-off");
}

TEST_F(PanelViewTest, NoMatchesQuotesTheQueryAndAnEmptyScopeSaysNothingHereYet) {
    withClips();
    PanelView& panel = makeView();
    EXPECT_EQ(panel.shownContent(), PanelView::Content::results);
    EXPECT_TRUE(panel.scopeBar()->isVisibleTo(&panel));

    panel.searchField()->setText(QString());
    // The straight quote is part of the query and must come back unchanged inside the curly ones
    // of the message.
    QTest::keyClicks(panel.searchField(), QStringLiteral("zq \"x"));
    EXPECT_EQ(model->query(), "zq \"x");
    // Typing changes the query at once but the rows only on a later turn of the event loop, so the
    // content has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.shownContent() == PanelView::Content::noMatches; }));
    EXPECT_EQ(panel.emptyState()->content().symbol, "magnifyingglass");
    EXPECT_EQ(panel.emptyState()->content().title, "No matches");
    EXPECT_EQ(panel.emptyState()->content().message, QStringLiteral("No items match \u201Czq \"x\u201D."));

    model->setQuery("");
    // All three clips are text, so the image scope is empty. With the query cleared this is an
    // empty scope rather than a failed search, and the message differs accordingly. Set on the
    // model directly, the change shows without a wait.
    model->setFilter(PanelFilter::kind(ClipKind::image));
    EXPECT_EQ(panel.shownContent(), PanelView::Content::emptyScope);
    EXPECT_EQ(panel.emptyState()->content().message, "Nothing here yet.");
}

// The text is the model's at once; its rows follow on the event loop's next turn.
TEST_F(PanelViewTest, TypingWritesTheQueryOnEveryKeystroke) {
    withClips();
    PanelView& panel = makeView();
    std::vector<std::size_t> counts;
    for (const QString& key : {QStringLiteral("g"), QStringLiteral("a"), QStringLiteral("m")}) {
        QTest::keyClicks(panel.searchField(), key);
        // Checked before the event loop runs: each character must be in the query as soon as the
        // key is handled, or a quick typist's Return could act on old text.
        EXPECT_EQ(model->query().back(), key.toStdString().front());
        QCoreApplication::processEvents();
        counts.push_back(model->results().size());
    }
    EXPECT_EQ(model->query(), "gam");
    ASSERT_EQ(counts.size(), 3u);
    // Of the three clips only "gamma clip text" contains "gam", so one row is left and it is the
    // third clip.
    EXPECT_EQ(counts.back(), 1u);
    EXPECT_EQ(model->results().front().id, third);
    EXPECT_EQ(panel.shownContent(), PanelView::Content::results);
}

TEST_F(PanelViewTest, SeveralSelectedShowTheBadgeAndTheMultiSelectionHints) {
    withClips();
    PanelView& panel = makeView();
    EXPECT_FALSE(panel.badge()->isVisibleTo(&panel));
    // Opening has already selected one row, which is not this clip, so toggling it on makes two.
    model->toggleSelection(second);
    ASSERT_EQ(model->selectedIDs().size(), 2u);
    EXPECT_TRUE(panel.badge()->isVisibleTo(&panel));
    EXPECT_EQ(panel.badge()->accessibleName(), "2 selected");
    ASSERT_EQ(panel.hints().size(), 5u);
    EXPECT_EQ(panel.hints()[0]->label(), "Paste all");
    EXPECT_EQ(panel.hints()[3]->keys(), "Ctrl+M");
    // The five Linux hints fit the footer: none is squeezed below its own width.
    for (const KeyHint* hint : panel.hints()) {
        // Waits because the footer gives its hints their widths only when the layout runs, after
        // the selection has changed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return hint->isVisible() && hint->width() >= hint->sizeHint().width(); }))
            << hint->label().toStdString() << " " << hint->width();
    }

    // The first call takes the second clip out again and the next empties the selection. With
    // nothing selected the footer falls back to the hints for a single clip.
    model->toggleSelection(second);
    model->setSelectedIDs({});
    EXPECT_FALSE(panel.badge()->isVisibleTo(&panel));
    EXPECT_EQ(panel.hints()[0]->label(), "Paste");
}

TEST_F(PanelViewTest, FooterHintsFollowTheStateInLinuxKeyWords) {
    withClips();
    PanelView& panel = makeView();
    using Hints = std::vector<std::pair<QString, QString>>;
    // Reads the footer anew on each call, so every comparison below sees the hints for the state
    // just set.
    const auto hints = [&] {
        Hints shown;
        for (const KeyHint* hint : panel.hints()) {
            shown.emplace_back(hint->keys(), hint->label());
        }
        return shown;
    };
    EXPECT_EQ(hints(), (Hints{{"↩", "Paste"},
                              {"Shift+↩", "Plain text"},
                              {"Shift+Space", "Preview"},
                              {"Ctrl+K", "Actions"},
                              {"Ctrl+/", "Shortcuts"}}));
    // Only the preview hint is compared: with text in the query it names Ctrl+Y in place of
    // Shift+Space, while the label stays the same.
    model->setQuery("a");
    EXPECT_EQ(hints()[2], (std::pair<QString, QString>{"Ctrl+Y", "Preview"}));
    model->setQuery("");
    model->setFilter(PanelFilter::snippets());
    EXPECT_EQ(hints(), (Hints{{"↩", "Paste snippet"}, {"Ctrl+N", "New snippet"}, {"Ctrl+/", "Shortcuts"}}));
    // Several selected wins over the snippet scope.
    model->setSelectedIDs({first, second});
    EXPECT_EQ(hints(), (Hints{{"↩", "Paste all"},
                              {"Super+↩", "Paste with Tab"},
                              {"Ctrl+↩", "Paste Stack"},
                              {"Ctrl+M", "Merge"},
                              {"Ctrl+/", "Shortcuts"}}));
}

TEST_F(PanelViewTest, TheAccessStripShowsOnlyWhileTheClipboardNeedsAttention) {
    withClips();
    PanelView& panel = makeView();
    // The two states that need attention come first, so the later ones also show that a visible
    // strip goes away again.
    for (const auto& [access, shown] : {std::pair{PasteboardAccess::denied, true}, {PasteboardAccess::askEachTime, true},
                                        {PasteboardAccess::allowed, false}, {PasteboardAccess::unrestricted, false}}) {
        model->setPasteboardAccess(access);
        EXPECT_EQ(panel.banner()->isVisibleTo(&panel), shown) << static_cast<int>(access);
        if (shown) {
            EXPECT_TRUE(panel.banner()->accessibleName().startsWith("The system")) << panel.banner()->accessibleName().toStdString();
        }
    }
}

TEST_F(PanelViewTest, ANewToastReplacesTheOldOneAndShowsItsActionText) {
    withClips();
    PanelView& panel = makeView();
    EXPECT_FALSE(panel.toast()->isVisibleTo(&panel));
    model->showToast("Copied");
    EXPECT_TRUE(panel.toast()->isVisibleTo(&panel));
    EXPECT_EQ(panel.toast()->accessibleName(), "Copied");
    // Message and action text are joined by a space in the accessible name. Nothing of "Copied"
    // may remain.
    model->showToast("Deleted 1 item", "Undo Ctrl+Z");
    EXPECT_EQ(panel.toast()->accessibleName(), "Deleted 1 item Undo Ctrl+Z");
    // Bottom centre, 40 px above the panel's edge (the pill, without its shadow's room).
    const QRect pill = panel.toast()->geometry();
    // The tolerance of 1 px allows for QRect::center rounding to whole pixels.
    EXPECT_NEAR(pill.center().x(), PanelView::width / 2, 1);
    model->setSelectedID(first); // unrelated changes keep it
    EXPECT_TRUE(panel.toast()->isVisibleTo(&panel));
    // QRect::bottom is the last row inside the rectangle, so 1 is added to get the edge, and 14 px
    // of shadow room are taken off. In a panel 468 px high the widget ends at 442 and the pill at
    // 428, which is 40 above the bottom.
    EXPECT_EQ(pill.bottom() + 1 - 14, PanelView::height - 40);

    // Over an overlay's backdrop and card the toast still lies on top.
    model->setOverlay(Overlay::cheatSheet);
    const QObjectList& layers = panel.children();
    // Qt keeps child widgets in stacking order with the topmost last, so a higher index means that
    // the layer lies further up.
    const auto depth = [&](const QObject* layer) { return layers.indexOf(const_cast<QObject*>(layer)); };
    EXPECT_GT(depth(panel.toast()), depth(panel.backdrop()));
    EXPECT_GT(depth(panel.toast()), depth(panel.cardWidget()));
}

// ---- Overlays ----

TEST_F(PanelViewTest, TheBackdropDependsOnTheOverlayAloneAndAClickOnItCloses) {
    withClips();
    PanelView& panel = makeView();
    // An overlay can be set before its contents exist. The backdrop must come up all the same,
    // with no card on it.
    model->setOverlay(Overlay::palette); // no palette state
    ASSERT_NE(panel.backdrop(), nullptr);
    EXPECT_EQ(panel.shownCard(), PanelView::Card::none);
    EXPECT_EQ(panel.backdrop()->geometry(), panel.rect());
    QTest::mouseClick(panel.backdrop(), Qt::LeftButton, {}, QPoint(100, 300));
    // The close request arrives on a later turn of the event loop, not within the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }));
    EXPECT_EQ(model->overlay(), Overlay::none);
    settleView();
    // The backdrop outlives the overlay while it fades out, so it is gone only once the view has
    // settled.
    EXPECT_EQ(panel.backdrop(), nullptr);
}

TEST_F(PanelViewTest, ThePaletteSitsAtTheBottomTrailingCornerAndNarrowsAsTheUserTypes) {
    withClips();
    PanelView& panel = makeView();
    // -1 means that no entry has run. Each entry writes its own index, so the value tells which
    // one did.
    int ran = -1;
    std::vector<PaletteItem> items;
    for (int i = 0; i < 14; ++i) {
        items.push_back(entry("e" + std::to_string(i), "Entry " + std::to_string(i), [&ran, i] { ran = i; }));
    }
    items[3].subtitle = "Also known as Special";
    model->showPalette("Actions for alpha", items);
    ASSERT_EQ(panel.shownCard(), PanelView::Card::palette);
    PaletteView* palette = panel.palette();
    test::checkModel(palette->list()->model());
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(handedPaletteField, palette->field());
    EXPECT_EQ(palette->field()->placeholderText(), "Actions for alpha");
    settleView();
    // The card itself: 372 wide, at most 360 tall, 14 from the trailing and 40 from the bottom edge.
    const int margin = (palette->width() - 372) / 2;
    // The widget is larger than the visible card by the same shadow room on every side. Half the
    // surplus over 372 is that margin, and taking it off all four sides leaves the card.
    const QRect card = palette->geometry().adjusted(margin, margin, -margin, -margin);
    EXPECT_EQ(card.width(), 372);
    EXPECT_LE(card.height(), 360);
    // In a panel 620 wide and 468 high the card ends at 606 across and 428 down. As with the
    // toast, 1 turns the last pixel inside into the edge.
    EXPECT_EQ(card.right() + 1, PanelView::width - 14);
    EXPECT_EQ(card.bottom() + 1, PanelView::height - 40);

    // Every keystroke narrows the list and puts the highlight back on its first row.
    model->updatePalette([](PaletteState& state) { state.selection = 5; });
    // Only the fourth entry has "known", and only in its subtitle. The match therefore has to
    // ignore case and search subtitles too, while the query keeps the capitals as typed.
    QTest::keyClicks(palette->field(), QStringLiteral("KNOWN"));
    EXPECT_EQ(model->palette()->query, "KNOWN");
    EXPECT_EQ(model->palette()->selection, 0);
    ASSERT_EQ(palette->rows().size(), 1u);
    EXPECT_EQ(palette->rows()[0].id, "e3");
    // The query is now "KNOWNx", which no entry contains.
    QTest::keyClicks(palette->field(), QStringLiteral("x"));
    EXPECT_TRUE(palette->showsNoMatches());

    // A click selects the row, then runs it.
    palette->field()->clear();
    model->updatePalette([](PaletteState& state) { state.query.clear(); });
    ASSERT_EQ(palette->rows().size(), 14u);
    // The highlight moves at once, but the entry's function runs later, so its effect is waited
    // for.
    palette->activate(2);
    EXPECT_EQ(model->palette()->selection, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 2; }));
}

TEST_F(PanelViewTest, ThePaletteScrollsTheSelectedRowIntoView) {
    withClips();
    PanelView& panel = makeView();
    std::vector<PaletteItem> items;
    // The card is at most 360 px tall, which would leave 12 px for each of 30 rows, so the list
    // has to scroll.
    for (int i = 0; i < 30; ++i) {
        items.push_back(entry("e" + std::to_string(i), "Entry " + std::to_string(i)));
    }
    model->showPalette("Actions", items);
    settleView();
    PaletteView* palette = panel.palette();
    test::checkModel(palette->list()->model());
    model->updatePalette([](PaletteState& state) { state.selection = 27; });
    // Taken after the selection has changed, since a row's place in the viewport depends on how
    // far the list has scrolled.
    const QRect row = palette->rowRect(27);
    EXPECT_TRUE(palette->list()->viewport()->rect().contains(row)) << row.y();
    model->updatePalette([](PaletteState& state) { state.selection = 0; });
    // The same must work upwards: the first row has been scrolled out and has to come back.
    EXPECT_TRUE(palette->list()->viewport()->rect().contains(palette->rowRect(0)));
}

// One state of a run and what the card must show for it. keep holds only for text that is not
// empty, from a run that has ended without an error. incomplete holds only when there is both text
// and an error. A run still waiting for its first words shows an ellipsis, but one that finished
// without text shows nothing.
struct AICase {
    const char* name;
    std::string text;
    bool running;
    std::optional<std::string> error;
    QString body;
    bool keep;       // Save and Paste enabled
    bool incomplete; // the partial text marked incomplete
};

TEST_F(PanelViewTest, AIResultButtonsAreEnabledOnlyForAFinishedCompleteAnswer) {
    const AICase cases[] = {
        {"waiting", "", true, std::nullopt, QStringLiteral("\u2026"), false, false},
        {"streaming", "Dear Ana,", true, std::nullopt, "Dear Ana,", false, false},
        {"finished", "Dear Ana, thanks.", false, std::nullopt, "Dear Ana, thanks.", true, false},
        {"finished empty", "", false, std::nullopt, "", false, false},
        // A failed or cancelled run's text is a fragment: shown as incomplete, never handed on.
        {"failed with text", "Dear An", false, "The provider closed the connection.", "Dear An", false, true},
        {"cancelled with text", "Dear", false, "Cancelled.", "Dear", false, true},
        {"failed without text", "", false, "Ollama is not running.", "", false, false},
    };
    for (const AICase& c : cases) {
        // A card on its own, with no actions connected: only its display and the state of its
        // buttons are examined.
        AIResultView card({});
        card.setState(result(c.text, c.running, c.error));
        EXPECT_EQ(card.bodyText(), c.body) << c.name;
        EXPECT_EQ(card.saveButton()->isEnabled(), c.keep) << c.name;
        EXPECT_EQ(card.pasteButton()->isEnabled(), c.keep) << c.name;
        EXPECT_TRUE(card.discardButton()->isEnabled()) << c.name;
        EXPECT_EQ(card.showsIncomplete(), c.incomplete) << c.name;
        EXPECT_EQ(card.showsError(), c.error.has_value()) << c.name;
        EXPECT_EQ(card.showsProgress(), c.running) << c.name;
        // The rule can also be asked without a card. It must agree with the buttons, so that no
        // other way of pasting lets through what they refuse.
        EXPECT_EQ(AIResultView::canKeep(result(c.text, c.running, c.error)), c.keep) << c.name;
    }
}

TEST_F(PanelViewTest, TheAIResultCardStreamsFromTheModelAndItsButtonsReachTheActions) {
    withClips();
    PanelView& panel = makeView();
    AIResultState state = result("", true);
    // This flag decides the tooltip: set, it names the provider the item was sent to, while the
    // card at the end of the test, without it, says that the work was done on this computer.
    state.leavesDevice = true;
    state.providerName = "Claude";
    model->setAIResult(state);
    model->setOverlay(Overlay::aiResult);
    ASSERT_EQ(panel.shownCard(), PanelView::Card::aiResult);
    AIResultView* card = panel.aiResult();
    EXPECT_EQ(card->providerToolTip(), "This item was sent to Claude");
    EXPECT_EQ(card->bodyText(), QStringLiteral("\u2026"));
    model->updateAIResult([](AIResultState& r) { r.text += "Hello"; });
    model->updateAIResult([](AIResultState& r) { r.text += " there"; });
    // The pointer must stay the same. A card rebuilt for each piece of text would lose its place
    // and start its opening transition again.
    EXPECT_EQ(panel.aiResult(), card) << "streaming updates the card in place";
    EXPECT_EQ(card->bodyText(), "Hello there");
    // There is text by now, but the run has not ended, so it could still be a fragment.
    EXPECT_FALSE(card->pasteButton()->isEnabled());
    model->updateAIResult([](AIResultState& r) { r.isRunning = false; });
    ASSERT_TRUE(card->pasteButton()->isEnabled());
    settleView();
    // Centred on the panel.
    EXPECT_EQ(panel.cardWidget()->geometry().center(), panel.rect().center());

    QTest::mouseClick(card->pasteButton(), Qt::LeftButton);
    QTest::mouseClick(card->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return aiPastes == 1 && aiCopies == 1; }));
    // Discard has no action of its own: it goes through closeOverlay, which the closes counter
    // records.
    QTest::mouseClick(card->discardButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }));
    // The card no longer counts as shown once the overlay is closed in the model, even if it is
    // still fading out.
    EXPECT_EQ(panel.shownCard(), PanelView::Card::none);

    AIResultView local({});
    local.setState(result("x", false));
    EXPECT_EQ(local.providerToolTip(), "Processed on this computer");
}

TEST_F(PanelViewTest, AFailedRunCannotBePastedOrSavedByClick) {
    withClips();
    PanelView& panel = makeView();
    model->setAIResult(result("Half an ans", false, "The connection was lost."));
    model->setOverlay(Overlay::aiResult);
    settleView();
    AIResultView* card = panel.aiResult();
    QTest::mouseClick(card->pasteButton(), Qt::LeftButton);
    QTest::mouseClick(card->saveButton(), Qt::LeftButton);
    // Actions can reach their callbacks on a later turn of the event loop. Without this turn the
    // zero counts would prove nothing, since a wrongly accepted click might simply not have
    // arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(aiPastes, 0);
    EXPECT_EQ(aiCopies, 0);
    EXPECT_TRUE(card->showsIncomplete());
}

TEST_F(PanelViewTest, TheCheatSheetNamesTheUsersShortcutAndCutsNoKeyText) {
    withClips();
    PanelView& panel = makeView();
    model->setOverlay(Overlay::cheatSheet);
    ASSERT_EQ(panel.shownCard(), PanelView::Card::cheatSheet);
    CheatSheetView* sheet = panel.cheatSheet();
    settleView();
    // Widths are measured below, so the sheet gets its preferred size and the layouts are applied
    // at once. Otherwise the labels could still have the sizes they had before.
    sheet->resize(sheet->sizeHint());
    sheet->layout()->activate();
    // The key labels sit in a widget of their own, whose layout has to be applied separately from
    // the sheet's.
    QWidget* grid = sheet->keyLabels().front()->parentWidget();
    grid->layout()->activate();

    ASSERT_FALSE(sheet->keyLabels().empty());
    EXPECT_EQ(sheet->keyLabels().front()->text(), userShortcut);
    for (const QLabel* key : sheet->keyLabels()) {
        // The width in pixels that the text takes in the label's own font. A narrower label would
        // cut or wrap it.
        const int needed = QFontMetrics(key->font()).horizontalAdvance(key->text());
        EXPECT_GE(key->width(), needed) << key->text().toStdString();
        EXPECT_GE(key->width(), CheatSheetView::minimumKeyColumn);
        EXPECT_FALSE(hasForeignKeyGlyph(key->text())) << key->text().toStdString();
    }
    // No label wraps at the sheet's size: each has the width its text needs.
    for (const QLabel* label : sheet->rowLabels()) {
        const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
        EXPECT_GE(label->width(), needed) << label->text().toStdString();
    }
    std::vector<QString> titles;
    for (const QLabel* title : sheet->sectionTitles()) {
        titles.push_back(title->text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"NAVIGATE", "PASTE", "SELECTED ITEM", "SEARCH"}));

    // The checks below go by position: section 1 is PASTE, 2 SELECTED ITEM and 3 SEARCH, with rows
    // counted from 0. A row added in front of one of these moves it, and the index here has to
    // follow.
    const auto table = CheatSheetView::sections(userShortcut);
    EXPECT_EQ(table[2].rows[0].keys, "Shift+Space  Ctrl+Y");
    EXPECT_EQ(table[2].rows[0].label, "Preview");
    EXPECT_EQ(table[2].rows[11].label, "Show in Folder");
    EXPECT_EQ(table[1].rows[5].label, "Paste Stack: each Ctrl+V pastes the next");
    EXPECT_EQ(table[3].rows[6].keys.size(), 13);
    // The widest Linux key text is wider than the design's 108 px.
    EXPECT_GT(CheatSheetView::keyColumnWidth(table, 0), CheatSheetView::minimumKeyColumn);

    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(sheet->closeButton()->toolTip(), "Close (Esc)");
}

TEST_F(PanelViewTest, ReduceMotionLeavesOnlyShortFades) {
    withClips();
    // The first argument is true for opening and false for closing, the second is the reduce
    // motion setting. Reduced, an overlay opens in 120 ms and closes in 100.
    EXPECT_EQ(PanelView::overlayMotion(true, true).durationMs, 120);
    EXPECT_EQ(PanelView::overlayMotion(false, true).durationMs, 100);
    EXPECT_EQ(PanelView::presentMotion(true, true).durationMs, 80);
    EXPECT_EQ(PanelView::presentMotion(false, true).durationMs, 120);
    EXPECT_EQ(PanelView::presentMotion(false, false).durationMs, 120);
    EXPECT_EQ(PanelView::overlayMotion(true, true).curve.type(), QEasingCurve::OutCubic);
    // Springs run for their settling time and overshoot a little on the way.
    const Motion open = PanelView::overlayMotion(true, false);
    // A spring has no ready-made easing type in Qt, so it is supplied as a function and reports
    // Custom.
    EXPECT_EQ(open.curve.type(), QEasingCurve::Custom);
    EXPECT_GT(open.durationMs, 300);
    // A spring only approaches its resting value, so at the end of its run it may be off by a
    // trace, here at most 0.002.
    EXPECT_NEAR(open.curve.valueForProgress(1), 1, 0.002);

    PanelView& panel = makeView();
    std::vector<PaletteItem> items{entry("a", "A")};
    for (const bool reduced : {false, true}) {
        appearance.setReduceMotion(reduced);
        model->showPalette("Actions", items);
        // Read straight after showPalette, before the event loop can advance the transition, so
        // this is its first frame: fully transparent, and scaled to 0.9 unless motion is reduced.
        auto* effect = qobject_cast<ViewTransition*>(panel.cardWidget()->graphicsEffect());
        ASSERT_NE(effect, nullptr);
        if (reduced) {
            EXPECT_EQ(effect->frame().scale, 1);
            EXPECT_EQ(effect->frame().dy, 0);
        } else {
            EXPECT_NEAR(effect->frame().scale, 0.9, 1e-9);
        }
        EXPECT_EQ(effect->frame().opacity, 0);
        // Closed and settled, so that the next round gets a new card with a transition from the
        // beginning.
        model->closeOverlay();
        settleView();
    }
}

// ---- Hosted by the panel controller, and snapshots ----

TEST_F(PanelViewTest, TheControllerHostsThePanelViewAndTakesItsSearchField) {
    withClips();
    // Builds the panel and its contents without opening it, so the hosted view can be examined at
    // once.
    controller->prewarm();
    auto* hosted = qobject_cast<PanelView*>(controller->panel().content());
    ASSERT_NE(hosted, nullptr);
    EXPECT_EQ(controller->searchField(), hosted->searchField());
    EXPECT_EQ(hosted->size(), QSize(620, 468));
}

// Takes pictures through the controller's own panel, not the free-standing view of the base class,
// so that they show what the user would see. The checks on each picture are few and coarse; its
// looks are for people to judge.
class PanelSnapshotTest : public PanelViewTest {
protected:
    // Writes one state of the controller's panel, light and dark, and checks the frame.
    void snap(const QString& state, const std::function<void()>& setUp) {
        // The whole sequence runs once for each scheme, so setUp is called twice and must be
        // repeatable.
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            appearance.setColorScheme(scheme);
            controller->show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->isPresented(); }));
            // Runs only after the panel has been presented, because opening prepares the model
            // afresh and could undo a query or an overlay set earlier.
            setUp();
            auto* hosted = qobject_cast<PanelView*>(controller->panel().content());
            ASSERT_NE(hosted, nullptr);
            hosted->settle();
            ASSERT_TRUE(QTest::qWaitFor([&] { return hosted->isSettled(); }));
            QCoreApplication::processEvents();
            const QString name = state + (scheme == ColorScheme::light ? QStringLiteral("-light") : QStringLiteral("-dark"));
            const QString path = snapshotDir() + QStringLiteral("/panel-") + name + QStringLiteral(".png");
            // Drawn at twice the size, so the 620 by 468 panel gives a picture of 1240 by 936.
            // Pixel positions in the probes are therefore double the panel's own coordinates.
            ASSERT_TRUE(PanelController::renderPNG(controller->panel(), path.toStdString(), 2.0));
            const QImage image(path);
            ASSERT_EQ(image.size(), QSize(1240, 936)) << name.toStdString();
            // The footer's fill at its left end, below the hints, inside the rounded corner.
            const QColor footer = image.pixelColor(40, 936 - 8);
            // Would fail if the footer had not been painted, since the pixel would then be
            // transparent.
            EXPECT_GT(footer.alpha(), 200) << name.toStdString();
            probes(image, scheme, name.toStdString());
            // Hidden at once, so that the next round really opens the panel again in the other
            // scheme.
            controller->orderOutNow();
        }
    }
    // Further checks on each picture, none by default. A test assigns its own before it calls
    // snap.
    std::function<void(const QImage&, ColorScheme, const std::string&)> probes = [](const QImage&, ColorScheme,
                                                                                    const std::string&) {};
};

TEST_F(PanelSnapshotTest, MainStatesInLightAndDark) {
    withClips();
    // Nine more clips make twelve with the first three, so the list looks like one in use.
    for (int i = 0; i < 9; ++i) {
        stored("Snapshot clip number " + std::to_string(i) + " with some words to show", 5000 + i);
    }
    loaded();
    snap(QStringLiteral("history"), [] {});
    snap(QStringLiteral("search"), [&] { model->setQuery("clip text"); });
    snap(QStringLiteral("no-matches"), [&] { model->setQuery("zzzz"); });
    snap(QStringLiteral("palette"), [&] {
        std::vector<PaletteItem> items;
        const char* titles[] = {"Paste", "Paste as Plain Text", "Copy", "Pin", "Summarize", "Delete"};
        for (const char* title : titles) {
            items.push_back(entry(title, title));
        }
        // Dresses single rows by their place in titles: 1 is plain text, 2 copy, 4 the one that
        // sends data away and 5 the destructive one. Reordering the titles means changing these
        // numbers too.
        items[1].shortcut = "Shift+↩";
        items[2].shortcut = "Ctrl+C";
        items[4].leavesDevice = true;
        items[4].subtitle = "Sent to Claude";
        items[4].symbol = "sparkles";
        items[5].isDestructive = true;
        items[5].symbol = "trash";
        items[5].shortcut = "Ctrl+Backspace";
        model->showPalette("Actions for alpha clip text", items);
        model->updatePalette([](PaletteState& p) { p.selection = 1; });
    });
    snap(QStringLiteral("ai-streaming"), [&] {
        // The text stops in the middle of a sentence, as it would while an answer is still coming
        // in.
        AIResultState state = result("Thanks for the quick reply! I\u2019ve looked over the draft and the numbers add", true);
        model->setAIResult(state);
        model->setOverlay(Overlay::aiResult);
    });
    snap(QStringLiteral("ai-failed"), [&] {
        AIResultState state = result("Thanks for the quick reply! I\u2019ve looked", false,
                                     "The provider closed the connection before the answer was complete.");
        state.leavesDevice = true;
        state.providerName = "Claude";
        model->setAIResult(state);
        model->setOverlay(Overlay::aiResult);
    });
    snap(QStringLiteral("cheat-sheet"), [&] { model->setOverlay(Overlay::cheatSheet); });
    snap(QStringLiteral("toast"), [&] { model->showToast("Deleted 1 item", "Undo Ctrl+Z"); });
    snap(QStringLiteral("snippets"), [&] {
        model->setSnippetRows({{Uuid::random(), "Sign-off", "Best wishes,\nAna", "sig"},
                               {Uuid::random(), "Address", "12 Harbour Lane, Port Ellis", std::nullopt}});
        model->setFilter(PanelFilter::snippets());
    });
    // Uses clips stored at the start of the test, whose ids stay valid through all the openings
    // before this one.
    snap(QStringLiteral("several-selected"), [&] { model->setSelectedIDs({first, second}); });
}

TEST_F(PanelSnapshotTest, EmptyHistoryInLightAndDark) {
    // No clips are stored in this test, so the scope bar must be absent. At double size the pixel
    // lies at 590 across and 26 down in the panel, where only the background should show.
    probes = [](const QImage& image, ColorScheme scheme, const std::string& name) {
        // Right of the search field, where the scope bar would be: the bare card.
        const QColor probe = image.pixelColor(1180, 52);
        const QColor expected = Theme::windowBackground.resolve(scheme);
        // A difference of up to 3 in a channel allows for rounding when the colour is blended and
        // stored.
        EXPECT_NEAR(probe.red(), expected.red(), 3) << name;
        EXPECT_NEAR(probe.blue(), expected.blue(), 3) << name;
    };
    snap(QStringLiteral("empty"), [] {});
}

} // namespace
} // namespace orvel
