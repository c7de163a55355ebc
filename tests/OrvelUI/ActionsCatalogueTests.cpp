// The actions palette's catalogue against clip kinds, lock states and selection sizes, and the
// transform palette's entries.
#include "OrvelUI/Panel/ActionsCatalogue.h"

#include "OrvelCore/Base/Url.h"
#include "OrvelServices/EventLoop.h"
#include "OrvelUI/Shared/Symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::test {
namespace {

// The fixed id 7 is what lets a test recognise its clip when an operation is handed it. All other
// fields keep their defaults, so each case sets only what it is about.
ClipHeader clipOf(ClipKind kind, std::string title) {
    ClipHeader clip;
    clip.id = 7;
    clip.kind = kind;
    clip.title = std::move(title);
    return clip;
}

// Keeps the order of the entries, so comparing the result checks the palette's order as well as
// its contents.
std::vector<std::string> ids(const std::vector<PaletteItem>& items) {
    std::vector<std::string> out;
    for (const PaletteItem& item : items) {
        out.push_back(item.id);
    }
    return out;
}

// The pointer leads into the vector passed in, so it is good only as long as that vector lives;
// null means no entry has the id.
const PaletteItem* find(const std::vector<PaletteItem>& items, std::string_view id) {
    for (const PaletteItem& item : items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

using Ids = std::vector<std::string>;

// The operations of a build where a Paste Stack can start.
ActionsCatalogue::Operations withStack() {
    // An empty lambda is enough: setting the operation is what makes the catalogue offer the
    // "stack" entry, and no test here runs it.
    ActionsCatalogue::Operations ops;
    ops.startStack = [] {};
    return ops;
}

TEST(ActionsCatalogueTest, EntriesPerKindLockAndSource) {
    ClipHeader fromPage = clipOf(ClipKind::text, "notes");
    fromPage.source.url = *Url::parse("https://example.com/page");
    ClipHeader link = clipOf(ClipKind::link, "https://example.com/a");
    // The link has a source page like the text above, yet its row expects no "source" entry: that
    // entry depends on the kind as well as on the URL.
    link.source.url = *Url::parse("https://example.com/page");
    ClipHeader colour = clipOf(ClipKind::color, "#FF8800");
    colour.metadata.colorHex = std::string("#FF8800");
    ClipHeader badColour = clipOf(ClipKind::color, "orange");
    // A hex value that does not parse must cost the clip all six colour entries and nothing else.
    badColour.metadata.colorHex = std::string("not a colour");
    ClipHeader file = clipOf(ClipKind::file, "report.pdf");
    file.metadata.firstFilePath = std::string("/home/u/report.pdf");
    ClipHeader screenshot = clipOf(ClipKind::screenshot, "Screenshot");
    screenshot.metadata.hasRecognizedText = true;
    ClipHeader locked = clipOf(ClipKind::text, "secret words");
    // Locking takes away every entry that would use the content elsewhere: transform, AI, snippet,
    // QR code and share. Paste, copy, preview and the management entries stay, and so does delete.
    locked.isLocked = true;
    ClipHeader lockedCode = clipOf(ClipKind::code, "let x = 1");
    lockedCode.isLocked = true;

    const Ids head = {"paste", "plain", "copy", "preview"};
    const Ids tail = {"stack", "pin", "protect", "lock", "collection"};
    auto join = [](std::initializer_list<Ids> parts) {
        Ids all;
        for (const Ids& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    // Each row spells out the full list in palette order. Head and tail are shared by all kinds;
    // what stands between and after them is what the row is about.
    const struct {
        const char* name;
        ClipHeader clip;
        Ids entries;
    } rows[] = {
        {"text", clipOf(ClipKind::text, "notes"),
         join({head, {"transform", "ai"}, tail, {"snippet", "qr", "share", "delete"}})},
        {"text from a page", fromPage,
         join({head, {"transform", "ai"}, tail, {"snippet", "open", "source", "qr", "share", "delete"}})},
        {"link", link, join({head, {"transform", "ai"}, tail, {"open", "md", "qr", "share", "delete"}})},
        {"link without a URL in its title", clipOf(ClipKind::link, "no address here"),
         join({head, {"transform", "ai"}, tail, {"open", "qr", "share", "delete"}})},
        {"email", clipOf(ClipKind::email, "a@example.com"),
         join({head, {"transform", "ai"}, tail, {"open", "qr", "share", "delete"}})},
        {"colour", colour,
         join({head, {"color-HEX", "color-RGB", "color-HSL", "color-SwiftUI", "color-NSColor", "color-CSS"}, tail,
               {"qr", "share", "delete"}})},
        {"colour that does not parse", badColour, join({head, tail, {"qr", "share", "delete"}})},
        {"file", file, join({head, tail, {"open", "reveal", "qr", "share", "delete"}})},
        {"screenshot with text", screenshot, join({head, {"ocr", "redact"}, tail, {"qr", "share", "delete"}})},
        {"locked text", locked, join({head, tail, {"delete"}})},
        {"locked code", lockedCode, join({head, tail, {"delete"}})},
    };
    for (const auto& row : rows) {
        const auto items = ActionsCatalogue::actions(row.clip, 1, withStack());
        EXPECT_EQ(ids(items), row.entries) << row.name;
        // Without a Paste Stack to start, its entry is not offered.
        Ids withoutStack = row.entries;
        // The same row serves twice: the ids with "stack" taken out must equal the palette built
        // from empty operations, so no other entry may depend on startStack.
        std::erase(withoutStack, "stack");
        EXPECT_EQ(ids(ActionsCatalogue::actions(row.clip, 1, {})), withoutStack) << row.name;
        // Every entry must name a symbol that the symbol set knows.
        for (const PaletteItem& item : items) {
            EXPECT_TRUE(Symbols::contains(item.symbol)) << item.symbol;
        }
    }
}

TEST(ActionsCatalogueTest, TitlesKeysAndStates) {
    ensureApplication(); // counted titles take their English forms from the application
    // A hundred characters, longer than the palette's title takes, so that the cut further down
    // can be seen.
    ClipHeader clip = clipOf(ClipKind::text, std::string(100, 'x'));
    const auto items = ActionsCatalogue::actions(clip, 1, withStack());
    const struct {
        const char* id;
        const char* title;
        std::optional<std::string> shortcut;
    } rows[] = {
        {"paste", "Paste", "\u21A9"},
        {"plain", "Paste as Plain Text", "Shift+\u21A9"},
        {"copy", "Copy", "Ctrl+C"},
        {"preview", "Preview", "Ctrl+Y"},
        {"transform", "Transform Text\u2026", "Ctrl+T"},
        {"ai", "AI Actions\u2026", "Ctrl+J"},
        {"stack", "Start Paste Stack", "Ctrl+\u21A9"},
        {"pin", "Pin", "Ctrl+P"},
        {"protect", "Protect", "Ctrl+Shift+P"},
        {"lock", "Lock with Password", "Ctrl+L"},
        {"collection", "Add to Collection\u2026", "Ctrl+G"},
        {"snippet", "Save as Snippet\u2026", "Ctrl+S"},
        {"qr", "Show QR Code", std::nullopt},
        {"share", "Send by E-mail\u2026", std::nullopt},
        {"delete", "Delete", "Ctrl+Backspace"},
    };
    for (const auto& row : rows) {
        const PaletteItem* item = find(items, row.id);
        ASSERT_NE(item, nullptr) << row.id;
        EXPECT_EQ(item->title, row.title) << row.id;
        EXPECT_EQ(item->shortcut, row.shortcut) << row.id;
        // The string_view makes this a comparison of text; two const char pointers would be
        // compared by address.
        EXPECT_EQ(item->isDestructive, std::string_view(row.id) == "delete") << row.id;
        EXPECT_FALSE(item->leavesDevice);
        EXPECT_FALSE(item->subtitle);
    }
    // The 100 characters are cut to the first 40, with no ellipsis after them.
    EXPECT_EQ(ActionsCatalogue::actionsTitle(clip), "Actions for " + std::string(40, 'x'));

    // All three states are turned on at once, since each changes only its own entry.
    clip.isPinned = true;
    clip.isProtected = true;
    clip.isLocked = true;
    // The second argument is the size of the selection: 3 turns "Start Paste Stack" into a counted
    // title.
    const auto changed = ActionsCatalogue::actions(clip, 3, withStack());
    EXPECT_EQ(find(changed, "stack")->title, "Paste Stack (3 items)");
    EXPECT_EQ(find(changed, "pin")->title, "Unpin");
    EXPECT_EQ(find(changed, "pin")->symbol, "pin.slash");
    EXPECT_EQ(find(changed, "protect")->title, "Unprotect");
    EXPECT_EQ(find(changed, "lock")->title, "Remove Lock\u2026");
    EXPECT_EQ(find(changed, "lock")->symbol, "lock.open");
    // A locked clip's own title must not show, so the heading names it only as a locked item.
    EXPECT_EQ(ActionsCatalogue::actionsTitle(clip), "Actions for locked item");

    ClipHeader file = clipOf(ClipKind::file, "a.txt");
    file.metadata.firstFilePath = std::string("/tmp/a.txt");
    // The temporary vector lives until the end of the full expression, so the pointer from find
    // may be followed here but not kept.
    EXPECT_EQ(find(ActionsCatalogue::actions(file, 1, {}), "reveal")->title, "Show in Folder");
    EXPECT_EQ(find(ActionsCatalogue::actions(file, 1, {}), "reveal")->shortcut, "Ctrl+R");
}

TEST(ActionsCatalogueTest, EntriesRunTheirOperationOnTheirClip) {
    ClipHeader colour = clipOf(ClipKind::color, "#FF8800");
    colour.metadata.colorHex = std::string("#FF8800");
    std::vector<std::string> calls;
    // Only three operations are set; the others stay empty, which the "pin" entry below relies on.
    ActionsCatalogue::Operations ops;
    ops.paste = [&](const ClipHeader& clip, bool plain) { calls.push_back("paste " + std::to_string(clip.id) + (plain ? " plain" : "")); };
    ops.copyText = [&](const std::string& value) { calls.push_back("copy " + value); };
    ops.deleteSelection = [&] { calls.push_back("delete"); };
    const auto items = ActionsCatalogue::actions(colour, 1, ops);
    find(items, "plain")->run();
    // The entry copies the converted colour, not the stored text: FF is 255, 88 is 136 and 00 is
    // 0, giving "rgb(255, 136, 0)".
    find(items, "color-RGB")->run();
    find(items, "delete")->run();
    find(items, "pin")->run(); // not handed in: nothing happens
    EXPECT_EQ(calls, (std::vector<std::string>{"paste 7 plain", "copy rgb(255, 136, 0)", "delete"}));
}

TEST(ActionsCatalogueTest, TransformEntriesPreviewAndPasteTheirResult) {
    std::vector<std::string> pasted;
    // The lines start out of order so that sorting has a visible effect; the callback stands in
    // for the paste.
    const auto items = ActionsCatalogue::transforms("b line\na line", [&](const std::string& text) { pasted.push_back(text); });
    const PaletteItem* upper = find(items, "t-uppercase");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->title, "UPPERCASE");
    // The subtitle previews the result on one line, so the line break shows as a return symbol.
    EXPECT_EQ(upper->subtitle, "B LINE\u23CEA LINE");
    EXPECT_EQ(upper->symbol, "wand.and.stars");
    const PaletteItem* sorted = find(items, "t-sortLines");
    ASSERT_NE(sorted, nullptr);
    sorted->run();
    // What is pasted keeps its real line break; only the preview replaces it.
    EXPECT_EQ(pasted, std::vector<std::string>{"a line\nb line"});
    // The preview stops at 80 characters of the 200. The callback can be empty because no entry is
    // run.
    EXPECT_EQ(find(ActionsCatalogue::transforms(std::string(200, 'y'), {}), "t-uppercase")->subtitle,
              std::string(80, 'Y'));
    // With no text there is nothing to transform, so the palette is empty instead of listing
    // entries without effect.
    EXPECT_TRUE(ActionsCatalogue::transforms("", {}).empty());
}

} // namespace
} // namespace orvel::test
