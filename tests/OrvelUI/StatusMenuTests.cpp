// The tray menu built offscreen: titles, order and visibility of its entries, the Alt
// alternates, the recent-clip paste over a real library, and the autostart entry.
#include "OrvelUI/App/ClearHistoryAlert.h"
#include "OrvelUI/App/RecentPaste.h"
#include "OrvelUI/App/StatusMenu.h"

#include "OrvelServices/LibraryTestSupport.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelUI/Panel/AgeText.h"
#include "OrvelUI/Shared/ThemedAlert.h"
#include "OrvelUI/Shared/ThumbnailCache.h"
#include "support/FakeActiveWindow.h"
#include "support/RecordingKeyPoster.h"
#include "support/ScopedEnv.h"
#include "../OrvelPaste/ManualScheduler.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvel {
namespace {

using namespace std::chrono_literals;

// A header with the fields that ordering and titles need. One time serves as both created and last
// used, so a test that cares about order gives a single number; kind, lock, pin and source stay at
// their defaults until the test sets them.
ClipHeader clip(std::int64_t id, std::string title, double usedAt) {
    ClipHeader header;
    header.id = id;
    header.title = std::move(title);
    header.lastUsedAt = Date{usedAt};
    header.createdAt = Date{usedAt};
    return header;
}

// Joins whole copies of the piece byte by byte, so a piece of several UTF-8 bytes stays intact.
// Zero times gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The texts of the entries the user sees, top level only; separators as "-".
std::vector<std::string> visibleTexts(const QMenu& menu) {
    std::vector<std::string> texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible()) {
            continue;
        }
        // Action texts are compared raw: an ampersand appears doubled and a tab before a key text
        // is kept, so expected strings must spell both out.
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return texts;
}

// Finds the first top-level entry with exactly this text, hidden ones included, so a test can
// reach a copy alternate that is not on show. Gives null when there is none; tests also use that
// to prove an entry is absent.
QAction* entry(const QMenu& menu, std::string_view text) {
    for (QAction* action : menu.actions()) {
        if (action->text().toStdString() == text) {
            return action;
        }
    }
    return nullptr;
}

// ---- Titles ----

TEST(StatusMenuTitles, CutLockAndBlankTitlesAsTheMenuShowsThem) {
    const std::string x48 = repeated("x", 48);
    const std::string x49 = repeated("x", 49);
    // Each repeat is two code points and eight UTF-8 bytes, so 49 of them are 98 code points and
    // 392 bytes. The expected cut after 47 whole repeats holds only if the limit counts what the
    // reader sees as characters.
    const std::string thumbs49 = repeated("\U0001F44D\U0001F3FD", 49); // one character each
    struct Case {
        std::string title;
        std::size_t limit;
        bool locked;
        std::string shown;
    };
    const Case cases[] = {
        {x48, 48, false, x48},
        {x49, 48, false, repeated("x", 47) + "\u2026"},
        {repeated("y", 40), 40, false, repeated("y", 40)},
        {repeated("y", 41), 40, false, repeated("y", 39) + "\u2026"},
        {thumbs49, 48, false, repeated("\U0001F44D\U0001F3FD", 47) + "\u2026"},
        {" \n\n  \n ", 48, false, "Whitespace"},
        {"", 48, false, "Whitespace"},
        {"two\nwords", 48, false, "two words"},
        {"  padded line\n", 48, false, "padded line"},
        {"secret", 48, true, "Locked item"},
        {x49, 40, true, "Locked item"},
    };
    for (const Case& c : cases) {
        ClipHeader header = clip(1, c.title, 0);
        header.isLocked = c.locked;
        EXPECT_EQ(StatusMenu::menuTitle(header, c.limit), c.shown) << c.title << " / " << c.limit;
    }
}

TEST(StatusMenuTitles, PausedTitleAndSubtitle) {
    // One rule for times: the pause line writes its time as a row of today does, never with
    // seconds (Qt's short format of the C locale has them).
    const Calendar berlin = *Calendar::make("Europe/Berlin");
    // Berlin is one hour ahead of UTC in early March, so 13:30:45Z must read 14:30 or 2:30 PM. The
    // 45 seconds are there to show up if the wrong format is used.
    const QDateTime at = QDateTime::fromString(QStringLiteral("2026-03-05T13:30:45Z"), Qt::ISODate);
    const Date date = Date::fromUnixSeconds(static_cast<double>(at.toSecsSinceEpoch()));
    struct Case {
        std::string_view locale;
        std::string_view shown;
    };
    constexpr Case cases[] = {
        {"en_US", "Paused until 2:30 PM"}, {"de_DE", "Paused until 14:30"}, {"en_US_POSIX", "Paused until 2:30 PM"}};
    for (const Case& c : cases) {
        const std::string title = StatusMenu::pausedTitle(at, berlin, c.locale).toStdString();
        std::string plain = title;
        // Some locale data puts a narrow no-break space before AM or PM. It takes three bytes in
        // UTF-8, hence the 3; swapping it for a plain space lets the table above hold ordinary
        // text.
        for (auto wide = plain.find("\u202f"); wide != std::string::npos; wide = plain.find("\u202f")) {
            plain.replace(wide, 3, " ");
        }
        EXPECT_EQ(plain, c.shown) << c.locale;
        // Compares the untouched title, not the plain copy, so even the kind of space must match.
        // Passing the same date twice makes the moment fall on today, which gives the time of day.
        EXPECT_EQ(title, "Paused until " + ageText(date, date, berlin, c.locale)) << c.locale;
    }

    ClipHeader header = clip(1, "a", 700'000'000);
    const Date now{700'000'100};
    // Without a source app the subtitle is the age alone, with no leading dot; once an app name is
    // set, it goes in front with a middle dot between.
    EXPECT_EQ(StatusMenu::subtitle(header, now), ageText(header.lastUsedAt, now));
    header.source.appName = "Text Editor";
    EXPECT_EQ(StatusMenu::subtitle(header, now), "Text Editor \u00B7 " + ageText(header.lastUsedAt, now));
}

// ---- The recent list ----

TEST(StatusMenuRecent, FiveNewestByUseInOnePassWithTiesInListOrder) {
    // The list is deliberately out of order by use, and the pinned clip is the oldest, so neither
    // list position nor a pin can pass for recency.
    std::vector<ClipHeader> headers = {
        clip(1, "pinned long ago", 10), clip(2, "b", 50),  clip(3, "c", 70), clip(4, "tie first", 60),
        clip(5, "tie second", 60),      clip(6, "f", 80),  clip(7, "g", 20),
    };
    headers[0].isPinned = true;
    std::vector<std::int64_t> ids;
    for (const ClipHeader* header : StatusMenu::recentClips(headers)) {
        ids.push_back(header->id);
    }
    // By last use the order is 80, 70, 60, 60, 50. The two 60s keep their list order, 4 before 5,
    // and the clips used at 20 and 10 fall outside the five.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{6, 3, 4, 5, 2}));
    EXPECT_TRUE(StatusMenu::recentClips({}).empty());
    // Five is an upper bound: two clips give two results, without padding.
    EXPECT_EQ(StatusMenu::recentClips(std::span(headers).first(2)).size(), 2u);
}

// Feeds the menu from plain fields and records what it calls back. The callbacks capture the
// fixture and read the fields when called, so a test changes a field and calls populate() again to
// see the effect.
class StatusMenuTest : public ::testing::Test {
protected:
    StatusMenu::Sources sources() {
        StatusMenu::Sources s;
        // The written return type makes the lambda hand out a reference to the fixture's own list;
        // a deduced one would return a copy.
        s.headers = [this]() -> const std::vector<ClipHeader>& { return headers; };
        s.now = [this] { return now; };
        s.isPaused = [this] { return paused; };
        s.pauseEnds = [this] { return pauseEnds; };
        s.shortcutText = [] { return QStringLiteral("Super+Shift+V"); };
        return s;
    }
    StatusMenu::Actions actions() {
        StatusMenu::Actions a;
        a.activateRecent = [this](std::int64_t id, bool copyOnly) { activated.push_back({id, copyOnly}); };
        a.openPanel = [this] { ++panelOpened; };
        a.pause = [this](int minutes) { pauses.push_back(minutes); };
        a.resume = [this] { ++resumed; };
        a.quit = [this] { ++quits; };
        return a;
    }

    std::vector<ClipHeader> headers;
    // A fixed present, so ages and expiry do not depend on the real clock.
    Date now{700'000'000};
    bool paused = false;
    // Empty while paused means a pause with no set end.
    std::optional<QDateTime> pauseEnds;
    std::vector<std::pair<std::int64_t, bool>> activated;
    int panelOpened = 0;
    std::vector<int> pauses;
    int resumed = 0;
    int quits = 0;
};

TEST_F(StatusMenuTest, EmptyHistoryShowsNothingCopiedYet) {
    StatusMenu status(sources(), actions());
    QMenu menu;
    status.populate(menu);
    // With no clips and none of the optional sources or actions wired up, this is the smallest
    // menu. The tests that index into visibleTexts() count from this layout.
    EXPECT_EQ(visibleTexts(menu), (std::vector<std::string>{"Recent", "Nothing copied yet", "View All Items\u2026", "-",
                                                            "Pause Capturing", "-", "Quit Tavra"}));
    EXPECT_FALSE(entry(menu, "Recent")->isEnabled());
    EXPECT_FALSE(entry(menu, "Nothing copied yet")->isEnabled());
    EXPECT_EQ(entry(menu, "View All Items\u2026")->toolTip(), "Opens the search panel (Super+Shift+V)");
}

TEST_F(StatusMenuTest, RecentClipsNewestFirstWithKeysAlternatesAndTooltips) {
    for (int i = 1; i <= 7; ++i) {
        // A higher id means a later use: clip 7 lies 1000 before now and clip 1 lies 7000 before.
        // The five newest are therefore 7, 6, 5, 4 and 3, and clips 1 and 2 must not appear.
        headers.push_back(clip(i, "clip " + std::to_string(i), 700'000'000 - 1000 * (8 - i)));
    }
    // This is clip 3, the last of the five shown. In Qt menu text a single ampersand marks a
    // mnemonic and a tab starts the shortcut column, so the title must come out with a doubled
    // ampersand and a space.
    headers[2].title = "Tom & Jerry\tsaid";
    headers[6].source.appName = "Terminal";
    StatusMenu status(sources(), actions());
    QMenu menu;
    status.populate(menu);

    EXPECT_EQ(visibleTexts(menu),
              (std::vector<std::string>{"Recent", "clip 7", "clip 6", "clip 5", "clip 4", "Tom && Jerry said",
                                        "View All Items\u2026", "-", "Pause Capturing", "-", "Quit Tavra"}));
    // Each primary entry is followed by its hidden copy-only alternate with the same clip.
    const QList<QAction*> all = menu.actions();
    // The digit expected in the shortcuts: it counts pairs from 1, not actions, since every clip
    // takes up two actions.
    int position = 1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!all[i]->property(StatusMenu::alternateProperty).toBool()) {
            continue;
        }
        // Relies on the alternate standing directly after its primary. The heading comes first in
        // the menu, so there is an action before any alternate.
        QAction* primary = all[i - 1];
        QAction* alternate = all[i];
        SCOPED_TRACE(primary->text().toStdString());
        EXPECT_FALSE(alternate->isVisible());
        EXPECT_EQ(primary->data(), alternate->data());
        EXPECT_EQ(primary->shortcut().toString(QKeySequence::NativeText).toStdString(),
                  KeyCodes::displayText(KeyCodes::keyCodeForCharacter(std::to_string(position)).value(),
                                        KeyCodes::ctrlMask));
        EXPECT_EQ(alternate->shortcut().toString(QKeySequence::NativeText).toStdString(),
                  KeyCodes::displayText(KeyCodes::keyCodeForCharacter(std::to_string(position)).value(),
                                        KeyCodes::ctrlMask | KeyCodes::altMask));
        // The alternate wraps the primary's text as it stands, so an ampersand that was already
        // doubled is not doubled again.
        EXPECT_EQ(alternate->text(), QStringLiteral("Copy \u201C") + primary->text() + QStringLiteral("\u201D"));
        EXPECT_FALSE(primary->icon().isNull());
        ++position;
    }
    // Five pairs leave the counter at 6. Without this the loop would also pass if it found no
    // alternates at all.
    EXPECT_EQ(position, 6);
    // hover() emits the hovered signal without a real pointer, so a tooltip filled in at that
    // moment is covered too.
    entry(menu, "clip 7")->hover(); // the pointer rests on it
    EXPECT_EQ(entry(menu, "clip 7")->toolTip().toStdString(),
              "Terminal \u00B7 " + ageText(headers[6].lastUsedAt, now) + "\nClick to paste \u00B7 Alt+click to copy only");
    EXPECT_EQ(entry(menu, "Quit Tavra")->shortcut().toString(QKeySequence::NativeText).toStdString(),
              KeyCodes::displayText(KeyCodes::keyCodeForCharacter("q").value(), KeyCodes::ctrlMask));

    // Choosing runs on the next turn: the entry may be gone by then.
    entry(menu, "clip 6")->trigger();
    // The alternate is still hidden here, yet trigger() reaches it. It must report the same clip
    // id as its primary, with copy only set to true.
    entry(menu, "Copy \u201Cclip 7\u201D")->trigger();
    EXPECT_TRUE(activated.empty());
    // qWaitFor runs the event loop, which lets the deferred calls arrive. It is an ASSERT because
    // the lines below index into the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.size() == 2; }));
    EXPECT_EQ(activated[0], (std::pair<std::int64_t, bool>{6, false}));
    EXPECT_EQ(activated[1], (std::pair<std::int64_t, bool>{7, true}));
}

TEST_F(StatusMenuTest, AltSwapsEveryRecentClipForItsCopyAlternate) {
    headers = {clip(1, "first", 10), clip(2, "second", 20)};
    StatusMenu status(sources(), actions());
    QMenu menu;
    // This test uses attach() and does not call populate(): the menu has to get its entries and
    // react to its own key events, though it is never shown.
    status.attach(menu);
    QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(&menu, &altDown);
    EXPECT_EQ(visibleTexts(menu), (std::vector<std::string>{"Recent", "Copy \u201Csecond\u201D", "Copy \u201Cfirst\u201D",
                                                            "View All Items\u2026", "-", "Pause Capturing", "-",
                                                            "Quit Tavra"}));
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(&menu, &altUp);
    EXPECT_EQ(visibleTexts(menu)[1], "second");
    EXPECT_EQ(visibleTexts(menu)[2], "first");

    // The open menu answers the keys of the entries the user sees.
    QKeyEvent ctrl2(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier);
    QApplication::sendEvent(&menu, &ctrl2);
    QApplication::sendEvent(&menu, &altDown);
    QKeyEvent ctrlAlt1(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    QApplication::sendEvent(&menu, &ctrlAlt1);
    QKeyEvent ctrl9(QEvent::KeyPress, Qt::Key_9, Qt::ControlModifier);
    QApplication::sendEvent(&menu, &ctrl9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.size() == 2; }));
    EXPECT_EQ(activated[0], (std::pair<std::int64_t, bool>{1, false}));
    EXPECT_EQ(activated[1], (std::pair<std::int64_t, bool>{2, true}));
}

TEST_F(StatusMenuTest, PauseEntriesFollowTheGate) {
    StatusMenu status(sources(), actions());
    QMenu menu;
    status.populate(menu);
    QMenu* submenu = entry(menu, "Pause Capturing")->menu();
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(visibleTexts(*submenu), (std::vector<std::string>{"For 15 Minutes", "For 1 Hour", "Until I Resume"}));
    entry(*submenu, "For 15 Minutes")->trigger();
    entry(*submenu, "Until I Resume")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pauses.size() == 2; }));
    // The minutes arrive as given, and 0 stands for a pause until the user resumes.
    EXPECT_EQ(pauses, (std::vector<int>{15, 0}));

    paused = true;
    pauseEnds = QDateTime(QDate(2026, 3, 5), QTime(14, 45));
    // Filling the same menu again must replace its entries: further down, the old pause entry can
    // no longer be found.
    status.populate(menu);
    // The expected text comes from the same function with its default zone and locale, so the test
    // holds on machines with other settings. The fixed prefix is checked separately.
    const std::string until = StatusMenu::pausedTitle(*pauseEnds).toStdString();
    // Index 4 follows the heading, the placeholder, the panel entry and the separator.
    EXPECT_EQ(visibleTexts(menu)[4], until);
    EXPECT_TRUE(until.starts_with("Paused until "));
    EXPECT_FALSE(entry(menu, until)->isEnabled());
    EXPECT_EQ(visibleTexts(menu)[5], "Resume Capturing");
    EXPECT_EQ(entry(menu, "Pause Capturing"), nullptr);

    pauseEnds.reset();
    status.populate(menu);
    EXPECT_EQ(visibleTexts(menu)[4], "Paused");
}

TEST_F(StatusMenuTest, EntriesOfOtherPartsShowOnlyWhenTheirStateAsksForThem) {
    StatusMenu::Sources s = sources();
    std::optional<StatusMenu::AccessWarning> warning = StatusMenu::AccessWarning::denied;
    // Five clips in the stack, position 2, active: 5 - 2 leaves 3 for the menu to show.
    StatusMenu::PasteStack stack{5, 2, true};
    bool trusted = false;
    std::optional<Date> unlockedUntil = now.addingSeconds(60);
    // These capture locals by reference, so changing a local and calling populate() again is
    // enough to present a new state. The locals are declared before the menu and so outlive it.
    s.accessWarning = [&] { return warning; };
    s.pasteStack = [&] { return std::optional(stack); };
    s.canPostKeys = [&] { return trusted; };
    s.unlockedUntil = [&] { return unlockedUntil; };
    StatusMenu::Actions a = actions();
    // Empty handlers are enough, because this test looks at which entries appear and triggers none
    // of them.
    a.openPasteboardSettings = [] {};
    a.toggleStack = [] {};
    a.enablePasting = [] {};
    a.relockNow = [] {};
    a.confirmClearHistory = [] {};
    a.openSettings = [] {};
    a.sendFeedback = [] {};
    a.openWhatsNew = [] {};
    StatusMenu status(s, a);
    QMenu menu;
    status.populate(menu);
    EXPECT_EQ(visibleTexts(menu),
              (std::vector<std::string>{"The system is blocking Tavra from the clipboard\u2026", "-", "Recent",
                                        "Nothing copied yet", "View All Items\u2026", "-", "Pause Capturing",
                                        "End Paste Stack (3 left)\tCtrl+Super+C", "Enable Paste into Apps\u2026",
                                        "Lock Locked Items Now", "Clear History\u2026", "-", "Settings\u2026",
                                        "Send Feedback\u2026", "What\u2019s New", "-", "Quit Tavra"}));
    EXPECT_EQ(entry(menu, "The system is blocking Tavra from the clipboard\u2026")->toolTip(),
              "New copies aren\u2019t being saved. Set Tavra to Allow.");

    warning = StatusMenu::AccessWarning::askEachTime;
    // Position 9 in a stack of 5 must count as 0 left, not as a negative or wrapped number.
    stack.position = 9; // ran past the end
    trusted = true;
    // An end equal to now already counts as over, so the relock entry must go at the boundary
    // itself.
    unlockedUntil = now; // the window has passed, even if its timer has not fired
    status.populate(menu);
    const std::vector<std::string> texts = visibleTexts(menu);
    EXPECT_EQ(texts[0], "The system asks before every copy\u2026");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "End Paste Stack (0 left)\tCtrl+Super+C"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Enable Paste into Apps\u2026"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Lock Locked Items Now"), texts.end());

    warning.reset();
    stack.active = false;
    status.populate(menu);
    // With the warning gone, its separator must go too: the heading is the first entry again.
    EXPECT_EQ(visibleTexts(menu)[0], "Recent");
    EXPECT_NE(entry(menu, "Start Paste Stack\tCtrl+Super+C"), nullptr);
    EXPECT_EQ(StatusMenu::stackRemaining({5, 2, true}), 3u);
    EXPECT_EQ(StatusMenu::stackRemaining({2, 5, true}), 0u);
}

TEST(StatusMenuImages, SwatchThumbnailAndSymbols) {
    ThumbnailCache pictures;
    ClipHeader colour = clip(1, "#FF8800", 0);
    colour.kind = ClipKind::color;
    colour.metadata.colorHex = "#FF8800";
    // The centre is worked out from the real image size, since a pixmap may have more pixels than
    // asked for on a dense screen. FF8800 is 255, 136, 0.
    const QImage swatch = StatusMenu::recentItemImage(colour, nullptr, pictures).pixmap(QSize(36, 36)).toImage();
    EXPECT_EQ(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), QColor(255, 136, 0));
    EXPECT_EQ(swatch.pixelColor(0, 0).alpha(), 0); // inset from the edge

    colour.isLocked = true; // a locked colour shows the lock, not its colour
    const QImage locked = StatusMenu::recentItemImage(colour, nullptr, pictures).pixmap(QSize(36, 36)).toImage();
    EXPECT_NE(locked.pixelColor(locked.width() / 2, locked.height() / 2), QColor(255, 136, 0));
    EXPECT_FALSE(locked.isNull());

    ClipHeader image = clip(2, "Image", 0);
    image.kind = ClipKind::image;
    image.previewAsset = "ab/missing.png"; // no assets: falls back to the symbol
    EXPECT_FALSE(StatusMenu::recentItemImage(image, nullptr, pictures).isNull());
}

// Thumbnails and file icons come through the cache: made off the main thread the first time,
// shown at once from memory the next.
TEST(StatusMenuImages, ThumbnailsAndFileIconsThroughTheCache) {
    test::TempFolder folder;
    const auto assets = AssetStore::open(folder / "assets");
    ASSERT_TRUE(assets);
    QImage green(120, 80, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 0));
    // The asset name is a path below the assets folder, and QImage::save does not create folders,
    // so the subfolder has to exist first.
    std::filesystem::create_directories(folder / "assets" / "ab");
    ASSERT_TRUE(green.save(QString::fromStdString((folder / "assets" / "ab" / "green.png").string())));
    ClipHeader image = clip(2, "Image", 0);
    image.kind = ClipKind::screenshot;
    image.previewAsset = "ab/green.png";

    ThumbnailCache pictures;
    // The first request finds nothing in the cache and must return the symbol at once. Pixel 18,
    // 18 is the centre of the 36 by 36 icon, where the green picture would show.
    const QColor symbolCentre =
        StatusMenu::recentItemImage(image, &*assets, pictures).pixmap(QSize(36, 36)).toImage().pixelColor(18, 18);
    EXPECT_NE(symbolCentre, QColor(0, 160, 0)) << "not decoded on the main thread";
    std::optional<QIcon> loaded;
    StatusMenu::loadPicture(image, &*assets, pictures, [&](const QIcon& icon) { loaded = icon; });
    // The callback arrives through the event loop, which this wait keeps running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }));
    EXPECT_EQ(loaded->pixmap(QSize(36, 36)).toImage().pixelColor(18, 18), QColor(0, 160, 0));
    const QImage again = StatusMenu::recentItemImage(image, &*assets, pictures).pixmap(QSize(36, 36)).toImage();
    EXPECT_EQ(again.pixelColor(18, 18), QColor(0, 160, 0)) << "from memory at the next opening";

    image.isLocked = true; // a locked picture is never shown
    bool applied = false;
    // The picture is in the cache by now and could be delivered at once, so this shows that the
    // lock counts even when no decoding is needed.
    StatusMenu::loadPicture(image, &*assets, pictures, [&](const QIcon&) { applied = true; });
    EXPECT_FALSE(applied);

    ClipHeader file = clip(3, "notes.txt", 0);
    file.kind = ClipKind::file;
    file.metadata.firstFilePath = (folder / "notes.txt").string();
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before its icon is asked for.
    std::ofstream(folder / "notes.txt") << "words";
    // Cleared so that the wait below cannot be satisfied by the green picture from before.
    loaded.reset();
    StatusMenu::loadPicture(file, &*assets, pictures, [&](const QIcon& icon) { loaded = icon; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }));
    EXPECT_FALSE(loaded->isNull());
}

// ---- The recent paste over a real library ----

class RecentPasteTest : public test::LibraryTest {
protected:
    void SetUp() override {
        // The base sets up first; the wiring later dereferences its library.
        test::LibraryTest::SetUp();
        // 42 is the window id that the paste test expects to see activated.
        windows.frontmost = RunningApplication{42, 4242, "org.example.Editor", "Editor", {}};
    }
    // Joins the real library and paste service to fakes for the window, the time and the prompts.
    // The unlock request is stored instead of answered, so a test decides when it ends and with
    // which answer; a newer request replaces the stored one.
    RecentPaste::Wiring wiring() {
        return RecentPaste::Wiring{*library, service, windows, scheduler,
                                   [this] { return unlocked; },
                                   [this](std::string reason, std::function<void(bool)> done) {
                                       reasons.push_back(reason);
                                       unlockDone = std::move(done);
                                   },
                                   [this] { ++acknowledged; },
                                   [this](const PasteService::Outcome& outcome) { notices.push_back(outcome); }};
    }
    // Takes the first item that carries string data. An empty result can mean either no text or an
    // empty text.
    std::string clipboardText() const {
        for (const auto& item : pasteboard.items()) {
            if (auto bytes = pasteboard.data(item, PasteboardTypes::string)) {
                return std::string(bytes->begin(), bytes->end());
            }
        }
        return {};
    }

    MemoryPasteboard pasteboard;
    test::RecordingKeyPoster keys;
    test::FakeActiveWindow windows;
    // Time moves only when a test calls advance(), which makes the delay before the paste exact.
    test::ManualScheduler scheduler;
    // Must stay below the four members it is built from: members are constructed in order of
    // declaration and destroyed in reverse.
    PasteService service{pasteboard, keys, windows, scheduler};
    bool unlocked = false;
    std::vector<std::string> reasons;
    std::function<void(bool)> unlockDone;
    int acknowledged = 0;
    std::vector<PasteService::Outcome> notices;
};

TEST_F(RecentPasteTest, PastesIntoTheFrontWindowAfterTheMenuClosesAndMarksTheClipUsed) {
    // The clip to paste is stored with the earlier time, so it can only end up first in the list
    // by being marked as used.
    const std::int64_t older = stored("older clip", 600'000'000);
    stored("newer clip", 650'000'000);
    loaded();
    RecentPaste paste(wiring());
    paste.activate(older, false);
    // Another window comes forward meanwhile: the paste still goes where the user was.
    windows.frontmost = RunningApplication{7, 77, "org.example.Other", "Other", {}};
    EXPECT_TRUE(keys.keystrokes.empty());
    // Nothing may be typed at 119 ms; one more millisecond reaches the 120 ms delay that gives the
    // menu time to close.
    scheduler.advance(119ms);
    EXPECT_TRUE(keys.keystrokes.empty());
    scheduler.advance(1ms);
    EXPECT_EQ(clipboardText(), "older clip");
    EXPECT_EQ(keys.keystrokes.size(), 1u);
    ASSERT_EQ(windows.activations.size(), 1u);
    // The target was fixed at activate(), so it is window 42 and not window 7, which came forward
    // during the wait.
    EXPECT_EQ(windows.activations[0].window, 42u);
    EXPECT_EQ(acknowledged, 1);
    EXPECT_TRUE(notices.empty());
    // The new time of use reaches the library's list later than the paste itself, so the order is
    // read only after settling.
    settle();
    EXPECT_EQ(library->headers().front().id, older); // used now: first again
}

TEST_F(RecentPasteTest, CopyOnlyWritesWithoutTypingAndSaysCopied) {
    const std::int64_t id = stored("just copy me", 600'000'000);
    loaded();
    RecentPaste paste(wiring());
    paste.activate(id, true);
    // A copy without a paste waits for the same 120 ms.
    scheduler.advance(120ms);
    EXPECT_EQ(clipboardText(), "just copy me");
    EXPECT_TRUE(keys.keystrokes.empty());
    ASSERT_EQ(notices.size(), 1u);
    const auto shown = RecentPaste::notice(notices[0]);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, "Copied");
    EXPECT_EQ(shown->duration, 1.8);
    // When the keystroke could not be sent, the notice explains why and tells the user which keys
    // to press, unlike the plain word for a copy that was asked for.
    EXPECT_EQ(RecentPaste::notice(PasteService::Outcome::copiedOnly(PasteService::CopyOnlyReason::needsAccessibility))
                  ->message,
              "Copied. Press Ctrl+V to paste: this X server has no XTEST extension to paste for you.");
    // A paste that worked gives no notice, since its result is visible in the target window.
    EXPECT_FALSE(RecentPaste::notice(PasteService::Outcome::pasted()));
}

TEST_F(RecentPasteTest, AGoneClipOrARefusedUnlockDoesNothing) {
    const std::int64_t id = stored("locked away", 600'000'000);
    loaded();
    RecentPaste paste(wiring());
    // No stored clip has this id. The call must stop before scheduling anything, and before asking
    // for an unlock: the list of reasons below holds just the later request.
    paste.activate(id + 100, false);
    EXPECT_EQ(scheduler.pending(), 0u);

    bool lockedDone = false;
    library->lock({id}, [&](auto) { lockedDone = true; });
    // Waits for both the callback and the locked flag in the header, because activate() must see
    // the clip as locked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockedDone && library->header(id)->isLocked; }));
    paste.activate(id, false);
    ASSERT_EQ(reasons, (std::vector<std::string>{"paste a locked item"}));
    // A refusal ends the attempt, with no paste left waiting in the scheduler.
    unlockDone(false);
    EXPECT_EQ(scheduler.pending(), 0u);

    // The refused attempt leaves nothing behind: a second one asks again and stores a fresh
    // callback.
    paste.activate(id, false);
    // Set before the answer is passed on, since the paste carries on from that callback and then
    // needs the locked text.
    locker.windowOpen = true; // the owner said yes
    unlockDone(true);
    scheduler.advance(120ms);
    EXPECT_EQ(clipboardText(), "locked away");
    EXPECT_EQ(keys.keystrokes.size(), 1u);
}

// Answers the alert that is about to open with the button of that title.
void answerAlert(const QString& button, QString* text = nullptr) {
    // Call this before opening the alert: the alert blocks in its own event loop, and the timer
    // fires inside that loop. The timer has no parent and removes itself after one answer.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, text] {
        // The cast gives null both when no modal window is open and when it is another kind of
        // window; the next tick, 10 ms later, looks again.
        auto* alert = qobject_cast<ThemedAlert*>(QApplication::activeModalWidget());
        if (!alert) {
            return;
        }
        // Read before the click, while the alert is still open. Message and detail are joined with
        // a bar so that one comparison covers both.
        if (text) {
            *text = alert->message() + "|" + alert->informative();
        }
        for (QPushButton* candidate : alert->buttons()) {
            // The title must match the button's text exactly, as the timer makes a single attempt
            // once it has found an alert.
            if (candidate->text() == button) {
                candidate->click();
            }
        }
        // Deleted later, not at once, because this code runs inside the timer's own signal.
        poll->deleteLater();
    });
    poll->start(10);
}

TEST_F(RecentPasteTest, ClearHistoryAsksFirstAndKeepsPinnedClips) {
    const std::int64_t pinned = stored("keep me", 600'000'000);
    stored("drop me", 650'000'000);
    loaded();
    library->togglePin(pinned);
    // The pin has to be in place before clearing, or the clip would be treated like any other.
    settle();

    QString asked;
    answerAlert("Cancel", &asked);
    // Returns whether the user confirmed. After Cancel both clips must still be there, even once
    // the library has settled.
    EXPECT_FALSE(confirmClearHistory(*library));
    EXPECT_EQ(asked, "Clear clipboard history?|This removes every item except pinned and protected ones. It can\u2019t be "
                     "undone.");
    settle();
    EXPECT_EQ(library->headers().size(), 2u);

    answerAlert("Clear History");
    EXPECT_TRUE(confirmClearHistory(*library));
    settle();
    ASSERT_EQ(library->headers().size(), 1u);
    EXPECT_EQ(library->headers().front().id, pinned);
}

// Keys on the themed alert: Return takes the default button, which is never a destructive one;
// Escape takes the cancel button.
TEST(ThemedAlertKeys, ReturnNeverDestroysAndEscapeCancels) {
    struct Case {
        std::vector<ThemedAlert::Button> buttons;
        Qt::Key key;
        std::optional<std::size_t> chosen;
    };
    using Role = ThemedAlert::Role;
    // The result is the index of the chosen button: with the destructive button at 0 and Cancel at
    // 1, Return and Escape both give 1. A lone OK takes Return as 0, while Escape has no cancel
    // button to take and gives no choice.
    const Case cases[] = {
        {{{"Clear History", Role::destructive}, {"Cancel", Role::cancel}}, Qt::Key_Return, 1},
        {{{"Clear History", Role::destructive}, {"Cancel", Role::cancel}}, Qt::Key_Escape, 1},
        {{{"OK", Role::normal}}, Qt::Key_Return, 0},
        {{{"OK", Role::normal}}, Qt::Key_Escape, std::nullopt},
    };
    for (const Case& c : cases) {
        ThemedAlert alert(QStringLiteral("Question?"), QStringLiteral("Detail."), c.buttons);
        ASSERT_EQ(alert.buttons().size(), c.buttons.size());
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, key = c.key] {
            // Until the alert is open there is no modal window, so the timer keeps trying. Once
            // the key has been delivered, the timer removes itself.
            if (QWidget* shown = QApplication::activeModalWidget()) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QApplication::sendEvent(shown, &press);
                poll->deleteLater();
            }
        });
        poll->start(10);
        // ask() blocks until the alert closes, so the timer that presses the key has to be running
        // already.
        EXPECT_EQ(alert.ask(), c.chosen) << c.buttons.front().title.toStdString() << " " << c.key;
    }
}

} // namespace
} // namespace orvel
