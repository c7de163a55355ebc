// The notch shelf offscreen: its card texts, opening and placement, keys, paste and copy through
// the panel's hand-off, the pulse while open, and rebuilds that leave nothing behind.
#include "OrvelUI/PanelTestSupport.h"

#include "OrvelCore/Detection/Classifier.h"
#include "OrvelUI/Notch/NotchCard.h"
#include "OrvelUI/Notch/NotchCardFacts.h"
#include "OrvelUI/Notch/NotchCardStrip.h"
#include "OrvelUI/Notch/NotchScreens.h"
#include "OrvelUI/Notch/NotchShelfController.h"
#include "OrvelUI/Notch/NotchShelfPanels.h"
#include "OrvelUI/Notch/NotchShelfView.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace orvel {
namespace {

// Checks the shelf at two levels: the card functions are called directly on hand-built clip
// headers, while the other tests drive a real NotchShelfController built on the panel fixture.
// That fixture stores two clips and pins a 206x33 notch, so the tests can rely on exact geometry
// and on the newer clip being selected first. They act through the controller, its key handler or
// events sent to the widgets, then read the view model, the shelf state, the pasteboard and the
// recorded keystrokes. Opening and pasting finish on the event loop, so those checks wait for a
// condition instead of reading once.
ClipHeader clipOf(ClipKind kind, std::string title) {
    ClipHeader clip;
    clip.kind = kind;
    clip.title = std::move(title);
    return clip;
}

TEST(NotchCardFacts, TitlesByKind) {
    struct Case {
        ClipHeader clip;
        std::string title;
    };
    std::vector<Case> cases;
    cases.push_back({clipOf(ClipKind::text, "hello"), "Text"});
    ClipHeader one = clipOf(ClipKind::text, "hello");
    one.metadata.wordCount = 1;
    cases.push_back({one, "1 word"});
    ClipHeader many = one;
    // The en_US locale passed to title() below groups the thousands, so 1204 becomes "1,204".
    many.metadata.wordCount = 1204;
    cases.push_back({many, "1,204 words"});
    ClipHeader objc = clipOf(ClipKind::code, "x");
    // An upper-case language tag still finds its display name; a code clip with no tag at all
    // falls back to "Code".
    objc.metadata.codeLanguage = std::string("OBJC");
    cases.push_back({objc, "Objective-C"});
    ClipHeader rust = clipOf(ClipKind::code, "x");
    rust.metadata.codeLanguage = std::string("rust");
    cases.push_back({rust, "Rust"});
    cases.push_back({clipOf(ClipKind::code, "x"), "Code"});
    ClipHeader image = clipOf(ClipKind::image, "");
    image.metadata.pixelWidth = 1920;
    image.metadata.pixelHeight = 1080;
    cases.push_back({image, "Image · 1920×1080"});
    ClipHeader half = image;
    // One missing dimension drops the whole size, so the title is "Image" rather than half a
    // measurement.
    half.metadata.pixelHeight.reset();
    cases.push_back({half, "Image"});
    cases.push_back({clipOf(ClipKind::email, "a@b.c"), "Email"});
    cases.push_back({clipOf(ClipKind::color, "#fff"), "Color"});
    cases.push_back({clipOf(ClipKind::link, "www.example.com/a/b"), "example.com"});
    ClipHeader titled = clipOf(ClipKind::link, "example.com");
    titled.metadata.linkTitle = std::string("Example Domain");
    cases.push_back({titled, "Example Domain"});
    ClipHeader files = clipOf(ClipKind::file, "two files");
    // The first file name wins over the clip's own title, "two files".
    files.metadata.fileNames = std::vector<std::string>{"report.pdf", "b.txt"};
    cases.push_back({files, "report.pdf"});
    ClipHeader locked = clipOf(ClipKind::image, "secret");
    // The lock outranks the kind: neither the title, the tooltip nor the preview may give away
    // "secret" or that this is an image.
    locked.isLocked = true;
    cases.push_back({locked, "Locked item"});
    for (const Case& c : cases) {
        EXPECT_EQ(NotchCardFacts::title(c.clip, "en_US"), c.title) << c.clip.title;
    }
    EXPECT_EQ(NotchCardFacts::toolTip(locked), "Locked item");
    EXPECT_EQ(NotchCardFacts::preview(locked), NotchCardFacts::Preview::lock);
}

TEST(NotchCardFacts, TextLinksAndColours) {
    ClipHeader blank = clipOf(ClipKind::text, "  \n ");
    EXPECT_EQ(NotchCardFacts::previewText(blank), "Whitespace");
    // Title and excerpt are joined by a line break with the blanks around each part gone: " a "
    // and " b\n" give "a\nb".
    EXPECT_EQ(NotchCardFacts::previewText(clipOf(ClipKind::text, " a ").withExcerpt(" b\n")), "a\nb");

    EXPECT_EQ(NotchCardFacts::linkHost(clipOf(ClipKind::link, "www.example.com")), "example.com");
    // A path that is only "/" counts as no path, so the card has nothing to show for it.
    EXPECT_EQ(NotchCardFacts::linkPath(clipOf(ClipKind::link, "https://example.com/")), std::nullopt);
    // Percent escapes stay encoded: "%20" is not turned into a space.
    EXPECT_EQ(NotchCardFacts::linkPath(clipOf(ClipKind::link, "example.com/docs/a%20b")), "/docs/a%20b");
    // An address typed without a scheme gets https.
    EXPECT_EQ(NotchCardFacts::linkAddress(clipOf(ClipKind::link, "example.com"))->absoluteString(),
              "https://example.com");

    // Passing nullopt leaves colorHex unset, which covers a colour clip without a stored value.
    // Both that and an unreadable value must count as not light.
    const auto colour = [](std::optional<std::string> hex) {
        ClipHeader clip = clipOf(ClipKind::color, "colour");
        if (hex) {
            clip.metadata.colorHex = *hex;
        }
        return NotchCardFacts::isLightColour(clip);
    };
    EXPECT_TRUE(colour("#FFFFFF"));
    EXPECT_FALSE(colour("#000000"));
    EXPECT_FALSE(colour("not a colour"));
    EXPECT_FALSE(colour(std::nullopt));

    ClipHeader sourced = clipOf(ClipKind::text, "x");
    sourced.source.appName = "Mail";
    sourced.lastUsedAt = Date{1000};
    // Only the start is compared, which leaves the wording after the dot free.
    EXPECT_TRUE(NotchCardFacts::subtitle(sourced, Date{1000 + 120}).starts_with("Mail · "));
    ClipHeader fromPage = clipOf(ClipKind::text, "x");
    // With no application name set, the host of the source page takes its place.
    fromPage.source.url = *Url::parse("https://news.example.org/a");
    EXPECT_TRUE(NotchCardFacts::subtitle(fromPage, Date{100}).starts_with("news.example.org · "));
}

TEST(NotchShelfCount, ItemsWithoutAQueryMatchesWithOneAndTheSingularForOne) {
    EXPECT_EQ(NotchShelfView::countText(1, false), QStringLiteral("1 item"));
    EXPECT_EQ(NotchShelfView::countText(2, false), QStringLiteral("2 items"));
    EXPECT_EQ(NotchShelfView::countText(1, true), QStringLiteral("1 match"));
    EXPECT_EQ(NotchShelfView::countText(12, true), QStringLiteral("12 matches"));
}

TEST(NotchCard, ButtonsSitInTheTopTrailingCorner) {
    // Both buttons are 24 square and start 7 below the top. Delete ends at 108 + 24 = 132, which
    // leaves a gap of 5 before copy at 137.
    const QRectF card(0, 0, NotchCard::width, NotchCard::height);
    EXPECT_EQ(NotchCard::deleteButton(card, false), QRectF(108, 7, 24, 24));
    EXPECT_EQ(NotchCard::copyButton(card, false), QRectF(137, 7, 24, 24));
    // A locked card has no copy button; delete takes its place.
    EXPECT_EQ(NotchCard::deleteButton(card, true), QRectF(137, 7, 24, 24));
    EXPECT_EQ(NotchCard::copyButton(card, true), std::nullopt);
}

// Gives the shelf a view model of its own, so its query, filter and selection are separate from
// the panel's, while library and panel controller are the ones PanelTest sets up. Pastes therefore
// end in the same pasteboard and key poster.
class NotchShelfTest : public test::PanelTest {
protected:
    // The order matters: the base fixture supplies the library and preferences, the notch size has
    // to be set before rebuild() looks for notched screens, and the frontmost application before
    // open() takes the target's name.
    void SetUp() override {
        PanelTest::SetUp();
        ::setenv(NotchScreens::overrideVariable, "206x33", 1);
        // The second argument orders the clips: 2000 is later than 1000, so the second clip leads
        // the results and is selected first.
        first = stored("first clip text", 1000);
        second = stored("second clip text", 2000);
        loaded();
        desktop.frontmost = RunningApplication{7, 4242, std::string("org.example.Editor"), std::string("Editor"), {}};
        notchModel = std::make_unique<PanelViewModel>(*library);
        notch = std::make_unique<NotchShelfController>(notchModel.get(), controller.get(), &desktop, *preferences,
                                                       *defaults);
        notch->rebuild();
    }
    void TearDown() override {
        // The controller goes first, while the view model, panel controller and desktop it was
        // given pointers to still exist.
        notch.reset();
        ::unsetenv(NotchScreens::overrideVariable);
        PanelTest::TearDown();
    }
    QScreen* screen() const { return QGuiApplication::screens().front(); }
    // A failed ASSERT in here marks the test as failed and leaves this helper, but the calling
    // test runs on.
    void open() {
        notch->open(screen());
        ASSERT_TRUE(QTest::qWaitFor([&] { return notch->state().expanded(); }));
    }
    // Hands the key straight to the controller, without focus or Qt's event delivery. True means
    // the shelf used the key, false that it is left to the search field.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return notch->handleKey(event);
    }

    std::unique_ptr<PanelViewModel> notchModel;
    std::unique_ptr<NotchShelfController> notch;
    std::int64_t first = 0;
    std::int64_t second = 0;
};

TEST_F(NotchShelfTest, OpensUnderTheNotchWithTheTargetsName) {
    open();
    const QRectF notchRect = *NotchShelfController::notchRect(*screen());
    const QRect frame = screen()->geometry();
    // The shelf is 720 wide and centred on the notch, hence 360 to the left of its centre. Its
    // height is the notch's 33 plus a body of 266.
    EXPECT_EQ(notch->shelfRect(), QRectF(notchRect.center().x() - 360, frame.top(), 720, 33 + 266));
    // The window is larger than the shelf by 46 on the left, right and bottom: 360 + 46 = 406 and
    // 720 + 92 = 812. Nothing is added above, since it sits on the screen's top edge. Window
    // geometry is in whole pixels, so the expected rectangle is rounded outwards.
    EXPECT_EQ(notch->shelf()->geometry(),
              QRectF(notchRect.center().x() - 406, frame.top(), 812, 33 + 266 + 46).toAlignedRect());
    EXPECT_EQ(notch->state().notchSize(), QSizeF(206, 33));
    EXPECT_EQ(notch->state().targetName(), std::optional<std::string>("Editor"));
    EXPECT_TRUE(notch->isWatchingPointer());
    EXPECT_TRUE(notch->hasKeyMonitor());
    EXPECT_EQ(notchModel->selectedID(), second); // the newest first

    // Opening while Tavra itself is in front keeps the last target.
    notch->collapse(false);
    desktop.frontmost = RunningApplication{9, static_cast<std::int32_t>(::getpid()), std::string("tavra"),
                                           std::string("Tavra"), {}};
    open();
    EXPECT_EQ(notch->state().targetName(), std::optional<std::string>("Editor"));
}

TEST_F(NotchShelfTest, HoverOpensOnlyAfterItsDelay) {
    notch->hover(screen());
    // Must stay shorter than the hover delay, or the shelf would open before the hover is
    // cancelled.
    QTest::qWait(60);
    notch->cancelHover();
    // Waiting for the opening and expecting the wait to time out shows that the shelf stayed
    // closed for the full 300 ms.
    EXPECT_FALSE(QTest::qWaitFor([&] { return notch->state().expanded(); }, 300));
    notch->hover(screen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return notch->state().expanded(); }));
}

TEST_F(NotchShelfTest, EscapeClearsTheQueryThenCloses) {
    open();
    notchModel->setQuery("first");
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_EQ(notchModel->query(), "");
    EXPECT_TRUE(notch->state().expanded());
    // With the query now empty, the same key closes the shelf. The state, pointer watch and key
    // monitor change at once, so the checks below need no wait.
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(notch->state().expanded());
    EXPECT_FALSE(notch->isWatchingPointer());
    EXPECT_FALSE(notch->hasKeyMonitor());
    // The window goes after the closing animation.
    EXPECT_TRUE(notch->shelf()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notch->shelf()->isVisible(); }, 2000));
}

TEST_F(NotchShelfTest, KeysMoveTheSelectionAndReturnPastesThroughThePanel) {
    open();
    // The selection starts on the newest clip, so Right goes to the older one and Up comes back.
    EXPECT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(notchModel->selectedID(), first);
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(notchModel->selectedID(), second);
    EXPECT_TRUE(press(Qt::Key_Tab));
    EXPECT_NE(notchModel->filter(), PanelFilter::all());
    // Tab has moved to another filter; all clips are shown again so that Return below has the
    // second clip to paste.
    notchModel->setFilter(PanelFilter::all());
    // Space with typed text is the field's; on an empty query it is the preview's.
    notchModel->setQuery("clip");
    EXPECT_FALSE(press(Qt::Key_Space));
    // While there is typed text, Backspace edits the query. On an empty query it deletes the
    // selected clip, as the delete test relies on.
    EXPECT_FALSE(press(Qt::Key_Backspace));
    notchModel->setQuery("");
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_FALSE(notch->state().expanded());
    EXPECT_FALSE(notch->shelf()->isVisible()); // a paste closes at once
    // The keystroke is sent later, from the event loop, so the shelf can already be gone while
    // this is still pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyPoster.keystrokes.size() == 1; }));
    EXPECT_EQ(pasteboard.string(), "second clip text");
}

TEST_F(NotchShelfTest, DeleteAndUndoFromTheKeyboard) {
    open();
    EXPECT_TRUE(press(Qt::Key_Backspace));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notchModel->results().size() == 1; }));
    ASSERT_TRUE(notchModel->toast().has_value());
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_TRUE(QTest::qWaitFor([&] { return notchModel->results().size() == 2; }));
    // Nothing left to undo: the key passes on.
    settle();
    EXPECT_FALSE(press(Qt::Key_Z, Qt::ControlModifier));
}

TEST_F(NotchShelfTest, ACardClickPastesAndACopyWhileOpenPlaysNoPulse) {
    open();
    NotchShelfView& view = *notch->shelfView();
    // Ends the opening animation, so that the card positions read below are the final ones.
    view.finishAnimations();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.strip()->isVisible() && view.strip()->cardCount() == 2; }));
    // The shelf is open, so the tick must stay at 0; the same call after the paste raises it to 1.
    notch->pulse();
    EXPECT_EQ(notch->pulseState().tick(), 0);
    NotchCardStrip& strip = *view.strip();
    // Aims 30 below the card's centre to keep clear of the copy and delete buttons, which reach
    // from 7 to 31 below its top. Card 1 is the older clip, hence "first clip text".
    const QPoint secondCard = strip.cardRect(1).center().toPoint() + QPoint(0, 30);
    QTest::mouseClick(&strip, Qt::LeftButton, {}, secondCard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyPoster.keystrokes.size() == 1; }));
    EXPECT_EQ(pasteboard.string(), "first clip text");
    notch->pulse();
    EXPECT_EQ(notch->pulseState().tick(), 1);
}

TEST_F(NotchShelfTest, TheHeaderButtonsHaveTooltipsAndNamesAndArePressedFromAssistiveTechnology) {
    int settings = 0;
    int panels = 0;
    notch->openSettings = [&] { ++settings; };
    notch->openPanel = [&] { ++panels; };
    open();
    NotchShelfView& view = *notch->shelfView();
    view.finishAnimations();
    ASSERT_TRUE(view.settingsButton() && view.openButton());

    // Sends the help event directly, so no hover time has to pass. QToolTip::text() is shared by
    // the whole application, so it must be read right after the event.
    const auto toolTipAt = [&](const QRectF& button) {
        const QPoint at = button.center().toPoint();
        QHelpEvent help(QEvent::ToolTip, at, view.mapToGlobal(at));
        QApplication::sendEvent(&view, &help);
        return QToolTip::text();
    };
    EXPECT_EQ(toolTipAt(*view.settingsButton()), QStringLiteral("Tavra Settings"));
    EXPECT_EQ(toolTipAt(*view.openButton()), QStringLiteral("Open the full Tavra panel"));

    QAccessibleInterface* shelf = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(shelf, nullptr);
    // The header buttons are rectangles inside the view rather than widgets, so they are reached
    // as accessible children and looked up by name.
    std::map<QString, QAccessibleInterface*> buttons;
    for (int i = 0; i < shelf->childCount(); ++i) {
        QAccessibleInterface* child = shelf->child(i);
        if (child != nullptr && child->role() == QAccessible::Button) {
            buttons[child->text(QAccessible::Name)] = child;
        }
    }
    ASSERT_TRUE(buttons.contains(QStringLiteral("Settings")));
    ASSERT_TRUE(buttons.contains(QStringLiteral("Open")));
    EXPECT_EQ(buttons[QStringLiteral("Open")]->text(QAccessible::Description),
              QStringLiteral("Open the full Tavra panel"));
    const QRect openArea = buttons[QStringLiteral("Open")]->rect();
    // Only the sizes are compared, because an accessible rectangle is in screen coordinates and
    // openButton() is in the view's own. childAt() below takes screen coordinates, so the centre
    // can be passed on unchanged.
    EXPECT_EQ(openArea.size(), view.openButton()->toAlignedRect().size());
    EXPECT_EQ(shelf->childAt(openArea.center().x(), openArea.center().y()), buttons[QStringLiteral("Open")]);

    buttons[QStringLiteral("Settings")]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(settings, 1);
    EXPECT_FALSE(notch->state().expanded());
    // Pressing Settings closed the shelf, so it has to be opened again before the second button
    // can be pressed.
    open();
    view.finishAnimations();
    // The children are fetched anew instead of reusing the pointers collected before the shelf
    // closed.
    QAccessibleInterface* again = QAccessible::queryAccessibleInterface(&view);
    for (int i = 0; i < again->childCount(); ++i) {
        QAccessibleInterface* child = again->child(i);
        if (child != nullptr && child->text(QAccessible::Name) == QStringLiteral("Open")) {
            child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
    }
    EXPECT_EQ(panels, 1);
}

TEST_F(NotchShelfTest, AnOpenShelfShowsAChangedHistoryAtOnceAClosedOneAtItsOpening) {
    open();
    ingestText("copied while open");
    settle();
    notch->libraryDidChange();
    // No wait here: an open shelf must have its new results by the time libraryDidChange()
    // returns.
    ASSERT_EQ(notchModel->results().size(), 3u);
    EXPECT_EQ(notchModel->results().front().title, "copied while open");
    EXPECT_EQ(notch->shelfView()->strip()->cardCount(), 3);

    notch->collapse(false);
    // Moves the clock on so that the next clip is later than the previous one and comes first in
    // the results.
    clock.advance(10);
    ingestText("copied while closed");
    settle();
    notch->libraryDidChange();
    // Four clips are stored by now, but the closed shelf still holds the three it last loaded;
    // opening it brings in the fourth.
    EXPECT_EQ(notchModel->results().size(), 3u) << "a closed shelf is not refreshed";
    open();
    EXPECT_EQ(notchModel->results().front().title, "copied while closed");
}

// The preview's open, show in folder, send by e-mail, step and unlock, on the selected clip.
class NotchShelfPreviewTest : public NotchShelfTest {
protected:
    void SetUp() override {
        NotchShelfTest::SetUp();
        // Replaces the panel controller's ways out with recorders, so no program is started.
        // Returning true reports success; the shelf's own actions arrive here too, because they go
        // through this controller.
        controller->openURL = [this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        };
        controller->startEmail = [this](const QStringList& arguments) {
            // Joined with spaces, so that one string comparison covers the arguments and their
            // order.
            mailed.push_back(arguments.join(QLatin1Char(' ')).toStdString());
            return true;
        };
        controller->revealFiles = [this](const std::vector<std::string>& paths) {
            revealed.insert(revealed.end(), paths.begin(), paths.end());
        };
    }
    // Stores a clip, opens the shelf and selects it.
    void openOn(const ClipDraft& draft) {
        auto inserted = store->insert(draft, Classifier::classify(draft));
        ASSERT_TRUE(inserted);
        selected = inserted->header.id;
        // The clip was written straight to the store, so the library has to load again before the
        // shelf can show it.
        loaded();
        open();
        notchModel->setSelectedID(selected);
        ASSERT_EQ(notchModel->selected()->id, selected);
    }

    std::vector<std::string> opened;
    std::vector<std::string> mailed;
    std::vector<std::string> revealed;
    std::int64_t selected = 0;
};

TEST_F(NotchShelfPreviewTest, AFileIsOpenedShownInItsFolderOrSentAndEachClosesTheShelf) {
    ClipDraft file = test::draftOf("report.pdf", Date{3000});
    file.fileURLs = {Url::fileUrl("/home/ada/report.pdf")};
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"open", [&] { notch->openSelected(); }},
        {"show in folder", [&] { notch->revealSelected(); }},
        {"send", [&] { notch->shareSelected(); }},
    };
    openOn(file);
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        // Every action closes the shelf, so from the second one on it is reopened and the clip
        // selected again.
        if (!notch->state().expanded()) {
            open();
            notchModel->setSelectedID(selected);
        }
        act();
        EXPECT_FALSE(notch->state().expanded());
    }
    // Exactly one entry in each list shows that no action set off another. Opening passes a file
    // URL, while showing and sending pass the plain path.
    EXPECT_EQ(opened, std::vector<std::string>{"file:///home/ada/report.pdf"});
    EXPECT_EQ(revealed, std::vector<std::string>{"/home/ada/report.pdf"});
    EXPECT_EQ(mailed, std::vector<std::string>{"--utf8 --attach /home/ada/report.pdf"});
}

TEST_F(NotchShelfPreviewTest, WhatGivesNothingToOpenShowOrSendLeavesTheShelfOpen) {
    openOn(test::draftOf("a plain note", Date{3000}));
    // A plain note is neither a link nor a file, so opening and showing have no target and must
    // not close the shelf.
    notch->openSelected();
    notch->revealSelected();
    EXPECT_TRUE(notch->state().expanded());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(revealed.empty());
    // Its text is sent as the body.
    notch->shareSelected();
    EXPECT_FALSE(notch->state().expanded());
    EXPECT_EQ(mailed, std::vector<std::string>{"--utf8 --body a plain note"});

    // A clip whose data is gone has nothing to send: the shelf stays.
    sql("DELETE FROM clip_rep WHERE clip_id = " + std::to_string(selected));
    // Only the clip's rows in clip_rep were deleted; its header is still listed, so it can be
    // selected.
    open();
    notchModel->setSelectedID(selected);
    notch->shareSelected();
    EXPECT_TRUE(notch->state().expanded());
    // The one entry is from the successful send above.
    EXPECT_EQ(mailed.size(), 1u);
}

TEST_F(NotchShelfPreviewTest, StepsMoveTheSelectionAndUnlockAsksWhileTheShelfStays) {
    open();
    EXPECT_EQ(notchModel->selectedID(), second);
    // A positive step goes on to the older clip, a negative one back to the newer.
    notch->step(1);
    EXPECT_EQ(notchModel->selectedID(), first);
    notch->step(-1);
    EXPECT_EQ(notchModel->selectedID(), second);

    // Without a locked start, the wait below would pass even if unlock() did nothing.
    ASSERT_FALSE(lockService->isUnlocked());
    notch->unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockService->isUnlocked(); }));
    EXPECT_TRUE(notch->state().expanded());
}

TEST_F(NotchShelfPreviewTest, WithNothingSelectedThePreviewActionsDoNothing) {
    open();
    // Opening selects the newest clip by itself, so the selection can only be cleared afterwards.
    notchModel->setSelectedID(std::nullopt);
    notch->openSelected();
    notch->revealSelected();
    notch->shareSelected();
    EXPECT_TRUE(notch->state().expanded());
    EXPECT_TRUE(opened.empty() && revealed.empty() && mailed.empty());
}

TEST_F(NotchShelfTest, RebuildsLeaveNoSecondSetOfWindows) {
    open();
    notch->collapse(false);
    // Counted after one opening, so that windows made by it belong to the baseline the rebuilds
    // are measured against.
    const auto before = QApplication::topLevelWidgets().size();
    ASSERT_EQ(notch->triggers().size(), notch->pulses().size());
    // Without this, the comparison above would also hold for two empty lists.
    ASSERT_FALSE(notch->triggers().empty());
    for (int i = 0; i < 5; ++i) {
        notch->rebuild();
    }
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    // No rebuild() call follows: the controller must react to the setting by itself, both here and
    // when it is switched on again.
    preferences->setNotchShelf(false);
    EXPECT_TRUE(notch->triggers().empty());
    EXPECT_TRUE(notch->pulses().empty());
    // Calls the controller directly, because the fixture's open() would fail the test when the
    // shelf stays closed.
    notch->open(screen());
    EXPECT_FALSE(notch->state().expanded());
    preferences->setNotchShelf(true);
    // The same count as before the rebuilds shows that switching off and on neither leaves old
    // windows behind nor loses any.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    open();
    EXPECT_TRUE(notch->hasKeyMonitor());
}

} // namespace
} // namespace orvel
