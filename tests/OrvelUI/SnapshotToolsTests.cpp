// What `tavra --snapshot` reads from its arguments, the names of its images, and the tray menu
// written out as text.
#include "OrvelUI/App/StatusMenu.h"
#include "OrvelUI/DevTools/SnapshotOptions.h"
#include "OrvelUI/DevTools/StatusMenuListing.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Each parsing case goes through one helper that puts a program name in front of the arguments, so
// a case lists only what a user would type after it. An empty result means no snapshot was asked
// for, and the file name cases start from the same parsed options. The menu cases fill a real
// QMenu through StatusMenu from headers held in memory and stub actions, then compare the listing
// line by line, so order, spacing and separators all count.
std::optional<SnapshotOptions> parsed(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "tavra");
    return SnapshotOptions::parse(arguments);
}

TEST(SnapshotOptions, OutputQueryAppearanceAndScope) {
    EXPECT_FALSE(parsed({}));
    // Nothing after --snapshot: the application simply runs.
    EXPECT_FALSE(parsed({"--query", "x", "--snapshot"}));
    // Flags are matched with their case, so this one is not seen and there is no output to parse.
    EXPECT_FALSE(parsed({"--Snapshot", "a.png"}));

    const auto plain = parsed({"--snapshot", "out/p.png"});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->output, std::filesystem::path("out/p.png"));
    EXPECT_FALSE(plain->query);
    EXPECT_FALSE(plain->scheme);
    EXPECT_FALSE(plain->scope);

    // The first occurrence counts, and its value is whatever follows, a flag too.
    const auto first = parsed({"--snapshot", "a.png", "--snapshot", "b.png", "--query", "--menu"});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->output, std::filesystem::path("a.png"));
    EXPECT_EQ(first->query, "--menu");
    // The same argument serves twice, as the value of --query and as a flag of its own. Flags
    // match as whole arguments, so the prefix --men is not found.
    EXPECT_TRUE(first->has("--menu"));
    EXPECT_FALSE(first->has("--men"));

    // --query as the last argument gives no query.
    EXPECT_FALSE(parsed({"--snapshot", "a.png", "--query"})->query);

    // Dark wins in either order.
    EXPECT_EQ(parsed({"--snapshot", "a.png", "--light"})->scheme, ColorScheme::light);
    EXPECT_EQ(parsed({"--snapshot", "a.png", "--dark"})->scheme, ColorScheme::dark);
    EXPECT_EQ(parsed({"--dark", "--snapshot", "a.png", "--light"})->scheme, ColorScheme::dark);
    EXPECT_EQ(parsed({"--snapshot", "a.png", "--light", "--dark"})->scheme, ColorScheme::dark);

    EXPECT_EQ(parsed({"--snapshot", "a.png", "--scope", "image"})->scope, ClipKind::image);
    EXPECT_EQ(parsed({"--snapshot", "a.png", "--scope", "screenshot"})->scope, ClipKind::screenshot);
    // An unknown name, a capitalised one and a missing value each leave the scope empty, while the
    // rest of the options still come back.
    EXPECT_FALSE(parsed({"--snapshot", "a.png", "--scope", "nonsense"})->scope);
    EXPECT_FALSE(parsed({"--snapshot", "a.png", "--scope", "Image"})->scope);
    EXPECT_FALSE(parsed({"--snapshot", "a.png", "--scope"})->scope);
}

TEST(SnapshotOptions, ImagesAreNamedAfterTheOutputWithoutItsLastExtension) {
    struct Case {
        std::string output;
        std::string name;
        std::string file;
    };
    // Only the last extension goes, so out/a.b.png with "scope" gives out/a.b.scope.png. The
    // result ends in .png even for p.jpeg or for an output without an extension, and a name that
    // brings its own .png, such as notch.png, does not get a second one.
    const Case cases[] = {
        {"shots/panel.png", "search", "shots/panel.search.png"},
        {"shots/panel.png", "notch.png", "shots/panel.notch.png"},
        {"out/p", "scope", "out/p.scope.png"},
        {"out/a.b.png", "scope", "out/a.b.scope.png"},
        {"p.jpeg", "callout", "p.callout.png"},
        {"/tmp/x/panel.png", "onboarding-permissions-needed", "/tmp/x/panel.onboarding-permissions-needed.png"},
    };
    for (const Case& c : cases) {
        const auto options = parsed({"--snapshot", c.output});
        ASSERT_TRUE(options);
        EXPECT_EQ(options->fileFor(c.name), std::filesystem::path(c.file)) << c.output << " " << c.name;
    }
}

ClipHeader recentClip(std::int64_t id, std::string title, double usedAt) {
    ClipHeader header;
    header.id = id;
    header.title = std::move(title);
    header.lastUsedAt = Date{usedAt};
    header.createdAt = Date{usedAt};
    return header;
}

TEST(StatusMenuListing, TheTrayMenuAsLinesOfText) {
    // Qt reads a single ampersand in menu text as the mark of a shortcut letter, so this title
    // checks that the listing gives it back as one plain ampersand.
    std::vector<ClipHeader> headers = {recentClip(7, "Salt & pepper", 200), recentClip(8, "older", 100)};
    StatusMenu::Sources sources;
    // Hands out a reference to the local vector, which therefore has to outlive status.
    sources.headers = [&headers]() -> const std::vector<ClipHeader>& { return headers; };
    sources.isPaused = [] { return false; };
    sources.now = [] { return Date{300}; };
    StatusMenu::Actions actions;
    actions.activateRecent = [](std::int64_t, bool) {};
    actions.openPanel = [] {};
    actions.pause = [](int) {};
    actions.confirmClearHistory = [] {};
    actions.toggleStack = [] {};
    sources.pasteStack = [] { return std::optional<StatusMenu::PasteStack>(StatusMenu::PasteStack{}); };
    StatusMenu status(std::move(sources), std::move(actions));
    QMenu menu;
    status.populate(menu);

    // Only clip 7 has a subtitle here; the listing asks by entry.
    const auto subtitle = [](const QAction& action) -> std::optional<std::string> {
        // A recent clip's entry carries the clip's id as its data. Data that is not a number
        // converts to 0, so other entries get no subtitle.
        if (action.data().toLongLong() == 7) {
            return "Notes \u00B7 2 min";
        }
        return std::nullopt;
    };
    // Title, bracketed subtitle and key are joined by three spaces, and a part that is absent
    // leaves no gap. A separator becomes a lone dash.
    const std::vector<std::string> expected = {
        "Recent",
        "Salt & pepper   [Notes \u00B7 2 min]   Ctrl+1",
        "older   Ctrl+2",
        "View All Items\u2026",
        "\u2014",
        "Pause Capturing",
        "Start Paste Stack   Ctrl+C",
        "Clear History\u2026",
        "\u2014",
        "Quit Tavra   Ctrl+Q",
    };
    EXPECT_EQ(statusMenuListing(menu, subtitle), expected);

    // No subtitle source: titles and keys alone.
    const std::vector<std::string> bare = statusMenuListing(menu);
    ASSERT_GE(bare.size(), 2u);
    EXPECT_EQ(bare[1], "Salt & pepper   Ctrl+1");
}

TEST(StatusMenuListing, AnEmptyMenuPrintsNothing) {
    QMenu menu;
    EXPECT_TRUE(statusMenuListing(menu).empty());
}

} // namespace
} // namespace orvel
