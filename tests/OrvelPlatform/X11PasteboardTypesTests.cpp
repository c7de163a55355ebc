/*
 * Checks the translation between X11 selection targets and pasteboard type identifiers, and the
 * text/uri-list format that carries file and web addresses. The tests call free functions with
 * literal inputs, so they share no state and may run in any order. Reading and writing are checked
 * separately because the two mappings do not mirror one another: several targets read as one
 * identifier, while an identifier may write as several targets or none.
 */
#include "OrvelPlatform/Clipboard/X11PasteboardTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orvel {
namespace {

namespace Types = X11PasteboardTypes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(X11PasteboardTypes, TargetsReadAsTypeIdentifiers) {
    struct Case {
        std::string_view target;
        // Empty means the target yields no type, which differs from an unknown target, which comes
        // back under its own name.
        std::optional<std::string_view> identifier;
    };
    constexpr Case cases[] = {
        {"text/plain;charset=utf-8", "public.utf8-plain-text"},
        {"text/plain; charset=UTF-8", "public.utf8-plain-text"},
        {"UTF8_STRING", "public.utf8-plain-text"},
        {"text/plain", "public.utf8-plain-text"},
        {"text/html", "public.html"},
        {"text/rtf", "public.rtf"},
        {"application/rtf", "public.rtf"},
        {"image/png", "public.png"},
        {"image/tiff", "public.tiff"},
        {"image/jpeg", "public.jpeg"},
        {"image/gif", "com.compuserve.gif"},
        {"image/webp", "org.webmproject.webp"},
        {"text/uri-list", "public.file-url"},
        // Bookkeeping, and targets whose reading would change the selection.
        {"TARGETS", std::nullopt},
        {"TIMESTAMP", std::nullopt},
        {"MULTIPLE", std::nullopt},
        {"SAVE_TARGETS", std::nullopt},
        {"application/x-qt-image", std::nullopt},
        {"DELETE", std::nullopt},
        // Everything else keeps its name, exactly.
        {"com.velmorecraft.tavra.internal", "com.velmorecraft.tavra.internal"},
        {"x-kde-passwordManagerHint", "x-kde-passwordManagerHint"},
        {"x-special/gnome-copied-files", "x-special/gnome-copied-files"},
        {"targets", "targets"},
        {"image/jpg", "image/jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Types::identifierForTarget(c.target), c.identifier) << c.target;
    }
}

TEST(X11PasteboardTypes, IdentifiersWriteAsTargets) {
    // ElementsAre checks the order as well as the contents, so swapping the two targets fails
    // here.
    EXPECT_THAT(Types::targetsForIdentifier("public.utf8-plain-text"),
                ElementsAre("text/plain", "text/plain;charset=utf-8"));
    EXPECT_THAT(Types::targetsForIdentifier("public.html"), ElementsAre("text/html"));
    EXPECT_THAT(Types::targetsForIdentifier("public.tiff"), ElementsAre("image/tiff"));
    EXPECT_THAT(Types::targetsForIdentifier("com.compuserve.gif"), ElementsAre("image/gif"));
    // Reading image/webp gives org.webmproject.webp, but this other spelling must reach the same
    // target when written.
    EXPECT_THAT(Types::targetsForIdentifier("public.webp"), ElementsAre("image/webp"));
    EXPECT_THAT(Types::targetsForIdentifier("com.velmorecraft.tavra.internal"),
                ElementsAre("com.velmorecraft.tavra.internal"));
    // URL identifiers give no target here, although text/uri-list reads as public.file-url.
    EXPECT_THAT(Types::targetsForIdentifier("public.file-url"), IsEmpty());
    EXPECT_THAT(Types::targetsForIdentifier("public.url"), IsEmpty());
}

TEST(X11PasteboardTypes, UriListsSplitIntoUrisInOrder) {
    // One input covers a comment, a blank line, spaces around a URI and a last line without a line
    // ending. The escape %20 stays undecoded.
    EXPECT_THAT(Types::parseUriList("# comment\r\nfile:///a%20b\r\n\r\n  https://x.test/  \r\nfile:///c"),
                ElementsAre("file:///a%20b", "https://x.test/", "file:///c"));
    EXPECT_THAT(Types::parseUriList("file:///only\n"), ElementsAre("file:///only"));
    // The length 12 takes in the 11 characters of the URI plus the NUL after it, which must not
    // end up in the result.
    EXPECT_THAT(Types::parseUriList(std::string_view("file:///nul\0", 12)), ElementsAre("file:///nul"));
    EXPECT_THAT(Types::parseUriList(""), IsEmpty());
    EXPECT_THAT(Types::parseUriList("# nothing but a comment\r\n"), IsEmpty());

    const std::string uris[] = {"file:///a", "file:///b"};
    // The last URI gets its CRLF too, not just the ones between entries.
    EXPECT_EQ(Types::uriList(uris), "file:///a\r\nfile:///b\r\n");
    EXPECT_THAT(Types::parseUriList(Types::uriList(uris)), ElementsAre("file:///a", "file:///b"));
}

TEST(X11PasteboardTypes, FileUrisAreFileUrls) {
    EXPECT_EQ(Types::identifierForUri("file:///tmp/x"), "public.file-url");
    EXPECT_EQ(Types::identifierForUri("FILE:///tmp/x"), "public.file-url");
    EXPECT_EQ(Types::identifierForUri("https://example.com"), "public.url");
    // Shorter than the file scheme itself, so a prefix comparison must cope with running out of
    // characters.
    EXPECT_EQ(Types::identifierForUri("fil"), "public.url");
}

} // namespace
} // namespace orvel
