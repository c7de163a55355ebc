// `tavra --snapshot` as a user runs it under Xvfb: a demo-seeded scratch history, the panel's
// images in light and in dark, the tray menu on standard output, and the ordinary end.
#include "OrvelUI/Notch/NotchSnapshots.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SnippetEditor.h"
#include "OrvelUI/Shared/CalloutCard.h"
#include "OrvelUI/Stack/StackHUDView.h"
#include "TavraProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

namespace orvel {
namespace {

using namespace test;

// The first-run pages: each page, then the permissions page without and with pasting.
const std::vector<std::string> firstRunImages = {"panel.onboarding-0.png", "panel.onboarding-1.png",
                                                 "panel.onboarding-2.png", "panel.onboarding-permissions-needed.png",
                                                 "panel.onboarding-permissions-granted.png"};

// The panel images the scenes on hand write, by name (the first one has none).
const std::vector<std::string> panelImages = {"", "scope", "search", "actions", "cheatsheet", "ai-running",
                                              "ai-result"};

// The empty name stands for the output file itself, "panel.png"; "search" gives
// "panel.search.png". It fits only runs whose output is called panel.png.
std::string fileName(const std::string& name) {
    return name.empty() ? "panel.png" : "panel." + name + ".png";
}

// Gives a null image when the file is missing, is no PNG or cannot be decoded, so callers ask
// isNull before relying on the pixels.
QImage readPNG(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    // Has to come before format() is asked, or the extension would take part in the answer. It
    // also lets a file without any extension be read.
    reader.setDecideFormatFromContent(true);
    // Its content must be a PNG, whatever the name says.
    if (reader.format() != "png") {
        return {};
    }
    return reader.read();
}

// Averages lightness from 0 (black) to 1 (white) over every fourth pixel in both directions,
// leaving out pixels with an alpha of 200 or less so that transparent margins do not count. An 8
// by 4 image is sampled at x 0 and 4 of row 0; one black and one white pixel there give 0.5. With
// nothing to count, as in a null image, the result is 0, the same as for black; isNull tells the
// two apart.
double meanLightness(const QImage& image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() > 200) {
                sum += colour.lightnessF();
                ++count;
            }
        }
    }
    return count == 0 ? 0 : sum / count;
}

// Splits at newlines and drops them: "a\nb\n" gives two entries, since the last newline adds no
// empty one. Blank lines in between stay as empty entries, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Lists one level only, and a subfolder would appear by its name too. The set makes comparisons
// independent of the order in which the directory is read; a folder that does not exist throws.
std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Each test gets a fresh home with its own seeded history. Seeding and snapshots are separate
// processes that share data only through that folder, so both have to be started with the
// environment built here.
class SnapshotX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no snapshot is taken of a
        // history that was not seeded.
        const TavraRun seeded = runTavra({QStringLiteral("--seed-demo")}, environment());
        ASSERT_EQ(seeded.status, 0) << seeded.out << seeded.err;
    }
    // Builds a new copy on each call, always with the same data folder and with the display passed
    // on; a test may add variables to its copy without touching later runs.
    QProcessEnvironment environment() const { return home.environment((home.root() / "data").string(), true); }

    // The output path must directly follow --snapshot as its value; the scene options come after
    // it.
    TavraRun snapshot(const std::filesystem::path& output, const QStringList& more) {
        QStringList arguments{QStringLiteral("--snapshot"), QString::fromStdString(output.string())};
        arguments += more;
        return runTavra(arguments, environment());
    }

    // Owns the temporary folder that holds the history and the images, so the pictures must be
    // read while the fixture lives.
    TavraHome home;
};

TEST_F(SnapshotX11Test, WritesEveryBuiltSceneInLightAndDarkPrintsTheMenuAndQuits) {
    // Two of these entries are values, not scenes: "invoice" belongs to --query and "code" to
    // --scope, so the order within each pair matters.
    const QStringList scenes = {QStringLiteral("--query"), QStringLiteral("invoice"), QStringLiteral("--scope"),
                                QStringLiteral("code"), QStringLiteral("--menu"), QStringLiteral("--onboarding"),
                                QStringLiteral("--actions"), QStringLiteral("--cheatsheet"),
                                QStringLiteral("--ai-result"), QStringLiteral("--preview"),
                                QStringLiteral("--stack-hud"), QStringLiteral("--clear-history"),
                                QStringLiteral("--qr-code"), QStringLiteral("--ai-settings"),
                                QStringLiteral("--snippet-editor")};
    // Keeps both folders beyond the loop, as the comparisons further down need the light and the
    // dark images side by side.
    std::map<std::string, std::filesystem::path> folders;
    for (const std::string appearance : {"light", "dark"}) {
        const auto folder = home.root() / appearance;
        // The folder has to exist before the run: a snapshot into a missing one writes nothing, as
        // the test after this one shows.
        std::filesystem::create_directories(folder);
        const TavraRun run = snapshot(folder / "panel.png", scenes + QStringList{QString::fromStdString("--" + appearance)});
        ASSERT_EQ(run.status, 0) << appearance << "\n" << run.err;
        folders[appearance] = folder;

        // The tray menu: the five recent demo clips with their keys and subtitles, then Quit.
        const std::vector<std::string> menu = lines(run.out);
        // Must stop the test when it fails, because front() and back() of an empty vector are
        // undefined.
        ASSERT_FALSE(menu.empty()) << run.err;
        EXPECT_EQ(menu.front(), "Recent");
        EXPECT_EQ(menu.back(), "Quit Tavra   Ctrl+Q");
        // Compares whole entries, so only a line made of nothing but the dash matches, not a clip
        // whose text contains one.
        EXPECT_NE(std::ranges::find(menu, "\u2014"), menu.end());
        // Entry 0 is the "Recent" heading, so the key doubles as the index: entry 1 ends in "
        // Ctrl+1" and entry 5 in "   Ctrl+5". The size check inside comes before the index is
        // used.
        for (int key = 1; key <= 5; ++key) {
            ASSERT_GT(menu.size(), static_cast<std::size_t>(key));
            const std::string& line = menu[static_cast<std::size_t>(key)];
            EXPECT_TRUE(line.ends_with("   Ctrl+" + std::to_string(key))) << line;
            EXPECT_NE(line.find("   ["), std::string::npos) << line;
        }

        // Exactly the images of the scenes, nothing else.
        std::set<std::string> expected{"panel.callout.png",      "panel.preview.png",  "panel.stack.png",
                                       "panel.menu.png",         "panel.clear-history.png", "panel.whatsnew.png",
                                       "panel.feedback.png",     "panel.feedback-not-sent.png", "panel.qr-code.png",
                                       "panel.settings-ai-local.png", "panel.settings-ai-openai.png",
                                       "panel.settings-ai-entry.png", "panel.settings-ai-refused.png",
                                       "panel.snippet-editor.png"};
        for (const std::string& page : firstRunImages) {
            expected.insert(page);
        }
        for (const std::string& name : panelImages) {
            expected.insert(fileName(name));
        }
        // Equality of the sets catches a missing image as well as a surplus one. The 14 names
        // above, 5 first-run pages and 7 panel images make 26 files; a scene that writes a new
        // image has to be added to one of these lists.
        EXPECT_EQ(filesIn(folder), expected) << run.err;
    }

    // The plain panel without query, scope or overlay, against which the later comparisons are
    // made.
    const QImage lightPanel = readPNG(folders["light"] / "panel.png");
    for (const std::string& name : panelImages) {
        // Names the image in every failure of this round; for the plain panel the name is empty.
        SCOPED_TRACE(name);
        const QImage light = readPNG(folders["light"] / fileName(name));
        const QImage dark = readPNG(folders["dark"] / fileName(name));
        ASSERT_FALSE(light.isNull());
        ASSERT_FALSE(dark.isNull());
        // Xvfb's screen has a device pixel ratio of 1.
        EXPECT_EQ(light.size(), QSize(OrvelPanel::width, OrvelPanel::height));
        EXPECT_EQ(dark.size(), light.size());
        // The margin of 0.3 is on the 0 to 1 scale: a dark mean of 0.15 needs a light one above
        // 0.45. A mere difference between the images would not show that the light one is the
        // lighter.
        EXPECT_GT(meanLightness(light), meanLightness(dark) + 0.3);
    }
    // The query and the scope change what the panel lists.
    EXPECT_NE(readPNG(folders["light"] / "panel.search.png"), lightPanel);
    EXPECT_NE(readPNG(folders["light"] / "panel.scope.png"), lightPanel);
    // Both could differ from the plain panel and still be the same picture; this shows that the
    // query and the scope each have an effect of their own.
    EXPECT_NE(readPNG(folders["light"] / "panel.search.png"), readPNG(folders["light"] / "panel.scope.png"));

    // The overlays cover the list, and the preview is its own window in either appearance.
    for (const char* overlay : {"panel.actions.png", "panel.cheatsheet.png", "panel.ai-result.png"}) {
        EXPECT_NE(readPNG(folders["light"] / overlay), lightPanel) << overlay;
    }
    // The tray menu, the clear-history card and the snippet editor follow the appearance too.
    for (const char* image : {"panel.menu.png", "panel.clear-history.png", "panel.snippet-editor.png"}) {
        const QImage light = readPNG(folders["light"] / image);
        ASSERT_FALSE(light.isNull()) << image;
        EXPECT_GT(meanLightness(light), meanLightness(readPNG(folders["dark"] / image)) + 0.3) << image;
    }
    // The editor's window at least as large as it opens.
    const QImage editor = readPNG(folders["light"] / "panel.snippet-editor.png");
    EXPECT_GE(editor.width(), SnippetEditorWindow::width);
    EXPECT_GE(editor.height(), SnippetEditorWindow::height);
    const QImage preview = readPNG(folders["light"] / "panel.preview.png");
    ASSERT_FALSE(preview.isNull());
    // A size other than the panel's shows that the preview window was captured and not the panel
    // again.
    EXPECT_NE(preview.size(), lightPanel.size());
    EXPECT_GT(meanLightness(preview), meanLightness(readPNG(folders["dark"] / "panel.preview.png")) + 0.3);

    // The Paste Stack card: its own width, a transparent corner, lighter in light.
    const QImage stack = readPNG(folders["light"] / "panel.stack.png");
    const QImage darkStack = readPNG(folders["dark"] / "panel.stack.png");
    ASSERT_FALSE(stack.isNull());
    // The margin counts twice, once on each side of the card. The width is fixed by these
    // constants, while the height is only required to agree between the two appearances.
    EXPECT_EQ(stack.width(), StackHUDView::cardWidth + 2 * StackHUDView::outerMargin);
    // The corner pixel lies in the outer margin, which must stay fully transparent and not be
    // filled with a window background.
    EXPECT_EQ(stack.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(darkStack.size(), stack.size());
    EXPECT_GT(meanLightness(stack), meanLightness(darkStack) + 0.3);
    // The first-run pages at the window's size, each its own picture; What's New and the form.
    for (const std::string& page : firstRunImages) {
        SCOPED_TRACE(page);
        const QImage light = readPNG(folders["light"] / page);
        const QImage dark = readPNG(folders["dark"] / page);
        EXPECT_EQ(light.size(), QSize(560, 480));
        EXPECT_EQ(dark.size(), light.size());
        EXPECT_GT(meanLightness(light), meanLightness(dark) + 0.3);
    }
    // Entries 3 and 4 are the permissions page in its needed and granted states; equal pictures
    // would mean that the state never reached the page. Reordering firstRunImages would change
    // what is compared here.
    EXPECT_NE(readPNG(folders["light"] / firstRunImages[3]), readPNG(folders["light"] / firstRunImages[4]));
    EXPECT_EQ(readPNG(folders["light"] / "panel.whatsnew.png").size(), QSize(460, 520));
    const QImage form = readPNG(folders["light"] / "panel.feedback.png");
    // Only the width is fixed; the height of the form is left open.
    EXPECT_EQ(form.width(), 480);
    EXPECT_GT(meanLightness(form), meanLightness(readPNG(folders["dark"] / "panel.feedback.png")) + 0.3);

    // The callout card at its own size, on a transparent margin.
    const QImage callout = readPNG(folders["light"] / "panel.callout.png");
    const QImage darkCallout = readPNG(folders["dark"] / "panel.callout.png");
    ASSERT_FALSE(callout.isNull());
    ASSERT_FALSE(darkCallout.isNull());
    // A lower bound, as the image holds the margin besides the column.
    EXPECT_GT(callout.width(), CalloutCard::columnWidth);
    EXPECT_GT(callout.height(), 100);
    EXPECT_EQ(callout.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(darkCallout.size(), callout.size());
    EXPECT_GT(meanLightness(callout), meanLightness(darkCallout) + 0.3);
}

TEST_F(SnapshotX11Test, AMissingFolderWritesNothingButTheMenuIsPrintedAndTheRunEnds) {
    // Deliberately not created: the run must neither make the folder nor fail over it, and the
    // menu still comes because it goes to standard output and not to a file.
    const auto output = home.root() / "nowhere" / "panel.png";
    const TavraRun run = snapshot(output, {QStringLiteral("--menu"), QStringLiteral("--query"),
                                           QStringLiteral("note"), QStringLiteral("--onboarding")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(output.parent_path()));
    const std::vector<std::string> menu = lines(run.out);
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.back(), "Quit Tavra   Ctrl+Q");
}

// Counts nearly pure, nearly opaque red and looks at every pixel. (255, 0, 0) counts, while a
// blend with white such as (255, 128, 128) does not, so softened icon edges are left out.
int redPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.red() > 240 && colour.green() < 20 && colour.blue() < 20 && colour.alpha() > 240 ? 1 : 0;
        }
    }
    return count;
}

TEST_F(SnapshotX11Test, AnIconImageStandsInForTheApplicationsIconOnTheWelcomeCard) {
    const auto icon = home.root() / "icon.png";
    // A plain red square makes the icon easy to find again in the finished card.
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(icon.string()), "PNG"));
    std::filesystem::create_directories(home.root() / "icon");

    // Both rounds write to the same file, the one with red first. A second run that left the old
    // picture in place would therefore be caught by the count of 0.
    for (const bool loads : {true, false}) {
        QProcessEnvironment env = environment();
        // The second value names a file that is never created; such a run must still end with
        // status 0 and write the card.
        env.insert(QStringLiteral("ORVEL_SNAPSHOT_ICON"),
                   QString::fromStdString(loads ? icon.string() : (home.root() / "missing.png").string()));
        QStringList arguments{QStringLiteral("--snapshot"),
                              QString::fromStdString((home.root() / "icon" / "panel.png").string()),
                              QStringLiteral("--onboarding")};
        const TavraRun run = runTavra(arguments, env);
        ASSERT_EQ(run.status, 0) << run.err;
        const QImage callout = readPNG(home.root() / "icon" / "panel.callout.png");
        ASSERT_FALSE(callout.isNull());
        if (loads) {
            // The source has 64 * 64 = 4096 red pixels, but the card may draw it smaller: anything
            // above the area of a 20 by 20 square is enough.
            EXPECT_GT(redPixels(callout), 400);
        } else {
            // Shows that the card has no such red of its own, so the red in the other round can
            // only come from the icon.
            EXPECT_EQ(redPixels(callout), 0);
        }
    }
}

// How many colours the image holds, counted up to `enough`: a window that drew nothing is one fill.
int colours(const QImage& image, int enough = 16) {
    // Looks at every second pixel in both directions. Both loops test the size, because ending the
    // inner one alone would go on with the next row; the result thus never exceeds `enough`, and a
    // check for at least 16 with the default limit means that the limit was reached.
    std::set<QRgb> seen;
    for (int y = 0; y < image.height() && static_cast<int>(seen.size()) < enough; y += 2) {
        for (int x = 0; x < image.width() && static_cast<int>(seen.size()) < enough; x += 2) {
            seen.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(seen.size());
}

TEST_F(SnapshotX11Test, TheNotchSettingsAndEditorScenesWriteTheirImages) {
    // The notch shelf on nothing, and the settings window on the pane it opens on by itself.
    const auto plain = home.root() / "plain";
    std::filesystem::create_directories(plain);
    // Another flag follows --settings directly, so no pane is named and the window shows the one
    // it opens on.
    const TavraRun first = snapshot(plain / "panel.png", {QStringLiteral("--notch"), QStringLiteral("--transparent"),
                                                          QStringLiteral("--settings"), QStringLiteral("--light")});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(filesIn(plain), (std::set<std::string>{"panel.png", "panel.notch.png", "panel.pulse.png",
                                                     "panel.settings.png"}))
        << first.err;

    // The shelf on its backdrop, the settings window on a pane named, and every editor.
    const auto named = home.root() / "named";
    std::filesystem::create_directories(named);
    // The same scenes without --transparent and with a pane after --settings; both runs are light,
    // so those options are what sets the shared images apart.
    const TavraRun second = snapshot(named / "panel.png", {QStringLiteral("--notch"), QStringLiteral("--settings"),
                                                           QStringLiteral("privacy"), QStringLiteral("--editors"),
                                                           QStringLiteral("--light")});
    ASSERT_EQ(second.status, 0) << second.err;
    const std::vector<std::string> editors = {"editor-shortcut", "editor-shortcut-listening", "editor-apps",
                                              "editor-copy-only", "editor-lock-rules", "editor-picker"};
    std::set<std::string> expected{"panel.png", "panel.notch.png", "panel.pulse.png", "panel.settings.png"};
    for (const std::string& editor : editors) {
        // The editors follow the same naming, so "editor-apps" is expected as
        // "panel.editor-apps.png".
        expected.insert(fileName(editor));
    }
    EXPECT_EQ(filesIn(named), expected) << second.err;

    for (const auto& folder : {plain, named}) {
        SCOPED_TRACE(folder.filename().string());
        const QImage shelf = readPNG(folder / "panel.notch.png");
        // The shelf and the pulse are drawn on canvases of a fixed size and must match exactly,
        // while the settings window only has a minimum and may be larger.
        EXPECT_EQ(shelf.size(), NotchSnapshots::shelfCanvas);
        EXPECT_GE(colours(shelf), 16);
        const QImage pulse = readPNG(folder / "panel.pulse.png");
        EXPECT_EQ(pulse.size(), NotchSnapshots::pulseCanvas);
        EXPECT_GE(colours(pulse), 16);
        const QImage settings = readPNG(folder / "panel.settings.png");
        EXPECT_GE(settings.width(), SettingsWindow::minimumWindowSize.width());
        EXPECT_GE(settings.height(), SettingsWindow::minimumWindowSize.height());
        EXPECT_GE(colours(settings), 16);
    }
    // Only the transparent shelf leaves its corner empty.
    EXPECT_EQ(readPNG(plain / "panel.notch.png").pixelColor(0, 0).alpha(), 0);
    // Fully opaque, because without --transparent the backdrop reaches into the corner.
    EXPECT_EQ(readPNG(named / "panel.notch.png").pixelColor(0, 0).alpha(), 255);
    // Were the pane's name ignored, both windows would show the same pane in the same appearance
    // and the images would be equal.
    EXPECT_NE(readPNG(plain / "panel.settings.png"), readPNG(named / "panel.settings.png"))
        << "the pane named is not the one the window opens on";

    for (const std::string& editor : editors) {
        SCOPED_TRACE(editor);
        const QImage image = readPNG(named / fileName(editor));
        ASSERT_FALSE(image.isNull());
        // Loose lower bounds shared by all the editors; together with the colour count they rule
        // out a tiny or blank window.
        EXPECT_GE(image.width(), 300);
        EXPECT_GE(image.height(), 200);
        EXPECT_GE(colours(image), 16);
    }
    // The recorder listening shows something else than the recorder at rest.
    EXPECT_NE(readPNG(named / fileName("editor-shortcut")), readPNG(named / fileName("editor-shortcut-listening")));
}

TEST_F(SnapshotX11Test, OnlyTheFirstImageWithoutOtherFlags) {
    const auto folder = home.root() / "plain";
    std::filesystem::create_directories(folder);
    // An output without extension names the others after itself; here there are none.
    const TavraRun run = snapshot(folder / "p", {});
    EXPECT_EQ(run.status, 0) << run.err;
    // Nothing may be printed here, as the menu goes to standard output only when --menu asks for
    // it.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"p"}));
    // The name has no extension, so this also shows that the format written is PNG regardless of
    // it.
    EXPECT_FALSE(readPNG(folder / "p").isNull());
}

} // namespace
} // namespace orvel
