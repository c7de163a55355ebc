#include "OrvelUI/DevTools/Seeder.h"

#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/StoreTestSupport.h"
#include "support/GuiApplicationEnvironment.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <map>
#include <string>

namespace orvel {
namespace {

using test::TempFolder;

std::unique_ptr<ClipStore> openStore(const std::filesystem::path& folder) {
    auto store = ClipStore::open(folder);
    if (!store) {
        throw std::runtime_error(store.error().description());
    }
    return std::move(*store);
}

std::vector<ClipHeader> headers(const std::filesystem::path& folder) {
    auto all = openStore(folder)->allHeaders();
    if (!all) {
        throw std::runtime_error(all.error().description());
    }
    return std::move(*all);
}

std::string textOf(const ClipDraft& draft) {
    return draft.plainText.value_or("");
}

TEST(Seeder, GeneratesTheWorkedExamples) {
    struct Case {
        std::int64_t index;
        std::string_view app;
        std::string_view text;
    };
    const Case cases[] = {
        {0, "Safari", "https://example.com/invoice/0"},
        {1, "Google Chrome", "person1@example.com"},
        {2, "Notes", "#6EF362"},
        {3, "Slack", "git commit -m \"grove: change 3\""},
        {4, "Code", "func item4() -> Int {\n    let value = 4\n    return value * 2\n}"},
        {6, "Terminal",
         "deploy update invoice review notes meeting design sprint tavra budget launch grove release pricing (6)"},
        {12, "Code", "#99B44C"},
    };
    const Date start{800'000'000};
    const auto drafts = Seeder::generatedDrafts(13, start);
    ASSERT_EQ(drafts.size(), 13u);
    for (const Case& c : cases) {
        const ClipDraft& draft = drafts[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(textOf(draft), c.text) << c.index;
        EXPECT_EQ(draft.source.appName, std::string(c.app)) << c.index;
        ASSERT_EQ(draft.items.size(), 1u);
        const auto text = draft.items[0].dataFor(PasteboardTypes::string);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(std::string(text->begin(), text->end()), c.text);
        EXPECT_FALSE(draft.source.url.has_value());
        EXPECT_TRUE(draft.fileURLs.empty());
    }
    // The meeting note of clip 5: a heading, a decision and twelve follow-ups without a final line feed.
    const std::string note = textOf(drafts[5]);
    EXPECT_TRUE(note.starts_with("Meeting notes: roadmap sync\nDecided to ship the design update on Friday.\n"
                                 "- follow up on roadmap with the team\n"));
    // Numbered like every other text, so notes 20 apart stay two clips.
    EXPECT_TRUE(note.ends_with("- follow up on launch with the team (5)")) << note;
    EXPECT_EQ(std::ranges::count(note, '\n'), 2 + 11);

    EXPECT_EQ(drafts[0].capturedAt, start);
    EXPECT_EQ(Seeder::generatedDrafts(101, start)[100].capturedAt, start.addingSeconds(-9700));
}

TEST(Seeder, RichTextOnlyOnTheSixthVariantAndSaladsRepeatEveryForty) {
    const auto drafts = Seeder::generatedDrafts(47, Date{0});
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        const auto types = drafts[i].items[0].types();
        if (i % 10 == 6) {
            ASSERT_EQ(types.size(), 2u) << i;
            EXPECT_EQ(types[1], PasteboardTypes::rtf);
            const auto rtf = drafts[i].items[0].dataFor(PasteboardTypes::rtf);
            const std::string document(rtf->begin(), rtf->end());
            EXPECT_TRUE(document.starts_with("{\\rtf1")) << document;
            EXPECT_NE(document.find("\\fs26"), std::string::npos) << "13 points";
            EXPECT_NE(document.find("\\red0\\green0\\blue0;"), std::string::npos) << "black text";
        } else {
            EXPECT_EQ(types.size(), 1u) << i;
        }
    }
    EXPECT_EQ(textOf(drafts[46]), "deploy update invoice review notes meeting design sprint tavra budget launch grove "
                                  "release pricing (46)");
}

TEST(Seeder, RichTextEscapesControlCharactersAndNonAscii) {
    Seeder::RichTextStyle style;
    style.monospaced = true;
    style.pointSize = 12;
    style.foreground = 0x9CDBFC;
    style.background = 0x1F1F1F;
    const std::string rtf = Seeder::richText("a{b}\\c\nd é 😀", style);
    EXPECT_NE(rtf.find("a\\{b\\}\\\\c\\par\nd \\u233? \\u-10179?\\u-8704?}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\fs24\\cf1\\cb2"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\red156\\green219\\blue252;\\red31\\green31\\blue31;"), std::string::npos) << rtf;
}

TEST(Seeder, SeedingTwiceAddsNothingAndZeroCreatesTheStore) {
    TempFolder folder;
    const auto data = folder / "nested" / "data";
    ASSERT_TRUE(Seeder::seed(0, data));
    EXPECT_TRUE(std::filesystem::exists(data / ClipStore::databaseFileName));
    EXPECT_TRUE(headers(data).empty());
    EXPECT_EQ(Seeder::unseed(0, data).value(), 0);

    ASSERT_TRUE(Seeder::seed(40, data));
    ASSERT_TRUE(Seeder::seed(40, data));
    const auto stored = headers(data);
    EXPECT_EQ(stored.size(), 40u);
    std::map<ClipKind, int> kinds;
    for (const ClipHeader& header : stored) {
        ++kinds[header.kind];
    }
    EXPECT_EQ(kinds[ClipKind::link], 4);
    EXPECT_EQ(kinds[ClipKind::email], 4);
    EXPECT_EQ(kinds[ClipKind::color], 4);
}

TEST(Seeder, UnseedRemovesOnlyTheNewestGeneratedClipsFromSeedingApps) {
    TempFolder folder;
    const auto data = folder / "data";
    ASSERT_TRUE(Seeder::seed(1000, data));

    // The same text as generated clip 7 (index 7 comes from Figma), once copied from Safari and
    // once from an application the seeder never uses; and a text it never generates.
    auto store = openStore(data);
    const std::string sameText = Seeder::generatedText(900);
    auto copyFrom = [&](std::string_view text, std::string_view bundleID) {
        ClipDraft draft;
        draft.items.push_back(ClipItem{{ClipRepresentation{std::string(PasteboardTypes::string),
                                                           Bytes(text.begin(), text.end())}}});
        draft.plainText = std::string(text);
        draft.source.bundleID = std::string(bundleID);
        draft.capturedAt = Date::now();
        ASSERT_TRUE(store->insert(draft, Classifier::classify(draft)));
    };
    copyFrom(Seeder::generatedText(7), "org.gnome.TextEditor");
    copyFrom("a note of my own", "com.apple.Safari");
    store.reset();

    const auto removed = Seeder::unseed(500, data);
    ASSERT_TRUE(removed) << removed.error().description();
    // Clip 7's stored copy was bumped by the text editor's copy, whose source now stands for it.
    EXPECT_EQ(*removed, 499);
    std::set<std::string> remaining;
    store = openStore(data);
    const auto stored = store->allHeaders().value();
    for (const ClipHeader& header : stored) {
        const auto items = store->items(header.id).value();
        ASSERT_FALSE(items.empty()) << header.id << " " << header.title;
        const auto text = items[0].dataFor(PasteboardTypes::string);
        remaining.insert(std::string(text->begin(), text->end()));
    }
    EXPECT_EQ(remaining.size(), 500u + 1 + 1);
    auto holds = [&](const std::string& text) { return remaining.contains(text); };
    EXPECT_TRUE(holds(sameText)) << "index 900 is beyond the unseeded 500";
    EXPECT_TRUE(holds("a note of my own"));
    EXPECT_FALSE(holds("git commit -m \"grove: change 13\""));
    EXPECT_TRUE(holds("git commit -m \"grove: change 503\""));
}

TEST(Seeder, NegativeCountIsRefusedBeforeAnythingIsCreated) {
    TempFolder folder;
    const auto data = folder / "never";
    const auto seeded = Seeder::seed(-3, data);
    ASSERT_FALSE(seeded);
    EXPECT_EQ(seeded.error().description(), "the count of clips must be zero or more");
    EXPECT_FALSE(Seeder::unseed(-1, data));
    EXPECT_FALSE(std::filesystem::exists(data));
}

TEST(Seeder, StoreErrorsAreReported) {
    TempFolder folder;
    const auto blocked = folder / "file";
    std::ofstream(blocked) << "not a folder";
    const auto seeded = Seeder::seed(3, blocked / "data");
    ASSERT_FALSE(seeded);
    EXPECT_EQ(seeded.error().kind, Seeder::SeederError::Kind::store);
    EXPECT_FALSE(seeded.error().description().empty());
}

TEST(SeederDemo, FillsAFreshFolderWithSixteenClipsOverTheLastHours) {
    TempFolder folder;
    const auto data = folder / "demo";
    const Date before = Date::now();
    ASSERT_TRUE(Seeder::seedDemo(data));
    const Date after = Date::now();

    auto store = openStore(data);
    auto all = store->allHeaders().value();
    ASSERT_EQ(all.size(), 16u);
    // History order is newest first: the code clip 40 s old, the thank-you e-mail 6,220 s old.
    const ClipHeader& newest = all.front();
    const ClipHeader& oldest = all.back();
    EXPECT_EQ(newest.kind, ClipKind::code);
    EXPECT_GE(newest.createdAt.secondsSince(before), -40.001);
    EXPECT_LE(newest.createdAt.secondsSince(after), -39.999);
    EXPECT_NEAR(newest.createdAt.secondsSince(oldest.createdAt), 6180, 0.001);
    EXPECT_TRUE(oldest.title.starts_with("Thanks for the quick turnaround!")) << oldest.title;
    // Ids ascend from the oldest to the newest.
    EXPECT_GT(newest.id, oldest.id);

    int links = 0;
    for (const ClipHeader& header : all) {
        const auto items = store->items(header.id).value();
        ASSERT_EQ(items.size(), 1u);
        if (header.source.url.has_value()) {
            ++links;
            EXPECT_EQ(header.kind, ClipKind::link);
            EXPECT_TRUE(header.source.pageTitle.has_value());
            const auto text = items[0].dataFor(PasteboardTypes::string);
            EXPECT_EQ(std::string(text->begin(), text->end()), header.source.url->absoluteString());
        }
        if (header.kind == ClipKind::screenshot || header.kind == ClipKind::image) {
            ASSERT_EQ(items[0].representations.size(), 1u);
            EXPECT_EQ(items[0].representations[0].type, PasteboardTypes::png);
            const Bytes& png = items[0].representations[0].data;
            QImage image;
            ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
            EXPECT_EQ(image.size(), QSize(1440, 900));
            // The sidebar's colour at its middle, the canvas to its right.
            EXPECT_EQ(image.pixelColor(130, 200), QColor(27, 29, 36));
            EXPECT_EQ(image.pixelColor(280, 200), QColor(244, 245, 248));
        }
        if (header.kind == ClipKind::code && header.id == newest.id) {
            ASSERT_EQ(items[0].types(), (std::vector<std::string>{std::string(PasteboardTypes::string),
                                                                   std::string(PasteboardTypes::rtf)}));
        }
    }
    EXPECT_EQ(links, 2);

    ASSERT_TRUE(Seeder::seedDemo(data));
    EXPECT_EQ(store->allHeaders().value().size(), 16u) << "a second run only bumps";
}

TEST(SeederDemo, TheDemoSetCoversItsKinds) {
    const auto drafts = Seeder::demoDrafts(Date{0});
    ASSERT_EQ(drafts.size(), 16u);
    std::vector<ClipKind> kinds;
    for (const ClipDraft& draft : drafts) {
        kinds.push_back(Classifier::classify(draft).kind);
    }
    EXPECT_EQ(kinds[0], ClipKind::code);
    EXPECT_EQ(kinds[1], ClipKind::link);
    EXPECT_EQ(kinds[2], ClipKind::color);
    EXPECT_EQ(kinds[5], ClipKind::email);
    EXPECT_EQ(kinds[12], ClipKind::link);
    EXPECT_EQ(kinds[14], ClipKind::color);
    EXPECT_EQ(textOf(drafts[0]).size(), 234u);
    EXPECT_EQ(textOf(drafts[3]).size(), 300u);
}

} // namespace
} // namespace orvel
