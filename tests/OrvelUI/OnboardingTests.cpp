// The first run, the release notes and the feedback form: the pure rules (release filter,
// diagnostics, mail body) and the views drawn offscreen, over a controller on fakes.
#include "AppTestSupport.h"
#include "OtherDesktopWords.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/BuildSettings.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Onboarding/FeedbackDiagnostics.h"
#include "OrvelUI/Onboarding/FeedbackMail.h"
#include "OrvelUI/Onboarding/FeedbackView.h"
#include "OrvelUI/Onboarding/OnboardingController.h"
#include "OrvelUI/Onboarding/OnboardingParts.h"
#include "OrvelUI/Onboarding/OnboardingView.h"
#include "OrvelUI/Onboarding/OnboardingWindows.h"
#include "OrvelUI/Onboarding/WhatsNew.h"
#include "OrvelUI/Onboarding/WhatsNewView.h"
#include "OrvelUI/Shared/LinkOpener.h"
#include "OrvelUI/Shared/Symbols.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Names the releases in their given order. No list and an empty list both come out as an empty
// vector, so a test that cares about the difference must also check has_value(). The loop runs
// over the copy made by value_or, which lives until the loop ends.
std::vector<std::string> versions(const std::optional<std::vector<WhatsNew::Release>>& releases) {
    std::vector<std::string> out;
    for (const WhatsNew::Release& release : releases.value_or(std::vector<WhatsNew::Release>{})) {
        out.emplace_back(release.version);
    }
    return out;
}

// ---- Release notes ----

TEST(WhatsNew, TheNewestReleaseIsTheVersionThisBuildSetsAndNotesAreInThisDesktopsWords) {
    const auto all = WhatsNew::allReleases();
    // The checks below call front(), which needs at least one release.
    ASSERT_FALSE(all.empty());
    // The notes never announce a version that this program is not (nor one it has not reached).
    EXPECT_EQ(all.front().version, BuildSettings::current().version);
    EXPECT_EQ(all.front().version, AppPaths::appVersion());
    const QString shortcut = QStringLiteral("Super+Shift+V");
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) {
            // Strictly greater, so the notes must run from newest to oldest and no version may
            // appear twice.
            EXPECT_TRUE(WhatsNew::compareVersions(all[i - 1].version, all[i].version) > 0);
        }
        // A new set for each release: a title may return in another release, but not twice within
        // one.
        std::set<std::string_view> titles;
        for (const WhatsNew::Highlight& highlight : all[i].highlights) {
            EXPECT_TRUE(titles.insert(highlight.title).second) << highlight.title;
            // Symbols are named by text, so a misspelt name would compile; the lookup finds it
            // here.
            EXPECT_TRUE(Symbols::contains(highlight.symbol)) << highlight.symbol;
            for (const std::string_view text : {highlight.title, highlight.detail}) {
                const QString shown = WhatsNewView::shown(text, shortcut);
                EXPECT_EQ(test::otherDesktopWords(shown), std::vector<std::string>{}) << shown.toStdString();
            }
        }
    }
}

// Pins the order that the release filter and the launch check build on. A run of digits counts as
// one number, so 10 is above 4 and 01 equals 1; a text that is the start of another comes before
// it; and digits come before letters, which puts "dev" above a numbered version.
TEST(WhatsNew, NumericOrderComparesRunsOfDigitsByValue) {
    struct Case {
        std::string_view a;
        std::string_view b;
        int sign;
    };
    constexpr Case cases[] = {
        {"0.1.10", "0.1.4", 1}, {"0.1", "0.1.0", -1}, {"0.1.4", "dev", -1}, {"0.1.4", "0.1.4", 0},
        {"0.01", "0.1", 0},     {"1.0", "0.99", 1},   {"10", "9", 1},       {"", "0", -1},
        {"0.1.4", "0.1.4a", -1},
    };
    for (const Case& c : cases) {
        const auto order = WhatsNew::compareVersions(c.a, c.b);
        // Only the sign of the result is defined, so it is reduced to -1, 0 or 1 before it is
        // compared.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.sign) << c.a << " vs " << c.b;
    }
}

TEST(WhatsNew, ReleasesNewerThanAVersionOrNoneAtAll) {
    struct Case {
        std::string_view seen;
        std::vector<std::string> listed;
    };
    // The expected lists follow from the notes built into the program, so adding a release changes
    // them. "0.1" is the start of "0.1.0" and thus older, "0.1.00" has the same value, and "dev"
    // sorts after the numbers, so nothing is newer than it.
    const Case cases[] = {
        {"0.0.9", {"0.1.0"}},
        {"0.1", {"0.1.0"}},
        {"0.1.0", {}},
        {"0.1.00", {}},
        {"0.2.0", {}},
        {"0.1.10", {}},
        {"dev", {}},
    };
    for (const Case& c : cases) {
        const auto newer = WhatsNew::releases(c.seen);
        EXPECT_EQ(versions(newer), c.listed) << c.seen;
        // Never an empty list: nothing newer is no list.
        EXPECT_EQ(newer.has_value(), !c.listed.empty()) << c.seen;
    }
}

TEST(WhatsNew, NotesShowKeysAndPlacesInThisDesktopsWords) {
    const QString shortcut = QStringLiteral("Super+Shift+V");
    // The panel's key combination is replaced as a whole by the shortcut passed in. Replacing sign
    // by sign would give Ctrl+Shift+V, as the next line shows for the single signs, so the whole
    // combination has to be handled first.
    EXPECT_EQ(WhatsNewView::shown("\u2318\u21e7V palette", shortcut), QStringLiteral("Super+Shift+V palette"));
    EXPECT_EQ(WhatsNewView::shown("\u21e7Space or \u2318Y opens", shortcut), QStringLiteral("Shift+Space or Ctrl+Y opens"));
    // The notes are written in this desktop's words.
    for (const WhatsNew::Release& release : WhatsNew::allReleases()) {
        for (const WhatsNew::Highlight& highlight : release.highlights) {
            // Both texts go through shown() first, as the window does it; the raw notes may still
            // contain the signs for keys.
            for (const QString& text : {WhatsNewView::shown(highlight.title, shortcut),
                                        WhatsNewView::shown(highlight.detail, shortcut)}) {
                EXPECT_TRUE(test::otherDesktopWords(text).empty()) << text.toStdString();
                EXPECT_FALSE(text.contains(QStringLiteral("menu bar"))) << text.toStdString();
            }
        }
    }
}

// ---- Feedback diagnostics and mail ----

FeedbackFacts defaultFacts() {
    // The common starting point of the diagnostics tests. Fields not set here keep their defaults,
    // which the expected texts depend on: no clips, no collections, a persistent history and link
    // previews off.
    FeedbackFacts facts;
    facts.version = "0.1.4";
    facts.build = "57";
    facts.system = "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64";
    facts.model = "ThinkPad X1";
    facts.pasteEnabled = true;
    facts.retention = RetentionPolicy::defaultPolicy();
    facts.screenshots = true;
    facts.ocr = true;
    facts.aiProvider = "onDevice";
    return facts;
}

TEST(FeedbackDiagnostics, SevenLinesOfVersionsSettingsAndCounts) {
    // Eight clips in mixed order: five text, two code and one image. The report lists the kinds by
    // name, so code=2 comes before text=5 although it is the smaller count.
    const std::vector<ClipKind> kinds{ClipKind::text, ClipKind::code, ClipKind::text, ClipKind::image, ClipKind::text,
                                      ClipKind::code, ClipKind::text, ClipKind::text};
    FeedbackFacts facts = defaultFacts();
    facts.clipCount = kinds.size();
    facts.kindCounts = FeedbackDiagnostics::kindCounts(kinds);
    facts.collectionCount = 3;
    // Compares the whole report, including the missing line break at its end; one there would make
    // the split further down give eight lines instead of seven.
    EXPECT_EQ(facts.text(), "Tavra 0.1.4 (57)\n"
                            "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64 \u00B7 ThinkPad X1\n"
                            "Paste into apps: enabled\n"
                            "History: persistent, retention 90d/10000 clips\n"
                            "Clips: 8 (code=2, image=1, text=5) \u00B7 collections 3\n"
                            "Screenshots: on, OCR on, link previews off\n"
                            "AI provider: onDevice");

    // One change to the default facts, the line it affects, counted from 0, and that line's full
    // text.
    struct Case {
        std::function<void(FeedbackFacts&)> change;
        int line;
        std::string text;
    };
    const Case cases[] = {
        {[](FeedbackFacts& f) { f.retention = {}; }, 3, "History: persistent, retention \u221E/0 clips"},
        {[](FeedbackFacts& f) { f.historyMode = HistoryMode::sessionOnly; }, 3,
         "History: sessionOnly, retention 90d/10000 clips"},
        {[](FeedbackFacts& f) { f.pasteEnabled = false; }, 2, "Paste into apps: copy only"},
        {[](FeedbackFacts& f) { f.build = "?"; }, 0, "Tavra 0.1.4 (?)"},
        {[](FeedbackFacts&) {}, 1, "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64 \u00B7 ThinkPad X1"},
        // Without a model name the line ends with the kernel, not a dangling separator.
        {[](FeedbackFacts& f) { f.model.clear(); }, 1, "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"},
        {[](FeedbackFacts&) {}, 4, "Clips: 0 () \u00B7 collections 0"},
    };
    for (const Case& c : cases) {
        // Starts from new facts for each case, so that a change does not carry over into the next
        // one.
        FeedbackFacts changed = defaultFacts();
        c.change(changed);
        const QStringList lines = QString::fromStdString(changed.text()).split(QLatin1Char('\n'));
        // Keeps the index below in range. It also proves that an empty field, such as the model,
        // shortens its line and does not remove it.
        ASSERT_EQ(lines.size(), 7);
        EXPECT_EQ(lines[c.line].toStdString(), c.text);
    }
}

TEST(FeedbackDiagnostics, TheBuildIdNamesTheCommitOfTheCheckoutItWasBuiltFrom) {
    // Outside a git checkout (a source archive) no commit is known and none is claimed.
    const QString source = QString::fromUtf8(TAVRA_SOURCE_DIR);
    if (!QFile::exists(source + QStringLiteral("/.git"))) { // a folder, or a file in a worktree
        GTEST_SKIP() << "not built from a git checkout";
    }
    const std::string& id = BuildSettings::current().buildNumber;
    ASSERT_FALSE(id.empty()) << "a checkout's build names its commit";
    QProcess git;
    // `cat-file -e` prints nothing and exits with 0 only if the object exists, and `^{commit}`
    // makes git insist on a commit, so the id of a tree or a file does not pass. `-C` makes the
    // result independent of the folder the test is started in.
    git.start(QStringLiteral("git"), {QStringLiteral("-C"), source, QStringLiteral("cat-file"), QStringLiteral("-e"),
                                      QString::fromStdString(id + "^{commit}")});
    // Also false when git cannot be started, so the exit code is read only from a run that ended.
    ASSERT_TRUE(git.waitForFinished(10000));
    EXPECT_EQ(git.exitCode(), 0) << id << " is no commit of this checkout";
}

TEST(FeedbackDiagnostics, TheDistributionComesFromOsRelease) {
    struct Case {
        std::string_view text;
        std::optional<std::string> name;
    };
    // PRETTY_NAME wins if it has text; otherwise the name is NAME followed by VERSION_ID when
    // there is one, as in "Fedora 40". Single and double quotes are removed and escaped quotes
    // resolved. An ID alone is not taken as a name.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
        {"# comment\nNAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=\"A \\\"quoted\\\" name\"\n", "A \"quoted\" name"},
        {"PRETTY_NAME=\"\"\nNAME=Void\n", "Void"},
        {"ID=debian\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FeedbackDiagnostics::distributionFrom(c.text), c.name) << c.text;
    }
    // The real value depends on the machine that runs the test, so only its presence can be
    // checked.
    EXPECT_FALSE(FeedbackDiagnostics::systemVersion().empty());
}

TEST(FeedbackDiagnostics, TheModelIsTheProductNameOrNothing) {
    test::TempFolder folder;
    const auto file = folder / "product_name";
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before the next line reads it. The trailing blanks and the line break must not appear
    // in the model's name.
    std::ofstream(file) << "ThinkPad X1 Carbon Gen 9  \n";
    EXPECT_EQ(FeedbackDiagnostics::hardwareModel(file), "ThinkPad X1 Carbon Gen 9");
    // The length 6 is needed to keep the three zero bytes after "Box"; built from the literal
    // alone, the string would end at the first of them.
    std::ofstream(file, std::ios::trunc) << std::string("Box\0\0\0", 6);
    EXPECT_EQ(FeedbackDiagnostics::hardwareModel(file), "Box");
    // A computer without this file is a normal case and gives an empty name, with which the report
    // leaves the separator out.
    EXPECT_EQ(FeedbackDiagnostics::hardwareModel(folder / "missing"), "");
}

TEST(FeedbackMail, TheBodyIsTheMessageAndOptionallyTheDiagnostics) {
    // Without diagnostics the message passes through unchanged, including its spaces and line
    // breaks; nothing is trimmed.
    EXPECT_EQ(FeedbackMail::body("\n  Hello  \n", std::nullopt), "\n  Hello  \n");
    EXPECT_EQ(FeedbackMail::body("Hello", std::string("Tavra 0.1.4 (?)")),
              "Hello\n\n\u2014 Diagnostics (no clipboard content) \u2014\nTavra 0.1.4 (?)");
}

TEST(FeedbackMail, XdgEmailGetsAnArgumentListAndTheLinkCarriesSubjectAndBody) {
    // Holds characters with a meaning in a link (& = + ? #), in a shell ($ ; and parentheses), a
    // line break and a letter outside ASCII. It must arrive unchanged by both routes.
    const QString body = QStringLiteral("a&b=c+d ? #1\n\u00E9; $(rm -rf ~)");
    // The body is one entry of the list and the list is compared entry by entry, so no quoting may
    // be added to it. The address comes last.
    EXPECT_EQ(FeedbackMail::xdgEmailArguments(QStringLiteral("help@example.com"), body, std::nullopt),
              (QStringList{"--utf8", "--subject", "Tavra feedback", "--body", body, "help@example.com"}));
    // An attachment adds two entries before the address, and a path with a space in it stays one
    // entry.
    EXPECT_EQ(FeedbackMail::xdgEmailArguments(QStringLiteral("help@example.com"), body, QStringLiteral("/tmp/a b.png")),
              (QStringList{"--utf8", "--subject", "Tavra feedback", "--body", body, "--attach", "/tmp/a b.png",
                           "help@example.com"}));

    const QUrl link = FeedbackMail::mailtoURL(QStringLiteral("help@example.com"), body);
    ASSERT_TRUE(link.isValid());
    EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(link.path(), QStringLiteral("help@example.com"));
    EXPECT_TRUE(isOpenableLink(link));
    const QUrlQuery query(link);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Tavra feedback"));
    // Works only if the body was percent-encoded: a bare & would end the value after "a", and a
    // bare # would cut off the rest of the link as its fragment.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    // A second guard for the same rule: an & left bare in the body would show up as a third item.
    EXPECT_EQ(query.queryItems().size(), 2);
}

// ---- Views over a controller on fakes ----

class OnboardingTest : public ::testing::Test {
protected:
    // Installs a fixed appearance so that the views do not follow the desktop of the machine. The
    // pointer refers to a member of this fixture, so TearDown takes it back before the member is
    // destroyed.
    void SetUp() override { Appearance::setCurrent(&appearance); }
    void TearDown() override { Appearance::setCurrent(nullptr); }

    std::filesystem::path data() const { return folder / "data"; }
    std::filesystem::path config() const { return folder / "config"; }
    // Starts a controller over the fakes and returns it once capture is ready, which is also when
    // the first-run window is due. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<AppController> running(std::vector<std::string> arguments = {"tavra"}) {
        auto controller =
            std::make_unique<AppController>(test::fakeDesktop(data(), config(), probe, std::move(arguments)));
        EXPECT_TRUE(controller->launch());
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->isCaptureReady(); }, 5000));
        return controller;
    }
    // Writes the settings file directly, with no controller involved. Call it before the
    // controller is made, so that the launch finds the values.
    void withSettings(const std::function<void(Preferences&)>& change) { test::writeSettings(config(), change); }

    FixedAppearance appearance;
    test::TempFolder folder;
    test::AppProbe probe;
};

// What the launch shows: recorded through the controller's onboarding hooks.
struct Shown {
    int onboarding = 0;
    std::vector<std::vector<std::string>> whatsNew;
    // The hooks keep a pointer to this object, so it must not be moved or destroyed while the
    // controller can still call them. The version names are copied into strings, because the span
    // is only lent for the call.
    void install(AppController& app) {
        app.onboarding.showOnboarding = [this] { ++onboarding; };
        app.onboarding.showWhatsNew = [this](std::span<const WhatsNew::Release> releases) {
            std::vector<std::string> listed;
            for (const auto& release : releases) {
                listed.emplace_back(release.version);
            }
            whatsNew.push_back(listed);
        };
    }
};

TEST_F(OnboardingTest, TheLaunchShowsTheFirstRunWindowOrWhatsNewAsTheSettingsSay) {
    struct Case {
        std::string name;
        bool completed;
        std::optional<std::string> seen;
        std::vector<std::string> arguments;
        int onboarding;
        std::vector<std::vector<std::string>> whatsNew;
        std::optional<std::string> seenAfter;
    };
    const std::string running = AppPaths::appVersion();
    const std::vector<std::string> all{"0.1.0"};
    // Each row gives the settings before the launch, the arguments, and what is shown and recorded
    // afterwards. A first start records no version, as that is left to Finish; an update shows the
    // notes and records the running version; a completed first run without a recorded version
    // shows nothing but records it. The developer arguments show nothing and leave the record
    // alone.
    const Case cases[] = {
        {"first start", false, std::nullopt, {"tavra"}, 1, {}, std::nullopt},
        {"first start as login item", false, std::nullopt, {"tavra", "--login-item"}, 1, {}, std::nullopt},
        {"update", true, "0.0.9", {"tavra"}, 0, {all}, running},
        {"update as login item", true, "0.0.9", {"tavra", "--login-item"}, 0, {all}, running},
        {"nothing newer", true, "0.1.10", {"tavra"}, 0, {}, running},
        {"same version", true, running, {"tavra"}, 0, {}, running},
        {"nothing recorded", true, std::nullopt, {"tavra"}, 0, {}, running},
        {"developer mode", true, "0.0.9", {"tavra", "--pulse-demo"}, 0, {}, "0.0.9"},
        {"developer mode, first start", false, std::nullopt, {"tavra", "--bench-open", "3"}, 0, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folders belong to the fixture and are shared by the rows, so the settings of the row
        // before must go first.
        std::filesystem::remove_all(config());
        withSettings([&](Preferences& p) {
            p.setOnboardingCompleted(c.completed);
            p.setLastSeenVersion(c.seen);
        });
        auto app = std::make_unique<AppController>(test::fakeDesktop(data(), config(), probe, c.arguments));
        Shown shown;
        // Must come before launch(), which already reports the new notes; hooks installed later
        // would miss them.
        shown.install(*app);
        ASSERT_TRUE(app->launch());
        // The first-run window comes once capture runs, What's New at once.
        EXPECT_EQ(shown.onboarding, 0);
        // Runs the event loop until capture is ready, the moment at which the first-run window is
        // asked for. The counter was still 0 directly after launch().
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->isCaptureReady(); }, 5000));
        EXPECT_EQ(shown.onboarding, c.onboarding);
        EXPECT_EQ(shown.whatsNew, c.whatsNew);
        EXPECT_EQ(app->preferences().lastSeenVersion(), c.seenAfter);
    }
}

TEST_F(OnboardingTest, TheTrayEntriesOpenTheWholeTableAndTheFeedbackForm) {
    auto app = running();
    Shown shown;
    // Installed after the launch, so only what the two entries below cause is recorded.
    shown.install(*app);
    int feedback = 0;
    app->onboarding.sendFeedback = [&] { ++feedback; };
    app->openWhatsNew();
    app->sendFeedback();
    EXPECT_EQ(shown.whatsNew, (std::vector<std::vector<std::string>>{{"0.1.0"}}));
    EXPECT_EQ(feedback, 1);
    // Replaces the hooks with empty ones. Both calls must notice that and return, since there is
    // nothing to call.
    app->onboarding = {};
    app->openWhatsNew(); // no window: nothing happens
    app->sendFeedback();
}

QStringList caps() {
    return {QStringLiteral("Super"), QStringLiteral("Shift"), QStringLiteral("V")};
}

TEST_F(OnboardingTest, PagesMoveWithTheirButtonsAndReturnPressesOnlyAnEnabledDefault) {
    // The view asks through the lambda each time it checks, so changing this variable is the same
    // as the desktop starting or ceasing to allow pasting.
    bool canPaste = false;
    // Stays without a value until Finish is pressed, so the test can tell "not called" from
    // "called with false".
    std::optional<bool> finished;
    OnboardingView view(caps(), [&](bool login) { finished = login; },
                        {[&] { return canPaste; }, [] { return PasteboardAccess::unrestricted; }});
    view.show();
    EXPECT_EQ(view.step(), OnboardingView::Step::welcome);
    EXPECT_TRUE(view.backButton()->isHidden());
    // The key goes to the view itself and not to a button, so the view has to find the page's
    // default button and press it.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.step(), OnboardingView::Step::permissions);
    EXPECT_FALSE(view.backButton()->isHidden());
    // Without paste, Continue is off and Return does nothing; Skip is offered.
    EXPECT_FALSE(view.continueButton()->isEnabled());
    EXPECT_FALSE(view.skipButton()->isHidden());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.step(), OnboardingView::Step::permissions);
    // Pasting becomes possible: the next check shows it, without a click.
    canPaste = true;
    // Nothing here calls refresh() or clicks, so the button can only come on through the view's
    // own repeated check. The page must not move on by itself when that happens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.continueButton()->isEnabled(); }, 3000));
    EXPECT_TRUE(view.skipButton()->isHidden());
    EXPECT_EQ(view.step(), OnboardingView::Step::permissions);
    canPaste = false;
    // Makes the check at once instead of waiting for the next repeated one, which also shows that
    // the page follows a loss of the ability to paste.
    view.refresh();
    EXPECT_FALSE(view.continueButton()->isEnabled());
    EXPECT_FALSE(view.skipButton()->isHidden());
    view.skipButton()->click();
    EXPECT_EQ(view.step(), OnboardingView::Step::ready);
    // The checkbox starts ticked and keeps its state across Back.
    ASSERT_TRUE(view.loginCheckbox()->isChecked());
    view.loginCheckbox()->setChecked(false);
    view.backButton()->click();
    EXPECT_EQ(view.step(), OnboardingView::Step::permissions);
    // 5 lies past the last page, so the view stops on the last one; -9 further down stops on the
    // first in the same way. The permissions page does not hold back this call, although Continue
    // is off there.
    view.go(5);
    EXPECT_EQ(view.step(), OnboardingView::Step::ready);
    EXPECT_FALSE(view.loginCheckbox()->isChecked());
    QTest::keyClick(&view, Qt::Key_Return);
    // True only if the callback ran and was given false: an optional without a value is not equal
    // to false.
    EXPECT_EQ(finished, false);
    view.go(-9);
    EXPECT_EQ(view.step(), OnboardingView::Step::welcome);
}

TEST_F(OnboardingTest, KeyCapsAreTheShortcutsWordsOneCapEach) {
    KeyCapRow row(caps());
    EXPECT_EQ(row.keys(), caps());
    // Three caps and the two gaps between them are the minimum. It is not an exact width, because
    // a word such as "Super" may need more than a square cap.
    EXPECT_GE(row.sizeHint().width(), 3 * KeyCapRow::capSide + 2 * KeyCapRow::spacing);
    // An empty row must take no room at all; counting one gap less than the caps would otherwise
    // give a negative width.
    EXPECT_EQ(KeyCapRow({}).sizeHint(), QSize(0, 0));
}

// Stands in for the desktop's login item. It reports `enabled` and notes each request in `set`,
// but a request does not change `enabled`, so a test sees exactly what was asked for. The lambdas
// point to this object, which must outlive the windows that use them.
struct LoginCalls {
    bool enabled = false;
    std::vector<bool> set;
    OnboardingController::LoginItem item() {
        return {[this] { return enabled; }, [this](bool on) { set.push_back(on); }};
    }
};

TEST_F(OnboardingTest, FinishAppliesTheLoginChoiceOnlyWhenItDiffersAndRecordsTheFirstRun) {
    struct Case {
        bool registered;
        bool ticked;
        std::vector<bool> calls;
    };
    // The four combinations of the present state and the tick. A request is expected only where
    // they differ, and it carries the ticked value.
    const Case cases[] = {{true, true, {}}, {false, true, {true}}, {true, false, {false}}, {false, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.registered << c.ticked);
        std::filesystem::remove_all(config());
        auto app = running();
        LoginCalls login;
        login.enabled = c.registered;
        // Made after the controller whose host it uses, and therefore destroyed before it.
        OnboardingWindows windows(app->onboardingHost(), login.item());
        windows.showOnboarding();
        // Fetched before Finish is pressed, because afterwards the windows object no longer hands
        // it out.
        OnboardingController* controller = windows.onboarding();
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(controller->window()->isVisible());
        EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Welcome to Tavra"));
        // Goes straight to the last page, since pasting need not be possible for this test.
        controller->view()->go(2);
        controller->view()->loginCheckbox()->setChecked(c.ticked);
        // A QPointer turns null when its widget is deleted, so it can be tested later, where a
        // plain pointer would dangle.
        const QPointer<QWidget> window = controller->window();
        controller->view()->finishButton()->click();
        EXPECT_EQ(login.set, c.calls);
        EXPECT_TRUE(app->preferences().onboardingCompleted());
        EXPECT_EQ(app->preferences().lastSeenVersion(), AppPaths::appVersion());
        // The windows object lets go of the controller at once, while the deletion itself waits:
        // the click handler that caused it is still running inside the controller's own button.
        EXPECT_EQ(windows.onboarding(), nullptr);
        // The controller (and its window) goes once Finish has returned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
    }
}

TEST_F(OnboardingTest, ClosingTheFirstRunWindowRecordsNothing) {
    auto app = running();
    LoginCalls login;
    OnboardingWindows windows(app->onboardingHost(), login.item());
    windows.showOnboarding();
    QWidget* window = windows.onboarding()->window();
    window->close();
    // Gives work that was put off by the closing a chance to run, so that the checks below would
    // notice a late recording or deletion.
    QTest::qWait(50);
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(windows.onboarding(), nullptr);
    EXPECT_FALSE(app->preferences().onboardingCompleted());
    // With neither value recorded, the next launch counts as a first start again and shows the
    // window once more.
    EXPECT_EQ(app->preferences().lastSeenVersion(), std::nullopt);
    EXPECT_TRUE(login.set.empty());
}

TEST_F(OnboardingTest, WhatsNewListsWhatItIsGivenAndContinueHidesTheOneWindow) {
    auto app = running();
    OnboardingWindows windows(app->onboardingHost());
    // Collects the text of the labels inside the view, at whatever depth. It is called again after
    // each new list, because the labels change with the releases.
    const auto labelTexts = [](const WhatsNewWindow& shown) {
        std::vector<QString> texts;
        for (const QLabel* label : shown.view()->findChildren<QLabel*>()) {
            texts.push_back(label->text());
        }
        return texts;
    };
    // The launch check's list after an update: the running version's notes alone.
    const auto newer = WhatsNew::releases("0.0.9");
    // releases() gives no value when nothing is newer, so this must hold before the list is
    // dereferenced.
    ASSERT_TRUE(newer);
    windows.showWhatsNew(*newer);
    WhatsNewWindow* window = windows.whatsNew();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("What’s New in Tavra"));
    EXPECT_EQ(window->view()->releases().size(), 1u);
    // One release: the version is only in the header, and it is the running version.
    std::vector<QString> texts = labelTexts(*window);
    EXPECT_NE(std::ranges::find(texts, QStringLiteral("Tavra ") + QString::fromStdString(AppPaths::appVersion())),
              texts.end());
    for (const QString& text : texts) {
        // The dot between spaces joins version and date in a release's own line, which a single
        // release must not have, because the header already names it.
        EXPECT_FALSE(text.contains(QStringLiteral(" \u00B7 "))) << text.toStdString();
    }

    // Two releases: each has its version line, the header names the newest.
    constexpr std::array<WhatsNew::Highlight, 1> notes{{{"eye", "Seen", "Detail"}}};
    const std::vector<WhatsNew::Release> two{{"0.2.0", "March 2027", notes}, {"0.1.0", "December 2026", notes}};
    windows.showWhatsNew(two);
    // A second call fills the same window again instead of opening another, so the pointer taken
    // above stays valid to the end of the test.
    EXPECT_EQ(windows.whatsNew(), window);
    EXPECT_EQ(window->view()->releases().size(), 2u);
    texts = labelTexts(*window);
    EXPECT_NE(std::ranges::find(texts, QStringLiteral("Tavra 0.2.0")), texts.end());
    EXPECT_NE(std::ranges::find(texts, QStringLiteral("0.1.0 \u00B7 December 2026")), texts.end());

    // Goes through the controller's hook, which the windows object has connected, and so replaces
    // the two made-up releases with the full table.
    app->openWhatsNew();
    EXPECT_EQ(window->view()->releases().size(), WhatsNew::allReleases().size());
    QTest::keyClick(window->view(), Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(OnboardingTest, SendIsOnOnlyForAMessageWithMoreThanWhiteSpaceAndSendsItAsTyped) {
    std::vector<std::tuple<QString, std::optional<QString>, bool>> sent;
    // What the file chooser will answer. It is read at each click on Attach, so resetting it later
    // plays a user who cancels.
    std::optional<QString> chooserAnswer = QStringLiteral("/home/u/Desktop/Shot 1.png");
    int cancelled = 0;
    FeedbackView form(
        QStringLiteral("Tavra 0.1.0 (?)"),
        [&](const QString& message, const std::optional<QString>& attachment, bool include) {
            sent.emplace_back(message, attachment, include);
        },
        [&] { ++cancelled; }, [&](QWidget*) { return chooserAnswer; });
    form.show();
    EXPECT_FALSE(form.sendButton()->isEnabled());
    // White space alone, with spaces, a tab and line breaks, does not count as a message.
    form.editor()->setPlainText(QStringLiteral(" \t\n \n"));
    EXPECT_FALSE(form.sendButton()->isEnabled());
    form.editor()->setPlainText(QStringLiteral("\n\nThe panel flickers.\n\n"));
    EXPECT_TRUE(form.sendButton()->isEnabled());

    // Attach, keep it when the chooser is cancelled, remove it.
    EXPECT_EQ(form.attachButton()->text(), QStringLiteral("Attach Screenshot…"));
    EXPECT_TRUE(form.removeButton()->isHidden());
    form.attachButton()->click();
    // The button shows only the file's name, while attachment() and the sent message carry the
    // full path.
    EXPECT_EQ(form.attachButton()->text(), QStringLiteral("Shot 1.png"));
    EXPECT_FALSE(form.removeButton()->isHidden());
    chooserAnswer.reset();
    form.attachButton()->click();
    // A cancelled chooser must not clear the earlier choice; only the remove button does that.
    EXPECT_EQ(form.attachment(), QStringLiteral("/home/u/Desktop/Shot 1.png"));

    // The toggle leaves what is shown under the disclosure as it is.
    form.disclosure()->setChecked(true);
    EXPECT_FALSE(form.diagnosticsLabel()->isHidden());
    // The toggle decides what is sent and not what is shown, so the label keeps its text while the
    // flag passed on becomes false.
    form.includeToggle()->setChecked(false);
    EXPECT_EQ(form.diagnosticsLabel()->text(), QStringLiteral("Tavra 0.1.0 (?)"));

    form.sendButton()->click();
    ASSERT_EQ(sent.size(), 1u);
    // The blank lines around the text are still there: trimming is used only to decide whether
    // Send is on.
    EXPECT_EQ(std::get<0>(sent[0]), QStringLiteral("\n\nThe panel flickers.\n\n"));
    EXPECT_EQ(std::get<1>(sent[0]), QStringLiteral("/home/u/Desktop/Shot 1.png"));
    EXPECT_FALSE(std::get<2>(sent[0]));

    form.removeButton()->click();
    EXPECT_EQ(form.attachButton()->text(), QStringLiteral("Attach Screenshot…"));
    EXPECT_TRUE(form.removeButton()->isHidden());
    // The editor has the focus while someone is typing, so Escape has to reach the form's cancel
    // action from there.
    QTest::keyClick(form.editor(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
}

// A fake xdg-email on PATH that leaves its arguments in a file and ends with `status`.
class FakeXdgEmail {
public:
    explicit FakeXdgEmail(int status) : oldPath_(qgetenv("PATH")) {
        const auto script = folder_ / "xdg-email";
        // Writes a zero byte after each argument. The message body contains line breaks, so a line
        // for each argument could not be taken apart again; an argument itself can never contain a
        // zero byte.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                              << arguments().string() << "'\nexit " << status << "\n";
        // The script has to be executable, or it would not be found as a program.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // Put in front of the old value, so this script is found before an installed one, while
        // the other programs are still found.
        qputenv("PATH", QByteArray::fromStdString(folder_.path().string()) + ":" + oldPath_);
    }
    ~FakeXdgEmail() { qputenv("PATH", oldPath_); }
    std::filesystem::path arguments() const { return folder_ / "arguments"; }
    // The arguments of the last run, or an empty list if the script has not run and left no file.
    QStringList received() const {
        QFile file(QString::fromStdString(arguments().string()));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList list = QString::fromUtf8(file.readAll()).split(QChar(0));
        // The zero byte also follows the last argument, so splitting "a\0b\0" gives "a", "b" and
        // an empty text, which is removed here.
        list.removeLast();
        return list;
    }

private:
    test::TempFolder folder_;
    QByteArray oldPath_;
};

// The link opener as the desktop's is: it starts its helper and says yes, whatever follows.
class AcceptingLinkOpener final : public LinkOpener {
public:
    // Installs itself for as long as it lives. A request to open a link is then written down
    // instead of starting a program on the desktop.
    AcceptingLinkOpener() { LinkOpener::setCurrent(this); }
    ~AcceptingLinkOpener() override { LinkOpener::setCurrent(nullptr); }
    std::vector<QUrl> tried;

protected:
    bool openChecked(const QUrl& url) override {
        tried.push_back(url);
        return true;
    }
};

// xdg-email that finds no mail program ("no method available for opening 'mailto:'", status 3)
// or whose mail program fails (4): the message was not sent. The form stays with its text, says
// why, and copies the message with its diagnostics.
TEST_F(OnboardingTest, AMessageNoMailProgramTookStaysInTheFormAndCanBeCopied) {
    // Both states must end the same way for the user, so the whole sequence is run for each of
    // them with a new controller and a new form.
    for (const int status : {3, 4}) {
        SCOPED_TRACE(status);
        auto app = running();
        OnboardingWindows windows(app->onboardingHost());
        FakeXdgEmail xdgEmail(status);
        AcceptingLinkOpener opener;
        app->sendFeedback();
        FeedbackWindow* window = windows.feedback();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Send Feedback"));
        EXPECT_TRUE(window->view()->copyButton()->isHidden());
        window->view()->editor()->setPlainText(QStringLiteral("Keep this text"));
        window->view()->sendButton()->click();
        // The exit status is known only after the script has ended, so the error appears some time
        // after the click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->view()->errorLabel()->isHidden(); }, 10000))
            << "the form closed as if the message had gone";
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->view()->errorLabel()->text().startsWith(QStringLiteral("Your message was not sent")));
        EXPECT_TRUE(window->view()->errorLabel()->text().contains(
            QString::fromStdString(BuildSettings::current().supportEmail)));
        EXPECT_EQ(window->view()->message(), QStringLiteral("Keep this text"));
        EXPECT_TRUE(window->view()->sendButton()->isEnabled());
        // Proves that the script really ran, so the error comes from its status and not from a
        // program that was not found.
        EXPECT_FALSE(xdgEmail.received().isEmpty());
        EXPECT_TRUE(opener.tried.empty()) << "the opener runs the same mail handler and cannot tell it failed";

        QPushButton* copy = window->view()->copyButton();
        ASSERT_FALSE(copy->isHidden());
        // Emptied first, so that text left from an earlier copy cannot pass for the result of this
        // one.
        QGuiApplication::clipboard()->clear();
        copy->click();
        const QString copied = QGuiApplication::clipboard()->text();
        // Copying follows the same toggle as sending. It is on at first, so the diagnostics are
        // added; with it off, the message alone is copied.
        EXPECT_TRUE(copied.startsWith(QStringLiteral("Keep this text\n\n\u2014 Diagnostics"))) << copied.toStdString();
        EXPECT_TRUE(copied.contains(QStringLiteral("AI provider: "))) << copied.toStdString();
        window->view()->includeToggle()->setChecked(false);
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Keep this text"));

        // Opening again puts in a fresh form.
        app->sendFeedback();
        EXPECT_EQ(windows.feedback(), window);
        // The window stays the same and only its form is replaced, possibly a little later, so the
        // view is fetched anew in each round instead of being kept in a variable.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->view()->message().isEmpty(); }, 2000));
        EXPECT_TRUE(window->view()->errorLabel()->isHidden());
        EXPECT_TRUE(window->view()->copyButton()->isHidden());
        window->close();
    }
}

TEST_F(OnboardingTest, WithoutXdgEmailTheMailtoLinkGoesThroughTheOpener) {
    auto app = running();
    OnboardingWindows windows(app->onboardingHost());
    const QByteArray oldPath = qgetenv("PATH");
    test::TempFolder empty;
    // PATH now holds nothing but an empty folder, so xdg-email cannot be found and the form has to
    // take the other route.
    qputenv("PATH", QByteArray::fromStdString(empty.path().string()));
    // Accepts the link and keeps it. Unlike a failed xdg-email, an accepted link counts as handed
    // over, so the form closes.
    struct Recording final : LinkOpener {
        Recording() { LinkOpener::setCurrent(this); }
        ~Recording() override { LinkOpener::setCurrent(nullptr); }
        std::vector<QUrl> opened;
        bool openChecked(const QUrl& url) override {
            opened.push_back(url);
            return true;
        }
    } opener;
    app->sendFeedback();
    FeedbackWindow* window = windows.feedback();
    window->view()->editor()->setPlainText(QStringLiteral("Hi & bye"));
    window->view()->sendButton()->click();
    // The result is kept and asserted only after PATH is back: an ASSERT that failed here would
    // return at once and leave the later tests without their programs.
    const bool closed = QTest::qWaitFor([&] { return !window->isVisible(); }, 10000);
    qputenv("PATH", oldPath);
    ASSERT_TRUE(closed);
    ASSERT_EQ(opener.opened.size(), 1u);
    const QUrlQuery query(opener.opened[0]);
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    // The link carries the same body as the other route, with the diagnostics after a blank line,
    // because the toggle was left on.
    EXPECT_TRUE(body.startsWith(QStringLiteral("Hi & bye\n\n\u2014 Diagnostics"))) << body.toStdString();
    EXPECT_EQ(opener.opened[0].path(), QString::fromStdString(BuildSettings::current().supportEmail));
}

} // namespace
} // namespace orvel
