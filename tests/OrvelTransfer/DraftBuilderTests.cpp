/*
 * Checks how clipboard representations become text, file URLs, images and named source
 * applications. Most tests walk a table of hand-made inputs and compare each result with a
 * literal, so a new case is usually one more row. Inputs are raw bytes rather than files, which
 * keeps byte order, padding and truncation visible in the test. The desktop entry tests instead
 * share a fixture that writes a user and a system applications folder before each test, then look
 * identifiers up in them.
 */
#include "OrvelTransfer/AppNames.h"
#include "OrvelTransfer/DraftBuilder.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "TransferTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvel {
namespace {

namespace D = DraftBuilder;
namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Copies the whole view, NULs included. A bare literal would be cut at its first NUL when it
// converts to a view, so inputs with NULs use the `sv` suffix or an explicit length.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Keeps the order given and allows the same type twice, which the file URL test relies on.
ClipItem item(std::initializer_list<std::pair<std::string_view, Bytes>> reps) {
    ClipItem out;
    for (const auto& [type, data] : reps)
        out.representations.push_back({std::string(type), data});
    return out;
}

// Eight-bit decoding has no failure result: trailing NULs go, inner ones stay, and a byte that is
// not valid UTF-8 becomes U+FFFD. UTF-16 decoding is strict and answers nullopt for malformed
// input.
TEST(DraftBuilder, DecodesEightBitAndUtf16Text) {
    struct Case { Bytes input; std::string text; };
    const Case eight[] = {
        {bytes(std::string_view("abc\0\0", 5)), "abc"},
        {bytes(std::string_view("a\0b\0", 4)), std::string("a\0b", 3)},
        {bytes(std::string_view("\0\0", 2)), ""},
        {{}, ""},
        {{'a', 0xFF, 'b'}, "a\uFFFDb"},
    };
    for (const auto& c : eight)
        EXPECT_EQ(D::decodeText(c.input), c.text);

    struct Utf16 { Bytes input; std::optional<std::string> text; };
    // The pair is stored low byte first: 3D D8 is 0xD83D and 00 DE is 0xDE00, so 0x10000 + 0x3D *
    // 0x400 + 0x200 = 0x1F600.
    const Utf16 sixteen[] = {
        {{'h', 0, 'i', 0}, "hi"},                           // no mark: little-endian
        {{0xFF, 0xFE, 'h', 0, 'i', 0}, "hi"},               // little-endian mark
        {{0xFE, 0xFF, 0, 'h', 0, 'i'}, "hi"},               // big-endian mark
        {{0x3D, 0xD8, 0x00, 0xDE}, "\U0001F600"},           // a surrogate pair
        {{0x3D, 0xD8, 'a', 0}, std::nullopt},               // a lone high surrogate
        {{'h', 0, 'i'}, std::nullopt},                      // odd length
    };
    for (const auto& c : sixteen)
        EXPECT_EQ(D::decodeUtf16(c.input), c.text);
}

// The kind of text is ranked before the position of the item or representation. An empty plain
// text is still an answer (""), while RTF without any text gives nullopt, so the two must not be
// merged into one "empty" case.
TEST(DraftBuilder, PlainTextPrefersAnyPlainTextOverRichText) {
    const Bytes rtfX = bytes("{\\rtf1\\ansi x}");
    struct Case { std::string_view name; std::vector<ClipItem> items; std::optional<std::string> text; };
    const Case cases[] = {
        {"empty UTF-8 wins over RTF",
         {item({{"public.rtf", rtfX}, {"public.utf8-plain-text", {}}})}, ""},
        {"plain text in a later item beats RTF in an earlier one",
         {item({{"public.rtf", rtfX}}), item({{"public.text", bytes("y")}})}, "y"},
        {"8-bit type beats UTF-16 within an item",
         {item({{"public.utf16-plain-text", {'u', 0}}, {"NSStringPboardType", bytes("n")}})}, "n"},
        {"undecodable UTF-16 moves on to the external form",
         {item({{"public.utf16-plain-text", {'u'}}, {"public.utf16-external-plain-text", {0xFE, 0xFF, 0, 'e'}}})},
         "e"},
        {"RTF alone", {item({{"public.rtf", rtfX}})}, "x"},
        {"empty RTF is no text", {item({{"public.rtf", bytes("{\\rtf1 }")}})}, std::nullopt},
        {"nothing", {item({{"public.png", bytes("png")}})}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(D::plainText(c.items), c.text) << c.name;
}

// Covers what has to vanish from the text (font and color tables, pictures, groups marked \*) as
// well as what has to be decoded. Input that does not start as RTF gives nullopt, not its own
// characters.
TEST(DraftBuilder, ReadsTheTextOfRtf) {
    struct Case { std::string_view rtf; std::optional<std::string> text; };
    const Case cases[] = {
        {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}"
         "\\f0\\fs24 Hello {\\b bold} world\\par\nSecond\\tab line}",
         "Hello bold world\nSecond\tline"},
        {"{\\rtf1\\ansi caf\\'e9 \\'80}", "caf\u00E9 \u20AC"},                       // code page 1252
        {"{\\rtf1\\uc1 \\u8364? and \\u-10179?\\u-8704?}", "\u20AC and \U0001F600"}, // \uN, surrogates
        {"{\\rtf1\\uc2 \\u233\\'65\\'65!}", "\u00E9!"},                               // \uc2 skips two
        {"{\\rtf1 a\\{b\\}c\\\\d\\~e}", "a{b}c\\d\u00A0e"},
        {"{\\rtf1 {\\*\\generator Writer;}{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}", "link"},
        {"{\\rtf1 {\\pict\\pngblip 89504e47}after}", "after"},
        {"plain text", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(D::rtfText(asBytes(c.rtf)), c.text) << c.rtf;
    EXPECT_EQ(D::rtfText(asBytes("{\\rtf1 " + std::string(5000, '{'))), std::nullopt) << "nesting is bounded";
}

TEST(DraftBuilder, FileUrlsAndImages) {
    // Two URLs survive out of five values. Surrounding whitespace and a trailing NUL are trimmed
    // and %20 is decoded; the https URL and the malformed value are dropped, and a file URL held
    // as plain text is not considered.
    const std::vector<ClipItem> files = {
        item({{"public.file-url", bytes(" file:///home/a/x.txt\n")}, {"public.file-url", bytes("https://a.b/")}}),
        item({{"public.file-url", bytes("not a url")}, {"public.utf8-plain-text", bytes("file:///nope")}}),
        item({{"public.file-url", bytes(std::string_view("file:///tmp/y%20z\0", 18))}}),
    };
    const auto urls = D::fileURLs(files);
    // ASSERT rather than EXPECT, because the next lines index into the result.
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].filePath(), "/home/a/x.txt");
    EXPECT_EQ(urls[1].filePath(), "/tmp/y z");

    // PNG wins although a TIFF comes in an earlier item and a JPEG comes first in its own.
    const std::vector<ClipItem> images = {item({{"public.tiff", bytes("tiff")}}),
                                          item({{"public.jpeg", bytes("jpeg")}, {"public.png", bytes("png")}})};
    const auto image = D::firstImageData(images);
    ASSERT_TRUE(image);
    EXPECT_EQ(asText(*image), "png");
    // The result is a view into the caller's items, so those must outlive it.
    EXPECT_EQ(image->data(), images[1].representations[1].data.data()) << "no copy";
    EXPECT_EQ(D::firstImageData(files), std::nullopt);
}

TEST(DraftBuilder, ImageTypesBySignature) {
    struct Case { Bytes head; std::optional<std::string_view> type; };
    // An ISO media file has "ftyp" at offset 4 and its brand at offset 8, so twelve bytes are
    // needed; the eleven-byte row falls one short. The literals are split after \x18 because the
    // "f" of "ftyp" is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {{0x89, 'P', 'N', 'G'}, "public.png"},
        {{0xFF, 0xD8, 0xFF}, "public.jpeg"},
        {{'I', 'I', 0x2A, 0x00}, "public.tiff"},
        {{'M', 'M', 0x00, 0x2A}, "public.tiff"},
        {{'G', 'I', 'F', '8'}, "com.compuserve.gif"},
        {bytes("\0\0\0\x18" "ftypheic"sv), "public.heic"},
        {bytes("\0\0\0\x18" "ftypmif1"sv), "public.heic"},
        {bytes("\0\0\0\x18" "ftypavif"sv), std::nullopt},
        {bytes("abcdefghijk"), std::nullopt}, // eleven bytes, no signature
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(D::imageType(c.head), c.type);
}

// Headers written out by hand from each format's layout.
TEST(DraftBuilder, PixelSizesFromHeaders) {
    // Width and height are big-endian at offsets 16 and 20: 0x0280 = 640 and 0x01E0 = 480. The
    // truncated case keeps 20 bytes, so the width is complete and the height is missing.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                       0, 0, 0x02, 0x80, 0, 0, 0x01, 0xE0, 8, 6, 0, 0, 0};
    // Little-endian sizes directly after the signature: 0x012C = 300, 0x00C8 = 200.
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0xC8, 0x00, 0, 0, 0};
    // The APP0 length counts its own two bytes, so the next marker is found 4 bytes after the APP0
    // marker. In the frame header the height (0x0100) comes before the width (0x0320).
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F',              // APP0 (length 4)
                        0xFF, 0xC2, 0x00, 0x11, 0x08, 0x01, 0x00, 0x03, 0x20}; // SOF2: 800 x 256
    // The directory starts at offset 8 with a count of 2, followed by 12-byte entries: tag, type,
    // count, value. Width and height use different integer types, so both must be understood.
    const Bytes tiffLittle = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 2, 0,
                              0x00, 0x01, 3, 0, 1, 0, 0, 0, 0x40, 0x01, 0, 0,   // width SHORT 320
                              0x01, 0x01, 4, 0, 1, 0, 0, 0, 0xF0, 0x00, 0, 0};  // height LONG 240
    // A big-endian SHORT fills the first two bytes of the four-byte value field. 00 10 00 00 is
    // therefore 16; read as a LONG it would be 0x00100000.
    const Bytes tiffBig = {'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 2,
                           0x01, 0x00, 0, 3, 0, 0, 0, 1, 0x00, 0x10, 0, 0,
                           0x01, 0x01, 0, 3, 0, 0, 0, 1, 0x00, 0x20, 0, 0};
    // The RIFF and chunk sizes are left zero in all three WebP samples, so the expected sizes must
    // come out without relying on them.
    Bytes webpLossy = bytes("RIFF\0\0\0\0WEBPVP8 \0\0\0\0"sv);
    webpLossy.insert(webpLossy.end(), {0, 0, 0, 0x9D, 0x01, 0x2A, 0x90, 0x01, 0x2C, 0x01}); // 400 x 300
    Bytes webpLossless = bytes("RIFF\0\0\0\0WEBPVP8L\0\0\0\0"sv);
    // 14 bits width-1 (99), 14 bits height-1 (49): 99 | 49 << 14 = 0x000C4063
    webpLossless.insert(webpLossless.end(), {0x2F, 0x63, 0x40, 0x0C, 0x00});
    Bytes webpExtended = bytes("RIFF\0\0\0\0WEBPVP8X\0\0\0\0"sv);
    // After four bytes of flags come width-1 and height-1 in 24 bits each, little-endian: 0x000FFF
    // + 1 = 4096 and 0x000437 + 1 = 1080.
    webpExtended.insert(webpExtended.end(), {0, 0, 0, 0, 0xFF, 0x0F, 0x00, 0x37, 0x04, 0x00}); // 4096 x 1080

    // The size field counts the 8 header bytes too, and only its last byte is filled in, so a
    // payload may be at most 247 bytes.
    const auto box = [](std::string_view type, Bytes payload) {
        Bytes out = {0, 0, 0, static_cast<std::uint8_t>(8 + payload.size())};
        out.insert(out.end(), type.begin(), type.end());
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    };
    // The tile's size comes first on purpose: a reader that stops at the first "ispe" would answer
    // 512 x 512 instead of the full 4032 x 3024.
    const Bytes ipco = box("ipco", [&] {
        Bytes b = box("ispe", {0, 0, 0, 0, 0, 0, 0x02, 0x00, 0, 0, 0x02, 0x00}); // 512 x 512 tile
        const Bytes full = box("ispe", {0, 0, 0, 0, 0, 0, 0x0F, 0xC0, 0, 0, 0x0B, 0xD0}); // 4032 x 3024
        b.insert(b.end(), full.begin(), full.end());
        return b;
    }());
    // "meta" has four bytes of version and flags before its child boxes, unlike "iprp" and "ipco",
    // whose children start at once.
    Bytes meta = {0, 0, 0, 0};
    const Bytes iprp = box("iprp", ipco);
    meta.insert(meta.end(), iprp.begin(), iprp.end());
    Bytes heic = box("ftyp", bytes("heic\0\0\0\0mif1heic"sv));
    const Bytes metaBox = box("meta", meta);
    heic.insert(heic.end(), metaBox.begin(), metaBox.end());

    struct Case { std::string_view name; Bytes data; std::optional<D::PixelSize> size; };
    const Case cases[] = {
        {"png", png, D::PixelSize{640, 480}},
        {"gif", gif, D::PixelSize{300, 200}},
        {"jpeg", jpeg, D::PixelSize{800, 256}},
        {"tiff little-endian", tiffLittle, D::PixelSize{320, 240}},
        {"tiff big-endian", tiffBig, D::PixelSize{16, 32}},
        {"webp lossy", webpLossy, D::PixelSize{400, 300}},
        {"webp lossless", webpLossless, D::PixelSize{100, 50}},
        {"webp extended", webpExtended, D::PixelSize{4096, 1080}},
        {"heic", heic, D::PixelSize{4032, 3024}},
        {"truncated png", Bytes(png.begin(), png.begin() + 20), std::nullopt},
        {"jpeg without a frame", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt},
        {"text", bytes("hello world, not an image"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(D::pixelSize(c.data), c.size) << c.name;
}

// A row whose type the current item already holds starts the next item. The second "a" closes {a,
// b} and the second "c" closes {a, c}, so row order decides the grouping.
TEST(DraftBuilder, RowsGroupIntoItemsAtARepeatedType) {
    std::vector<D::Row> rows;
    for (std::string_view type : {"a", "b", "a", "c", "c"})
        rows.push_back({std::string(type), bytes(type)});
    const auto grouped = D::items(rows);
    ASSERT_EQ(grouped.size(), 3u);
    EXPECT_EQ(grouped[0].types(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(grouped[1].types(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(grouped[2].types(), (std::vector<std::string>{"c"}));
    // No rows give no items, not one empty item.
    EXPECT_TRUE(D::items({}).empty());
}

TEST(DraftBuilder, AppNamesLookEachIdentifierUpOnce) {
    // Records each identifier that reaches the lookup. The list shows that misses are remembered
    // like hits, and that empty or absent identifiers are never looked up.
    std::vector<std::string> asked;
    D::AppNames names([&](std::string_view identifier) -> std::optional<std::string> {
        asked.emplace_back(identifier);
        if (identifier == "org.gnome.TextEditor")
            return "Text Editor";
        return std::nullopt;
    });
    EXPECT_EQ(names.name(""), std::nullopt);
    EXPECT_EQ(names.name(std::nullopt), std::nullopt);
    EXPECT_EQ(names.name("missing.app"), std::nullopt);
    EXPECT_EQ(names.name("missing.app"), std::nullopt);
    EXPECT_EQ(names.name("org.gnome.TextEditor"), "Text Editor");
    EXPECT_EQ(names.name("org.gnome.TextEditor"), "Text Editor");
    EXPECT_EQ(asked, (std::vector<std::string>{"missing.app", "org.gnome.TextEditor"}));
}

// Applications folders as a desktop has them: the user's above the system's.
class DesktopAppNamesTest : public testing::Test {
protected:
    // Runs before each test. "editor" and "removed" exist in both folders, so the user's file has
    // to decide the result for them.
    void SetUp() override {
        entry(systemFolder() / "org.gnome.TextEditor.desktop",
              "Type=Application\nName=Text Editor\nName[de]=Texteditor\nStartupWMClass=gnome-text-editor\n"
              "Exec=gnome-text-editor %U\n");
        entry(systemFolder() / "kde4/okular.desktop", "Type=Application\nName=Okular\n");
        entry(systemFolder() / "helper.desktop", "Type=Application\nName=Settings Helper\nNoDisplay=true\n");
        entry(systemFolder() / "editor.desktop", "Type=Application\nName=System Editor\n");
        entry(user() / "editor.desktop", "Type=Application\nName=My Editor\n");
        entry(systemFolder() / "removed.desktop", "Type=Application\nName=Removed App\n");
        entry(user() / "removed.desktop", "Type=Application\nName=Removed App\nHidden=true\n");
        entry(systemFolder() / "com.example.Bundle.desktop", "Type=Application\nName=Bundle.app\n");
        entry(systemFolder() / "com.example.Only.desktop", "Type=Application\nName=.app\n");
        entry(systemFolder() / "homepage.desktop", "Type=Link\nName=Home Page\nURL=https://example.org\n");
    }

    // The "applications" level matters: the XDG variables name the folder above it.
    fs::path user() const { return folder_ / "user/applications"; }
    fs::path systemFolder() const { return folder_ / "system/applications"; }

    // Writes the group header itself, so `body` holds only key lines. The temporary stream closes
    // at the end of the statement, so the file is complete before any lookup.
    static void entry(const fs::path& file, std::string_view body) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\n" << body;
    }

    test::TempFolder folder_;
};

TEST_F(DesktopAppNamesTest, NamesComeFromTheEntryOfTheIdentifier) {
    struct Case {
        std::string_view identifier;
        std::optional<std::string_view> name;
    };
    // The "gnome-text" row makes sure that a mere prefix of an id or window class does not match.
    const Case cases[] = {
        {"org.gnome.TextEditor", "Text Editor"},
        {"gnome-text-editor", "Text Editor"},      // a window class named by StartupWMClass
        {"ORG.GNOME.TEXTEDITOR", "Text Editor"},   // ids compared ignoring ASCII case last
        {"kde4-okular", "Okular"},                 // a subfolder's entry: its id joins the path with "-"
        {"helper", "Settings Helper"},             // NoDisplay hides it from menus; it is still installed
        {"editor", "My Editor"},                   // the user's entry overrides the system's
        {"removed", std::nullopt},                 // Hidden: the user deleted it
        {"com.example.Bundle", "Bundle"},          // ".app" is dropped from the name
        {"com.example.Only", std::nullopt},        // and nothing is left
        {"homepage", std::nullopt},                // a link is no application
        {"gnome-text", std::nullopt},
        {"com.apple.Safari", std::nullopt},
    };
    // The user's folder is listed first, which gives it precedence. With the "C" locale the plain
    // Name is used even where Name[de] exists.
    const auto lookup = D::AppNames::desktopEntries({user(), systemFolder()}, "C");
    for (const auto& c : cases)
        EXPECT_EQ(lookup(c.identifier), c.name) << c.identifier;

    // "de_DE.UTF-8" has to match the key Name[de], without country or encoding. Okular has no
    // German name and falls back to Name.
    const auto german = D::AppNames::desktopEntries({user(), systemFolder()}, "de_DE.UTF-8");
    EXPECT_EQ(german("org.gnome.TextEditor"), "Texteditor");
    EXPECT_EQ(german("kde4-okular"), "Okular");
}

TEST_F(DesktopAppNamesTest, TheDefaultFoldersAreTheXdgDataFolders) {
    const test::ScopedEnv home("XDG_DATA_HOME", (folder_ / "user").string());
    const test::ScopedEnv dirs("XDG_DATA_DIRS", (folder_ / "system").string());
    // LC_ALL outranks LC_MESSAGES and LANG, so the locale of the machine running the test does not
    // affect the result.
    const test::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    // Called without folders or locale, so all three variables must already be set at this point.
    D::AppNames names(D::AppNames::desktopEntries());
    EXPECT_EQ(names.name("org.gnome.TextEditor"), "Texteditor");
    EXPECT_EQ(names.name("editor"), "My Editor");
    EXPECT_EQ(names.name("removed"), std::nullopt);
    EXPECT_EQ(names.name(""), std::nullopt);
}

} // namespace
} // namespace orvel
