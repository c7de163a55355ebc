// The Storage, Import & Export and About panes over a real library and store, offscreen: the
// figures and their re-measurement, clean-up behind a question, exports and imports on their
// own thread with progress and Cancel, and the archive password's short life.
#include "OrvelServices/LibraryTestSupport.h"
#include "OrvelServices/TransferHold.h"
#include "OrvelTransfer/ForeignFixtures.h"

#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Settings/LockRule.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/StoragePane.h"
#include "OrvelServices/Transfer/TransferService.h"
#include "OrvelUI/Settings/TransferPane.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/LinkOpener.h"
#include "OrvelUI/Shared/PopupPicker.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>

#include <QTest>

#include <gtest/gtest.h>

#include <fstream>


namespace orvel {
namespace {

using test::LibraryTest;
namespace fs = std::filesystem;

constexpr double day = 86'400;

// Every label's text in a widget tree that is not hidden.
std::vector<std::string> shownTexts(const QWidget& root) {
    std::vector<std::string> texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && !label->text().isEmpty()) {
            texts.push_back(label->text().toStdString());
        }
    }
    return texts;
}

bool showsText(const QWidget& root, std::string_view text) {
    const auto texts = shownTexts(root);
    return std::ranges::find(texts, text) != texts.end();
}

class PaneTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Appearance::setCurrent(&appearance);
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        context = std::make_unique<SettingsContext>(*preferences);
        context->library = library.get();
        transfer = std::make_unique<TransferService>(*library);
        context->transfer = transfer.get();
    }
    void TearDown() override {
        TransferService::setStepHook({});
        // A run still going finishes before the store goes.
        if (context->transfer) {
            context->transfer->cancel();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !context->transfer->isRunning(); }, 20000));
        }
        context.reset();
        transfer.reset();
        Appearance::setCurrent(nullptr);
        LibraryTest::TearDown();
    }

    FixedAppearance appearance{ColorScheme::light};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<TransferService> transfer;
    std::unique_ptr<SettingsContext> context;
};

// ---- Storage ----

class StoragePaneTest : public PaneTest {
protected:
    std::unique_ptr<StoragePane> open() {
        auto pane = std::make_unique<StoragePane>(*library, *context);
        pane->resize(560, 700);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->isLoaded(); }, 5000));
        return pane;
    }
    // Waits for the next measurement after `action`.
    void measuredAfter(StoragePane& pane, const std::function<void()>& action) {
        int measured = 0;
        const auto connection = QObject::connect(&pane, &StoragePane::measured, [&] { ++measured; });
        action();
        EXPECT_TRUE(QTest::qWaitFor([&] { return measured > 0; }, 5000));
        QObject::disconnect(connection);
    }
};

TEST_F(StoragePaneTest, AnEmptyHistoryShowsItsSizeOnDiskAndNothingElse) {
    const auto pane = open();
    ASSERT_TRUE(pane->stats());
    EXPECT_GT(pane->stats()->diskBytes, 0) << "the database file exists";
    EXPECT_TRUE(showsText(*pane, "on disk \u00B7 0 items"));
    EXPECT_TRUE(pane->findChildren<LinkButton*>().empty()) << "no kind rows, so no clean-up";
    for (const std::string& text : shownTexts(*pane)) {
        EXPECT_FALSE(text.starts_with("Trash:")) << text;
    }
    for (const SettingsGroup* group : pane->findChildren<SettingsGroup*>()) {
        EXPECT_NE(group->shownTitle().toStdString(), "LARGEST ITEMS");
    }
}

TEST_F(StoragePaneTest, FiguresByKindLargestTenAndTheTrash) {
    const double now = clock.now().secondsSinceReferenceDate;
    for (int i = 0; i < 12; ++i) {
        stored("note " + std::string(static_cast<std::size_t>(i + 1) * 40, 'x'), now - i);
    }
    stored("https://example.com/page", now);
    const auto moved = store->trash(std::vector<std::int64_t>{stored("gone soon", now)}, clock.now());
    ASSERT_TRUE(moved && moved->size() == 1);
    const auto pane = open();
    ASSERT_TRUE(pane->stats());
    EXPECT_EQ(pane->stats()->totalClips, 13);
    EXPECT_TRUE(showsText(*pane, "on disk \u00B7 13 items"));
    EXPECT_TRUE(showsText(*pane, "Text"));
    EXPECT_TRUE(showsText(*pane, "Links"));
    EXPECT_TRUE(showsText(*pane, "Trash: 1 item, " + std::to_string(9) + " bytes"));
    EXPECT_EQ(pane->findChildren<RowIconButton*>().size(), 10u) << "20 measured, 10 listed";
    // One clean-up menu per kind that has clips, three ages each.
    const auto menus = pane->findChildren<QMenu*>();
    ASSERT_EQ(menus.size(), 2u);
    std::vector<std::string> titles;
    for (const QAction* action : menus.front()->actions()) {
        titles.push_back(action->text().toStdString());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Remove text older than 7 days", "Remove text older than 30 days",
                                                "Remove text older than 90 days"}));
}

TEST_F(StoragePaneTest, CleanUpAsksFirstAndTheFiguresAfterItAreFresh) {
    const double now = clock.now().secondsSinceReferenceDate;
    for (int i = 0; i < 30; ++i) {
        stored("old note " + std::to_string(i), now - 40 * day - i);
    }
    const std::int64_t pinned = stored("old but pinned", now - 50 * day);
    ASSERT_TRUE(store->setPinned(pinned, true));
    stored("recent note", now - 1 * day);
    loaded();
    const auto pane = open();
    ASSERT_EQ(pane->stats()->totalClips, 32);

    std::vector<std::string> asked;
    bool agree = false;
    context->confirmCleanUp = [&](QWidget*, const std::string& message) {
        asked.push_back(message);
        return agree;
    };
    pane->cleanUp(ClipKind::text, 30);
    settle();
    EXPECT_EQ(asked, (std::vector<std::string>{"Remove text not used in the last 30 days?"}));
    EXPECT_EQ(rows(), 32) << "declined: nothing removed";

    agree = true;
    measuredAfter(*pane, [&] { pane->cleanUp(ClipKind::text, 30); });
    ASSERT_TRUE(pane->stats());
    EXPECT_EQ(pane->stats()->totalClips, 2) << "the first figures after the clean-up already show it";
    EXPECT_TRUE(showsText(*pane, "on disk \u00B7 2 items"));
    EXPECT_EQ(rows(), 2);
}

TEST_F(StoragePaneTest, TrashingALargeItemMeasuresAgainAfterTheMove) {
    const double now = clock.now().secondsSinceReferenceDate;
    const std::int64_t big = stored(std::string(5000, 'b'), now);
    stored("small", now);
    loaded();
    const auto pane = open();
    ASSERT_EQ(pane->stats()->largest.front().id, big);
    measuredAfter(*pane, [&] { pane->trashClip(big); });
    ASSERT_TRUE(pane->stats());
    EXPECT_EQ(pane->stats()->totalClips, 1);
    EXPECT_EQ(pane->stats()->trashedClips, 1);
    EXPECT_NE(pane->stats()->largest.front().id, big);
}

TEST(SettingsCountSentences, OneTakesTheSingularEveryOtherCountThePlural) {
    const auto stats = [](std::int64_t live, std::int64_t trashed) {
        StorageStats made;
        made.totalClips = live;
        made.trashedClips = trashed;
        made.trashedBytes = 9;
        return made;
    };
    const std::pair<std::string, std::string> cases[] = {
        {StoragePane::headlineCount(stats(1, 0)), "on disk \u00B7 1 item"},
        {StoragePane::headlineCount(stats(0, 0)), "on disk \u00B7 0 items"},
        {StoragePane::trashText(stats(0, 1)), "Trash: 1 item, 9 bytes"},
        {StoragePane::trashText(stats(0, 2)), "Trash: 2 items, 9 bytes"},
        {StoragePane::cleanUpTitle(ClipKind::text, 1), "Remove text older than 1 day"},
        {StoragePane::cleanUpQuestion(ClipKind::link, 30), "Remove links not used in the last 30 days?"},
        {TransferPane::exportedText({.clipCount = 1, .byteCount = 9, .url = {}}), "Exported 1 item (9 bytes)."},
        {TransferPane::exportedText({.clipCount = 12, .byteCount = 9, .url = {}}), "Exported 12 items (9 bytes)."},
        {TransferPane::importedText({.imported = 1, .duplicates = 0, .skipped = 0}), "Imported 1 item."},
        {TransferPane::importedText({.imported = 0, .duplicates = 1, .skipped = 2}),
         "Imported 0 items, 1 already here, 2 skipped."},
    };
    for (const auto& [shown, expected] : cases) {
        EXPECT_EQ(shown, expected);
    }
}

TEST(StoragePaneBar, SegmentsKeepAMinimumAndNeverDivideByZero) {
    StorageStats stats;
    stats.byKind = {{ClipKind::image, 1, 999'000}, {ClipKind::text, 5, 1'000}};
    stats.totalBytes = 1'000'000;
    EXPECT_EQ(StoragePane::segmentWidths(stats, 500), (std::vector<double>{499.5, 2}));
    StorageStats empty;
    empty.byKind = {{ClipKind::text, 3, 0}};
    EXPECT_EQ(StoragePane::segmentWidths(empty, 500), (std::vector<double>{2}));
}

// ---- Import & Export ----

class TransferPaneTest : public PaneTest {
protected:
    void SetUp() override {
        PaneTest::SetUp();
        context->chooseExportFile = [this](QWidget*, const std::string& name) -> std::optional<fs::path> {
            suggested = name;
            return exportTo;
        };
        context->chooseImportFile = [this](QWidget*, ImportSource, const std::optional<fs::path>&) {
            ++importPanels;
            return importFrom;
        };
        context->askArchivePassword = [this](QWidget*) { return typedPassword; };
        context->revealFile = [this](const fs::path& file) { revealed.push_back(file); };
    }
    std::unique_ptr<TransferPane> open() {
        auto pane = std::make_unique<TransferPane>(*context);
        pane->resize(560, 600);
        return pane;
    }
    void chooseFormat(TransferPane& pane, ExportFormat format) {
        pane.formatPicker().setCurrentIndex(static_cast<int>(format));
    }
    bool finished(TransferPane& pane) {
        return QTest::qWaitFor([&] { return !pane.isBusy(); }, 20000);
    }
    void seed(int count) {
        const double now = clock.now().secondsSinceReferenceDate;
        for (int i = 0; i < count; ++i) {
            stored("clip number " + std::to_string(i), now - count + i);
        }
        loaded();
    }

    std::optional<fs::path> exportTo;
    std::optional<fs::path> importFrom;
    std::optional<std::string> typedPassword = std::string();
    std::string suggested;
    int importPanels = 0;
    std::vector<fs::path> revealed;
};

TEST_F(TransferPaneTest, ThePasswordFieldBelongsToTheArchiveAlone) {
    const auto pane = open();
    ASSERT_EQ(pane->formatPicker().count(), 5);
    EXPECT_EQ(pane->formatPicker().currentText().toStdString(), "Tavra Archive");
    EXPECT_TRUE(pane->passwordField().isVisibleTo(pane.get()));
    EXPECT_EQ(pane->passwordField().echoMode(), QLineEdit::Password);
    pane->passwordField().setText(QStringLiteral("typed for the archive"));

    // Another format hides the field and drops what it held, so the password never goes with a
    // text export (which would fail, or worse, look protected).
    seed(3);
    exportTo = folder / "out.json";
    chooseFormat(*pane, ExportFormat::json);
    EXPECT_FALSE(pane->passwordField().isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->passwordField().text().isEmpty());
    pane->startExport();
    ASSERT_TRUE(finished(*pane));
    EXPECT_EQ(pane->statusText().toStdString().rfind("Exported 3 items (", 0), 0u) << pane->statusText().toStdString();
    chooseFormat(*pane, ExportFormat::orvelArchive);
    EXPECT_TRUE(pane->passwordField().isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->passwordField().text().isEmpty());
}

TEST_F(TransferPaneTest, SealedArchiveRoundTripClearsThePasswordAndNeverLogsIt) {
    const std::string secret = "correct horse battery staple";
    test::LogRecorder log;
    seed(25);
    const auto pane = open();
    exportTo = folder / "history.tavraarchive";
    pane->passwordField().setText(QString::fromStdString(secret));
    pane->startExport();
    EXPECT_TRUE(pane->passwordField().text().isEmpty()) << "cleared once taken";
    EXPECT_TRUE(pane->isBusy());
    EXPECT_FALSE(pane->exportButton().isEnabled());
    EXPECT_FALSE(pane->importButton(ImportSource::maccy).isEnabled());
    EXPECT_TRUE(pane->progressBar().isVisibleTo(pane.get()));
    ASSERT_TRUE(finished(*pane));
    EXPECT_TRUE(suggested.starts_with("Tavra ") && suggested.ends_with(".tavraarchive")) << suggested;
    EXPECT_EQ(pane->statusText().toStdString().rfind("Exported 25 items (", 0), 0u) << pane->statusText().toStdString();
    EXPECT_FALSE(pane->progressBar().isVisibleTo(pane.get()));
    ASSERT_TRUE(pane->revealButton().isVisibleTo(pane.get()));
    pane->revealButton().click();
    EXPECT_EQ(revealed, (std::vector<fs::path>{*exportTo}));

    // Into an empty history: the wrong password first, then none, then the right one.
    ASSERT_TRUE(store->clearHistory(true));
    loaded();
    ASSERT_TRUE(library->headers().empty());
    importFrom = exportTo;
    struct Case {
        std::optional<std::string> typed;
        std::string status;
    };
    const Case cases[] = {
        {"not it", "Import failed: The password is incorrect."},
        {"", "Import failed: This archive is password-protected."},
        {secret, "Imported 25 items."},
    };
    for (const Case& c : cases) {
        typedPassword = c.typed;
        pane->startImport(ImportSource::orvelArchive);
        ASSERT_TRUE(finished(*pane));
        EXPECT_EQ(pane->statusText().toStdString(), c.status);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->headers().size() == 25; }, 5000)) << "the history is loaded again";
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(line.find("not it"), std::string::npos) << line;
    }
}

// Only a sealed archive has a password to ask for: a plain one is read at once, and a sealed
// one asks before anything is read.
TEST_F(TransferPaneTest, OnlyASealedArchiveAsksForAPassword) {
    int asked = 0;
    context->askArchivePassword = [&](QWidget*) {
        ++asked;
        return typedPassword;
    };
    seed(5);
    const auto pane = open();
    exportTo = folder / "plain.tavraarchive";
    pane->startExport();
    ASSERT_TRUE(finished(*pane));
    ASSERT_TRUE(store->clearHistory(true));
    loaded();
    importFrom = exportTo;
    pane->startImport(ImportSource::orvelArchive);
    ASSERT_TRUE(finished(*pane));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(pane->statusText().toStdString(), "Imported 5 items.");

    exportTo = folder / "sealed.tavraarchive";
    pane->passwordField().setText(QStringLiteral("pw"));
    pane->startExport();
    ASSERT_TRUE(finished(*pane));
    importFrom = exportTo;
    typedPassword = std::nullopt; // the question cancelled
    pane->startImport(ImportSource::orvelArchive);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(pane->isBusy());
}

TEST_F(TransferPaneTest, CancelledPanelsChangeNothing) {
    const auto pane = open();
    pane->startExport(); // the save dialog cancelled
    importFrom = folder / "some.tavraarchive";
    std::ofstream(*importFrom) << "ORVELENC1 and a sealed archive's bytes";
    typedPassword = std::nullopt; // the password alert cancelled
    pane->startImport(ImportSource::orvelArchive);
    importFrom = std::nullopt;
    pane->startImport(ImportSource::paste);
    EXPECT_FALSE(pane->isBusy());
    EXPECT_TRUE(pane->statusText().isEmpty());
    EXPECT_EQ(importPanels, 2);
}

TEST_F(TransferPaneTest, OtherManagersAskForTheirDatabaseFileAndReportItsAbsence) {
    EXPECT_EQ(TransferPane::chooseSourceText(ImportSource::maccy),
              "Choose Maccy\u2019s history (its Storage.sqlite file, copied from the other computer)");
    EXPECT_EQ(TransferPane::chooseSourceText(ImportSource::paste),
              "Choose Paste\u2019s history (its db.sqlite file, copied from the other computer)");
    EXPECT_EQ(TransferPane::chooseSourceText(ImportSource::orvelArchive), "Choose a Tavra archive");
    const auto pane = open();
    importFrom = folder / "Storage.sqlite";
    pane->startImport(ImportSource::maccy);
    ASSERT_TRUE(finished(*pane));
    EXPECT_EQ(pane->statusText().toStdString(), "Import failed: Storage.sqlite wasn't found.");
}

// Held in the middle, cancelled, then let go: nothing is left of either run.
TEST_F(TransferPaneTest, CancelInTheMiddleLeavesNothingBehind) {
    seed(400);
    const auto pane = open();
    const auto holdThenCancel = [&](const std::function<void()>& start) {
        test::TransferHold hold;
        start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 5000));
        EXPECT_TRUE(pane->isBusy());
        EXPECT_TRUE(pane->cancelButton().isVisibleTo(pane.get()));
        pane->cancelButton().click();
        EXPECT_FALSE(pane->cancelButton().isEnabled());
        hold.release();
        ASSERT_TRUE(finished(*pane));
    };

    exportTo = folder / "history.tavraarchive";
    holdThenCancel([&] { pane->startExport(); });
    EXPECT_EQ(pane->statusText().toStdString(), "Export cancelled.");
    EXPECT_FALSE(pane->revealButton().isVisibleTo(pane.get()));
    EXPECT_FALSE(fs::exists(*exportTo));
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".history")) << entry.path();
    }

    // The same archive, written whole this time, imported into an empty history and cancelled.
    pane->startExport();
    ASSERT_TRUE(finished(*pane));
    ASSERT_TRUE(fs::exists(*exportTo));
    ASSERT_TRUE(store->clearHistory(true));
    loaded();
    importFrom = exportTo;
    holdThenCancel([&] { pane->startImport(ImportSource::orvelArchive); });
    EXPECT_EQ(pane->statusText().toStdString(), "Import cancelled. Nothing new was added.");
    EXPECT_EQ(rows(), 0) << "the clips written before the cancel are taken back";
}

// A password's seal and its opening move the bar like the other steps: held in the middle of
// each (the export seals as it writes, the import decrypts first), the bar stands where that
// step is, and Cancel leaves no file and no clip behind.
TEST_F(TransferPaneTest, SealingAndOpeningMoveTheBarAndStopOnCancel) {
    seed(60);
    const auto pane = open();
    exportTo = folder / "history.tavraarchive";
    // Holds the run at the first step `at` picks and checks that the bar shows a share above
    // `from` and below `below`.
    const auto holdThenCancel = [&](std::function<bool(double)> at, double from, double below,
                                    const std::function<void()>& start, int rowsWhileHeld) {
        test::TransferHold hold(std::move(at));
        start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 10'000));
        EXPECT_EQ(rows(), rowsWhileHeld);
        const QProgressBar& bar = pane->progressBar();
        const auto shown = [&] { return bar.maximum() > 0 ? static_cast<double>(bar.value()) / bar.maximum() : -1.0; };
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() > from; }, 5000)) << shown();
        EXPECT_LT(shown(), below);
        pane->cancelButton().click();
        hold.release();
        ASSERT_TRUE(finished(*pane));
    };

    pane->passwordField().setText(QStringLiteral("seal me"));
    holdThenCancel([](double done) { return done > 0.4 && done < 0.9; }, 0.4, 0.9, [&] { pane->startExport(); }, 60);
    EXPECT_EQ(pane->statusText().toStdString(), "Export cancelled.");
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().filename().string().find("history") != std::string::npos) << entry.path();
    }

    pane->passwordField().setText(QStringLiteral("seal me"));
    pane->startExport();
    ASSERT_TRUE(finished(*pane));
    ASSERT_TRUE(fs::exists(*exportTo)) << pane->statusText().toStdString();
    ASSERT_TRUE(store->clearHistory(true));
    loaded();
    importFrom = exportTo;
    typedPassword = "seal me";
    // The decryption's steps come before any write's (no clip is stored yet), and fill the bar's
    // first tenth.
    holdThenCancel([](double done) { return done > 0 && done < 0.1; }, 0.0, 0.1,
                   [&] { pane->startImport(ImportSource::orvelArchive); }, 0);
    EXPECT_EQ(pane->statusText().toStdString(), "Import cancelled. Nothing new was added.");
    EXPECT_EQ(rows(), 0);

    pane->startImport(ImportSource::orvelArchive);
    ASSERT_TRUE(finished(*pane));
    EXPECT_EQ(pane->statusText().toStdString(), "Imported 60 items.");
}

// Between the read and the first clip written the import looks through the history it writes
// into, with no steps of its own: the bar moves without a measure until then, instead of standing
// at zero, and measures the writes after it.
TEST_F(TransferPaneTest, AnImportsBarHasNoMeasureUntilItsFirstClipIsWritten) {
    seed(40);
    const auto pane = open();
    exportTo = folder / "history.tavraarchive";
    pane->startExport();
    ASSERT_TRUE(finished(*pane));
    ASSERT_TRUE(store->clearHistory(true));
    loaded();
    importFrom = exportTo;
    const QProgressBar& bar = pane->progressBar();

    test::TransferHold beforeWrites([](double done) { return done == 0; });
    pane->startImport(ImportSource::orvelArchive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return beforeWrites.held(); }, 10'000));
    ASSERT_TRUE(context->transfer);
    EXPECT_FALSE(context->transfer->fraction()) << *context->transfer->fraction();
    EXPECT_TRUE(bar.isVisibleTo(pane.get()));
    EXPECT_EQ(bar.maximum(), 0) << "no measure yet, value " << bar.value();
    EXPECT_EQ(rows(), 0);

    test::TransferHold writing; // at the first step past 30 %
    beforeWrites.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return writing.held(); }, 10'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.maximum() > 0 && bar.value() >= bar.maximum() * 3 / 10; }, 5000))
        << bar.maximum() << " " << bar.value();
    writing.release();
    ASSERT_TRUE(finished(*pane));
    EXPECT_EQ(pane->statusText().toStdString(), "Imported 40 items.");
}

// Mended: an import wrote each clip straight into the store, past the rules a copy meets, so an
// AWS key exported and imported again came back under its own title, with no secret flag and no
// expiry, and a lock rule never locked a clip that came by import. Whatever the source, each
// imported clip now meets the rules in force: flagged, masked and given its expiry, or sealed.
TEST_F(TransferPaneTest, ImportedClipsMeetTheRulesOfACopy) {
    const std::string key = "AKIAIOSFODNN7EXAMPLQ"; // an AWS access key id
    const std::string vaultNote = "ledger of the harbour accounts";
    const std::string openNote = "an open note";
    const std::string vault = "org.example.vault";
    const auto storedFrom = [&](const std::string& text, double at, std::optional<std::string> app) {
        ClipSource source;
        source.bundleID = std::move(app);
        const ClipDraft draft = test::draftOf(text, Date{at}, source);
        ASSERT_TRUE(store->insert(draft, Classifier::classify(draft)));
    };
    // Kept by an earlier version, before any rule: the archive holds them in plain.
    const double now = clock.now().secondsSinceReferenceDate;
    storedFrom(key, now - 30, std::nullopt);
    storedFrom(vaultNote, now - 20, vault);
    storedFrom(openNote, now - 10, std::nullopt);
    loaded();
    const auto pane = open();
    exportTo = folder / "history.tavraarchive";
    pane->startExport();
    ASSERT_TRUE(finished(*pane));
    // The other manager's history with the same three clips.
    const fs::path maccy = folder / "Storage.sqlite";
    {
        test::SqliteFile db(maccy);
        const std::string text(PasteboardTypes::string);
        test::maccyDatabase(db, test::maccyHistory, test::maccyContent,
                            {{std::int64_t{1}, now - 30, now - 30, nullptr, nullptr, {{text, test::bytesOf(key)}}},
                             {std::int64_t{2}, now - 20, now - 20, vault, nullptr, {{text, test::bytesOf(vaultNote)}}},
                             {std::int64_t{3}, now - 10, now - 10, nullptr, nullptr, {{text, test::bytesOf(openNote)}}}});
    }

    library->setSensitiveClassifier(ClipLibrary::detectorClassifier({}));
    library->setSensitivePolicy([] { return ClipLibrary::SensitivePolicy{SensitiveHandling::expire, 10}; });
    LockRule fromVault;
    fromVault.bundleID = vault;
    library->setLockRules([fromVault] { return std::vector<LockRule>{fromVault}; });
    const struct {
        ImportSource source;
        fs::path file;
    } sources[] = {{ImportSource::orvelArchive, *exportTo}, {ImportSource::maccy, maccy}};
    for (const auto& from : sources) {
        SCOPED_TRACE(std::string(rawValue(from.source)));
        ASSERT_TRUE(store->clearHistory(true));
        loaded();
        importFrom = from.file;
        pane->startImport(from.source);
        ASSERT_TRUE(finished(*pane));
        EXPECT_EQ(pane->statusText().toStdString(), "Imported 3 items.");
        const auto headers = store->allHeaders();
        ASSERT_TRUE(headers);
        ASSERT_EQ(headers->size(), 3u);
        std::map<std::string, ClipHeader> byText;
        for (const ClipHeader& header : *headers) {
            const auto texts = store->texts(header.id);
            ASSERT_TRUE(texts);
            byText[header.isLocked || texts->plain.empty() ? "<sealed>" : texts->plain.front()] = header;
        }
        ASSERT_TRUE(byText.contains(key));
        const ClipHeader& secret = byText.at(key);
        EXPECT_EQ(secret.metadata.sensitiveKind, std::optional<std::string>("awsAccessKey"));
        EXPECT_EQ(secret.title, ClipIntake::maskedTitle(key));
        EXPECT_EQ(secret.expiresAt, clock.now().addingSeconds(600));
        ASSERT_TRUE(byText.contains("<sealed>")) << "the clip from the vault is locked";
        EXPECT_TRUE(byText.at("<sealed>").isLocked);
        EXPECT_EQ(byText.at("<sealed>").source.bundleID, vault);
        ASSERT_TRUE(byText.contains(openNote));
        EXPECT_EQ(byText.at(openNote).title, openNote);
        EXPECT_FALSE(byText.at(openNote).metadata.sensitiveKind);
        EXPECT_FALSE(byText.at(openNote).expiresAt);
        EXPECT_FALSE(byText.at(openNote).isLocked);
    }
}

TEST_F(TransferPaneTest, APaneMadeAgainFollowsTheRunningTransfer) {
    seed(200);
    test::TransferHold hold;
    auto first = open();
    exportTo = folder / "out.csv";
    chooseFormat(*first, ExportFormat::csv);
    first->startExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 5000));
    first.reset(); // the section left and chosen again
    const auto again = open();
    EXPECT_TRUE(again->isBusy());
    EXPECT_FALSE(again->exportButton().isEnabled());
    hold.release();
    ASSERT_TRUE(finished(*again));
    EXPECT_EQ(again->statusText().toStdString().rfind("Exported 200 items (", 0), 0u);
}

TEST(TransferPaneTexts, FileNamesAndSummaries) {
    struct Name {
        ExportFormat format;
        const char* iso;
        const char* name;
    };
    const Name names[] = {
        {ExportFormat::orvelArchive, "2025-03-01T12:00:00Z", "Tavra 2025-03-01.tavraarchive"},
        {ExportFormat::markdown, "2025-12-31T23:59:59Z", "Tavra 2025-12-31.md"},
        {ExportFormat::plainText, "2026-01-01T00:00:00Z", "Tavra 2026-01-01.txt"},
    };
    for (const Name& n : names) {
        EXPECT_EQ(TransferPane::suggestedFileName(n.format, *Date::fromIso8601(n.iso)), n.name);
    }
    struct Summary {
        ImportSummary summary;
        const char* text;
    };
    const Summary summaries[] = {
        {{3, 0, 0}, "Imported 3 items."},
        {{0, 4, 0}, "Imported 0 items, 4 already here."},
        {{1, 2, 3}, "Imported 1 item, 2 already here, 3 skipped."},
    };
    for (const Summary& s : summaries) {
        EXPECT_EQ(TransferPane::importedText(s.summary), s.text);
    }
    EXPECT_EQ(TransferPane::exportedText({12, 2'500'000, {}}), "Exported 12 items (2.5 MB).");
}

// ---- About ----

class RecordingOpener final : public LinkOpener {
public:
    std::vector<QUrl> opened;

protected:
    bool openChecked(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
};

TEST_F(PaneTest, AboutShowsTheVersionAndEachButtonDoesItsOwnThing) {
    context->appVersion = "dev";
    int whatsNew = 0;
    int feedback = 0;
    context->openWhatsNew = [&] { ++whatsNew; };
    context->sendFeedback = [&] { ++feedback; };
    RecordingOpener opener;
    LinkOpener::setCurrent(&opener);
    const std::unique_ptr<QWidget> pane(SettingsPanes::make(SettingsSection::about, *context));
    EXPECT_TRUE(showsText(*pane, "Version dev"));
    EXPECT_TRUE(showsText(*pane, "Everything you copy, one keystroke away."));
    EXPECT_TRUE(showsText(*pane, "No tracking, no analytics, no account. Everything you copy lives only on this computer."));
    std::vector<std::string> titles;
    for (SecondaryButton* button : pane->findChildren<SecondaryButton*>()) {
        titles.push_back(button->text().toStdString());
        button->click();
    }
    LinkOpener::setCurrent(nullptr);
    EXPECT_EQ(titles, (std::vector<std::string>{"What\u2019s New", "Send Feedback\u2026", "Privacy", "What\u2019s New"}));
    EXPECT_EQ(whatsNew, 1);
    EXPECT_EQ(feedback, 1);
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[0].scheme(), QStringLiteral("https"));
    EXPECT_TRUE(opener.opened[0].path().contains(QStringLiteral("privacy")));
    EXPECT_TRUE(opener.opened[1].path().contains(QStringLiteral("changelog")));
}

TEST_F(PaneTest, StorageAndTransferNeedTheLibrary) {
    context->library = nullptr;
    context->transfer = nullptr;
    for (const SettingsSection section : {SettingsSection::storage, SettingsSection::transfer}) {
        const std::unique_ptr<QWidget> pane(SettingsPanes::make(section, *context));
        EXPECT_TRUE(showsText(*pane, SettingsPanes::placeholderText));
    }
}

} // namespace
} // namespace orvel
