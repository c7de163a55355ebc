/*
 * Tests the clip model as plain values: lookups of raw names, equality and hashing, sizes, the
 * stored search key and the constants for pasteboard types. The central tool takes a base value
 * and a list of single-field changes and demands that each change affects both equality and hash,
 * so a field forgotten in either shows up. Two spellings of one accented word run through the
 * tests, as texts compare by canonical equivalence while search bytes compare byte for byte.
 * Fixtures are built afresh in each test, so nothing carries over.
 */
#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Model/ClipMetadata.h"
#include "OrvelCore/Model/ClipSource.h"
#include "OrvelCore/Base/IndirectOptional.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Model/TextSubkind.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {
namespace {

// The view of a literal ends before its terminating NUL, so bytes("a") is one byte long.
Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(std::optional<ByteView> view) { return view ? std::string(asText(*view)) : "<none>"; }

// "Café" with the acute accent precomposed and as a combining mark.
const std::string cafeComposed = "Caf\u00E9";
// The two look the same but differ in UTF-8: the first has 5 bytes, the second 6, because the
// accent becomes a separate two-byte mark after the e.
const std::string cafeDecomposed = "Cafe\u0301";

template <class T>
std::size_t hashOf(const T& value) { return std::hash<T>{}(value); }

// Each mutation changes exactly one field; the result must differ from the original in
// equality and (because every field is hashed) in hash.
template <class T>
struct Mutation {
    // Labels the change in the failure message; it has no effect on what is changed.
    std::string_view field;
    std::function<void(T&)> apply;
};

// Shared by the equality tests below. Hashes of unequal values may collide in principle, so
// demanding different ones asks more than a hash promises; with fixed samples it is a practical
// way to catch a field that the hash leaves out.
template <class T>
void expectEveryFieldCounts(const T& base, const std::vector<Mutation<T>>& mutations) {
    for (const auto& mutation : mutations) {
        // A new copy for each change keeps the changes from piling up; otherwise one forgotten
        // field would be hidden by the differences made before it.
        T changed = base;
        mutation.apply(changed);
        EXPECT_NE(changed, base) << mutation.field;
        EXPECT_NE(hashOf(changed), hashOf(base)) << mutation.field;
    }
}

TEST(ClipKind, RawValueLookupIsExact) {
    struct Case { std::string_view raw; std::optional<ClipKind> kind; };
    // Lookup neither folds case nor trims nor accepts plurals. "url" is a search alias of links
    // but not a raw value, so it finds nothing here.
    constexpr Case cases[] = {
        {"text", ClipKind::text}, {"screenshot", ClipKind::screenshot}, {"email", ClipKind::email},
        {"Text", std::nullopt}, {" text", std::nullopt}, {"texts", std::nullopt}, {"url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clipKindFromRaw(c.raw), c.kind) << c.raw;
    // The loop covers all kinds in both directions, so a kind whose raw value cannot be looked up
    // again fails even if the table above does not name it.
    for (ClipKind kind : allClipKinds)
        EXPECT_EQ(clipKindFromRaw(rawValue(kind)), kind);
}

TEST(ClipKind, TitlesAliasesAndOrders) {
    // The rows stand in declaration order, because the test compares them with allClipKinds by
    // index.
    struct Case { ClipKind kind; std::string_view raw, title; std::vector<std::string_view> aliases; };
    const Case cases[] = {
        {ClipKind::text, "text", "Text", {"text", "texts", "txt"}},
        {ClipKind::link, "link", "Links", {"link", "links", "url", "urls"}},
        {ClipKind::email, "email", "Emails", {"email", "emails", "mail"}},
        {ClipKind::color, "color", "Colors", {"color", "colors", "colour", "colours"}},
        {ClipKind::code, "code", "Code", {"code", "snippet"}},
        {ClipKind::image, "image", "Images", {"image", "images", "img", "picture", "photo"}},
        {ClipKind::screenshot, "screenshot", "Screenshots", {"screenshot", "screenshots", "shot"}},
        {ClipKind::video, "video", "Videos", {"video", "videos", "movie"}},
        {ClipKind::file, "file", "Files", {"file", "files", "doc"}},
    };
    // This has to be an assertion that stops the test: with a shorter list the indexing in the
    // loop would run past its end.
    ASSERT_EQ(std::size(cases), allClipKinds.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allClipKinds[i], c.kind) << "declaration order at " << i;
        EXPECT_EQ(rawValue(c.kind), c.raw);
        EXPECT_EQ(title(c.kind), c.title);
        // Copied into a vector so that the comparison covers the number and order of the aliases
        // and a failure prints them.
        const auto aliases = searchAliases(c.kind);
        EXPECT_EQ(std::vector<std::string_view>(aliases.begin(), aliases.end()), c.aliases) << c.raw;
    }
    // The chips have an order of their own: email and color are third and fourth by declaration
    // but come last here. Changing either order must not silently change the other.
    const std::array expectedChips = {ClipKind::text, ClipKind::link, ClipKind::code, ClipKind::image,
                                      ClipKind::screenshot, ClipKind::video, ClipKind::file, ClipKind::email,
                                      ClipKind::color};
    EXPECT_EQ(chipOrder, expectedChips);
}

TEST(TextSubkind, RawValuesAreCaseSensitive) {
    struct Case { std::string_view raw; std::optional<TextSubkind> subkind; };
    constexpr Case cases[] = {
        {"json", TextSubkind::json}, {"jwt", TextSubkind::jwt}, {"uuid", TextSubkind::uuid},
        {"phone", TextSubkind::phone}, {"filePath", TextSubkind::filePath}, {"number", TextSubkind::number},
        {"filepath", std::nullopt}, {"FilePath", std::nullopt}, {"JSON", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textSubkindFromRaw(c.raw), c.subkind) << c.raw;
        // Just the rows with a subkind can be turned back into a raw value; dereferencing the
        // empty optional of the others would be undefined.
        if (c.subkind) {
            EXPECT_EQ(rawValue(*c.subkind), c.raw);
        }
    }
}

TEST(ClipItem, DataForTakesTheFirstMatchAndTypesKeepsDuplicates) {
    // The plain-text type occurs twice with different bytes, which makes it visible that a lookup
    // returns the first and that the list of types keeps both. The last entry has no bytes, to
    // tell an empty match from no match.
    const ClipItem item{{{"public.utf8-plain-text", bytes("first")},
                         {"public.html", bytes("<p>")},
                         {"public.utf8-plain-text", bytes("second")},
                         {"com.velmorecraft.tavra.internal", {}}}};
    EXPECT_EQ(text(item.dataFor("public.utf8-plain-text")), "first");
    EXPECT_EQ(text(item.dataFor("public.html")), "<p>");
    EXPECT_EQ(text(item.dataFor("com.velmorecraft.tavra.internal")), "");  // present but empty
    EXPECT_EQ(item.dataFor("PUBLIC.HTML"), std::nullopt);
    EXPECT_EQ(item.dataFor("public.png"), std::nullopt);
    EXPECT_EQ(item.types(), (std::vector<std::string>{"public.utf8-plain-text", "public.html",
                                                      "public.utf8-plain-text", "com.velmorecraft.tavra.internal"}));

    // An item without representations is valid: a lookup finds nothing and the list of types is
    // empty.
    const ClipItem empty;
    EXPECT_EQ(empty.dataFor("public.utf8-plain-text"), std::nullopt);
    EXPECT_TRUE(empty.types().empty());
}

TEST(ClipItem, TypesMatchUnderCanonicalEquivalence) {
    // Stored under one spelling and asked for under the other: a byte comparison of type names
    // would find nothing here.
    const ClipItem item{{{"org.example." + cafeComposed, bytes("x")}}};
    EXPECT_EQ(text(item.dataFor("org.example." + cafeDecomposed)), "x");
}

TEST(ClipItem, EqualityAndHashFollowOrderTypesAndBytes) {
    const ClipRepresentation plain{"public.utf8-plain-text", bytes("a")};
    const ClipRepresentation html{"public.html", bytes("<a>")};
    const ClipItem item{{plain, html}};

    // The extra parentheses protect the commas inside the braces from the macro, which would take
    // them as separators between arguments.
    EXPECT_EQ(item, (ClipItem{{plain, html}}));
    EXPECT_EQ(hashOf(item), hashOf(ClipItem{{plain, html}}));

    // Each variant departs from the item in one respect. The last appends a zero byte, which a
    // comparison that stopped at a NUL or ignored lengths would miss.
    const ClipItem unequal[] = {
        ClipItem{{html, plain}},                                  // same representations, other order
        ClipItem{{plain}},                                        // shorter
        ClipItem{{plain, html, plain}},                           // longer
        ClipItem{{plain, {"public.html", bytes("<b>")}}},         // other bytes
        ClipItem{{plain, {"public.htm", bytes("<a>")}}},          // other type
        ClipItem{{plain, {"public.html", Bytes{'<', 'a', '>', 0}}}},     // one more byte
    };
    for (const auto& other : unequal) {
        EXPECT_NE(other, item);
        // Swapping the two representations must also change the hash, so a way of combining that
        // ignores order, such as a plain sum, would fail here.
        EXPECT_NE(hashOf(other), hashOf(item));
    }
    // Equal texts by canonical equivalence hash alike.
    EXPECT_EQ((ClipRepresentation{cafeComposed, {}}), (ClipRepresentation{cafeDecomposed, {}}));
    // Equal values must hash alike, or a hashed container could hold both spellings. As the bytes
    // differ, the hash has to work on a form common to both.
    EXPECT_EQ(hashOf(ClipRepresentation{cafeComposed, {}}), hashOf(ClipRepresentation{cafeDecomposed, {}}));
}

TEST(ClipSource, EqualityCoversAllFourFields) {
    // All four fields are present, so that removing one is a real change as well as replacing it.
    const ClipSource base{"org.mozilla.firefox", "Firefox", Url::parse("https://example.com/"), "Example"};
    // The new values are close to the old ones on purpose: the app name differs in the case of one
    // letter, which shows that equality does not fold case.
    expectEveryFieldCounts<ClipSource>(base, {
        {"bundleID", [](ClipSource& s) { s.bundleID = "org.gnome.TextEditor"; }},
        {"bundleID absent", [](ClipSource& s) { s.bundleID.reset(); }},
        {"appName", [](ClipSource& s) { s.appName = "firefox"; }},
        {"url", [](ClipSource& s) { s.url = Url::parse("https://example.com/b"); }},
        {"url absent", [](ClipSource& s) { s.url.reset(); }},
        {"pageTitle", [](ClipSource& s) { s.pageTitle = ""; }},
    });
    EXPECT_EQ(ClipSource{}, ClipSource{});
    // This differs from an entirely absent source by one empty app name, so absent and empty may
    // not be treated alike.
    EXPECT_NE(ClipSource{}, (ClipSource{std::nullopt, "", std::nullopt, std::nullopt}));  // absent is not empty
    const ClipSource composed{std::nullopt, cafeComposed, std::nullopt, std::nullopt};
    const ClipSource decomposed{std::nullopt, cafeDecomposed, std::nullopt, std::nullopt};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(hashOf(composed), hashOf(decomposed));
}

// The indirect fields must behave as plain values: a copy never shares its text with the
// header it came from, and absent, empty and present stay three different things.
TEST(IndirectOptional, CopiesDeeplyAndComparesAsAnOptional) {
    IndirectOptional<std::string> title = "Invoice";
    // The text added through the copy must not appear in the original, which it would if both
    // pointed at the same string.
    IndirectOptional<std::string> copy = title;
    *copy += " 42";
    EXPECT_EQ(title, "Invoice");
    EXPECT_EQ(copy, "Invoice 42");

    // Assigning an empty value clears the target, which sets up the next step, where an assignment
    // has to create the text instead of overwriting one.
    copy = IndirectOptional<std::string>{};
    EXPECT_EQ(copy, std::nullopt);
    copy = title; // into an absent value
    EXPECT_EQ(copy, title);
    IndirectOptional<std::string> empty = "";
    empty = title; // into a present one
    EXPECT_EQ(empty, "Invoice");

    // After the move just the target is examined; what remains in the source is left open.
    IndirectOptional<std::string> moved = std::move(copy);
    EXPECT_EQ(moved, "Invoice");

    // A present empty string and an absent value are different, and the comparison works against a
    // plain std::optional as well.
    EXPECT_NE(IndirectOptional<std::string>(""), IndirectOptional<std::string>());
    EXPECT_EQ(IndirectOptional<std::string>(), std::optional<std::string>());
    EXPECT_NE(title, std::optional<std::string>("invoice"));
    EXPECT_EQ(title.value_or("none"), "Invoice");
    EXPECT_EQ(IndirectOptional<std::string>().value_or("none"), "none");
    // Asking an absent value for its content throws the same exception as std::optional does, so
    // code that catches it need not know which of the two it has.
    EXPECT_THROW((void)IndirectOptional<std::string>().value(), std::bad_optional_access);

    // The view owns no text, so it is checked before title receives a new value further down.
    const std::optional<std::string_view> view = title;
    EXPECT_EQ(view, "Invoice");
    EXPECT_EQ(static_cast<std::optional<std::string_view>>(IndirectOptional<std::string>()), std::nullopt);
    // The object takes the space of one pointer whether or not it has a value, so an absent field
    // costs no room for a whole string. Adding a member would break the build here.
    static_assert(sizeof(IndirectOptional<std::string>) == sizeof(void*));
    // Converts where std::optional does and nowhere else: a count is not a list of names.
    static_assert(std::is_convertible_v<const char*, IndirectOptional<std::string>>);
    static_assert(!std::is_convertible_v<int, IndirectOptional<std::vector<std::string>>>);
    title = std::string_view("Receipt");
    EXPECT_EQ(title, "Receipt");
}

TEST(ClipMetadata, EqualityAndHashCoverAll22Fields) {
    // The base has no field set, and the changes below put in zero, false or empty values. That is
    // the hardest case: a hash that treated absent like zero, or equality that looked at the
    // content alone, would see no change.
    const ClipMetadata empty;
    expectEveryFieldCounts<ClipMetadata>(empty, {
        {"pixelWidth", [](ClipMetadata& m) { m.pixelWidth = 0; }},
        {"pixelHeight", [](ClipMetadata& m) { m.pixelHeight = 0; }},
        {"durationSeconds", [](ClipMetadata& m) { m.durationSeconds = 0.0; }},
        {"pageCount", [](ClipMetadata& m) { m.pageCount = 0; }},
        {"wordCount", [](ClipMetadata& m) { m.wordCount = 0; }},
        {"characterCount", [](ClipMetadata& m) { m.characterCount = 0; }},
        {"lineCount", [](ClipMetadata& m) { m.lineCount = 0; }},
        {"colorHex", [](ClipMetadata& m) { m.colorHex = ""; }},
        {"textSubkind", [](ClipMetadata& m) { m.textSubkind = TextSubkind::json; }},
        {"codeLanguage", [](ClipMetadata& m) { m.codeLanguage = ""; }},
        {"isRichText", [](ClipMetadata& m) { m.isRichText = false; }},
        {"fileNames", [](ClipMetadata& m) { m.fileNames = std::vector<std::string>{}; }},
        {"fileType", [](ClipMetadata& m) { m.fileType = ""; }},
        {"firstFilePath", [](ClipMetadata& m) { m.firstFilePath = ""; }},
        {"fileSize", [](ClipMetadata& m) { m.fileSize = 0; }},
        {"linkTitle", [](ClipMetadata& m) { m.linkTitle = ""; }},
        {"linkDescription", [](ClipMetadata& m) { m.linkDescription = ""; }},
        {"linkImageAsset", [](ClipMetadata& m) { m.linkImageAsset = ""; }},
        {"faviconAsset", [](ClipMetadata& m) { m.faviconAsset = ""; }},
        {"faviconURL", [](ClipMetadata& m) { m.faviconURL = ""; }},
        {"hasRecognizedText", [](ClipMetadata& m) { m.hasRecognizedText = false; }},
        {"sensitiveKind", [](ClipMetadata& m) { m.sensitiveKind = ""; }},
    });

    // The names are compared in sequence: swapping a and b must count as a change although the set
    // of names is the same.
    ClipMetadata names;
    names.fileNames = std::vector<std::string>{"a", "b"};
    expectEveryFieldCounts<ClipMetadata>(names, {
        {"fileNames order", [](ClipMetadata& m) { m.fileNames = std::vector<std::string>{"b", "a"}; }},
    });

    // Floats compare numerically.
    ClipMetadata zero, negativeZero;
    // Zero and negative zero are equal as numbers but have different bits. A hash taken from the
    // raw bits would give two results for equal values, so the sign of zero has to be dropped
    // first.
    zero.durationSeconds = 0.0;
    negativeZero.durationSeconds = -0.0;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(hashOf(zero), hashOf(negativeZero));
}

TEST(ClipDraft, ByteSizeSumsEveryRepresentationAndAllTypesIsASet) {
    ClipDraft draft;
    EXPECT_EQ(draft.byteSize(), 0);
    EXPECT_TRUE(draft.allTypes().empty());

    // The sizes add up over both items: 10 + 0 + 5 = 15. Of the three representations two share a
    // type, so the set of types has two entries.
    draft.items = {ClipItem{{{"public.utf8-plain-text", Bytes(10, 'a')}, {"public.html", {}}}},
                   ClipItem{{{"public.utf8-plain-text", Bytes(5, 'b')}}}};
    EXPECT_EQ(draft.byteSize(), 15);
    EXPECT_EQ(draft.allTypes(), (std::set<std::string>{"public.utf8-plain-text", "public.html"}));

    // Each item has one type, spelled in a different way. The two count as one, and the spelling
    // met first is the one returned.
    draft.items = {ClipItem{{{"x." + cafeComposed, {}}}}, ClipItem{{{"x." + cafeDecomposed, {}}}}};
    EXPECT_EQ(draft.allTypes(), std::set<std::string>{"x." + cafeComposed});  // one text, first spelling kept
}

// Gives each constructor argument except the two flags isProtected and isLocked a value that is
// easy to tell apart. The arguments go by position and several are numbers or booleans, which
// convert into one another, so a swapped pair could still compile. The excerpt is not an argument
// and starts absent.
ClipHeader sampleHeader() {
    ClipMetadata metadata;
    metadata.characterCount = 120;
    return ClipHeader(42, ClipKind::code, "let x = 1", "let x = 1 swift", ClipSource{"org.gnome.Terminal", std::nullopt, std::nullopt, std::nullopt},
                      Date{1000}, Date{2000}, 3, true, 1.5, false, 120, metadata, "assets/42.png", false,
                      Date{9000}, {1, 2});
}

TEST(ClipHeader, KeepsTheSearchKeyAsUtf8BytesExactlyAsGiven) {
    ClipHeader header = sampleHeader();
    // The key goes in as text and is stored as UTF-8. The accented letter takes the two bytes C3
    // A9, so four characters become five bytes.
    header.setSearchKey(cafeComposed);
    EXPECT_EQ(header.searchBytes(), (Bytes{0x43, 0x61, 0x66, 0xC3, 0xA9}));
    EXPECT_EQ(header.searchKey(), cafeComposed);

    header.setSearchKey(" MiXeD  Case\t");  // no folding, trimming or normalising
    EXPECT_EQ(header.searchKey(), " MiXeD  Case\t");
    header.setSearchKey(cafeDecomposed);
    // The decomposed spelling keeps its six bytes; a setter that normalised the text would leave
    // five.
    EXPECT_EQ(header.searchBytes().size(), 6u);

    header.setSearchKey("");
    EXPECT_TRUE(header.searchBytes().empty());

    // The literal is split because a hex escape takes in as many hex digits as follow, and b is
    // one of them. Written together, it would no longer mean the byte FF followed by a letter.
    header.setSearchKey("a\xFF" "b");  // an ill-formed byte is kept, and read back as U+FFFD
    EXPECT_EQ(header.searchBytes(), (Bytes{'a', 0xFF, 'b'}));
    EXPECT_EQ(header.searchKey(), "a\uFFFD" "b");

    // Builds a header from almost empty arguments to show that the constructor leaves the excerpt
    // absent.
    EXPECT_FALSE(ClipHeader(1, ClipKind::text, "t", "k", {}, {}, {}, 1, false, {}, false, 0, {}, {}, false, {}, {})
                     .excerpt.has_value());
}

TEST(ClipHeader, WithExcerptChangesOnlyTheExcerpt) {
    const ClipHeader original = sampleHeader();
    // withExcerpt returns a changed copy and leaves the header it is called on alone, which the
    // check of the original below confirms.
    const ClipHeader withText = original.withExcerpt("first lines");
    EXPECT_EQ(withText.excerpt, "first lines");
    EXPECT_EQ(original.excerpt, std::nullopt);
    EXPECT_NE(withText, original);
    // Taking the excerpt away again must restore full equality, so no other field may have changed
    // on the way.
    EXPECT_EQ(withText.withExcerpt(std::nullopt), original);
    EXPECT_EQ(original.withExcerpt("first lines"), withText);
}

TEST(ClipHeader, EqualityAndHashCoverAll18Fields) {
    // The sample has no excerpt of its own; one is added so that both changing it and removing it
    // can be tested.
    const ClipHeader base = sampleHeader().withExcerpt("excerpt");
    EXPECT_EQ(ClipHeader(base), base);
    EXPECT_EQ(hashOf(ClipHeader(base)), hashOf(base));

    // The 22 changes cover 18 fields, since pinnedOrder, expiresAt, collectionIDs and excerpt are
    // changed in two ways each. Dates differ by as little as half a second, and the search key by
    // the case of one letter.
    expectEveryFieldCounts<ClipHeader>(base, {
        {"id", [](ClipHeader& h) { h.id = 43; }},
        {"kind", [](ClipHeader& h) { h.kind = ClipKind::text; }},
        {"title", [](ClipHeader& h) { h.title = "let x = 2"; }},
        {"searchBytes", [](ClipHeader& h) { h.setSearchKey("let x = 1 Swift"); }},
        {"source", [](ClipHeader& h) { h.source.appName = "Terminal"; }},
        {"createdAt", [](ClipHeader& h) { h.createdAt = Date{1000.5}; }},
        {"lastUsedAt", [](ClipHeader& h) { h.lastUsedAt = Date{2001}; }},
        {"copyCount", [](ClipHeader& h) { h.copyCount = 4; }},
        {"isPinned", [](ClipHeader& h) { h.isPinned = false; }},
        {"pinnedOrder", [](ClipHeader& h) { h.pinnedOrder = 2.5; }},
        {"pinnedOrder absent", [](ClipHeader& h) { h.pinnedOrder.reset(); }},
        {"isProtected", [](ClipHeader& h) { h.isProtected = true; }},
        {"byteSize", [](ClipHeader& h) { h.byteSize = 121; }},
        {"metadata", [](ClipHeader& h) { h.metadata.lineCount = 1; }},
        {"previewAsset", [](ClipHeader& h) { h.previewAsset.reset(); }},
        {"isLocked", [](ClipHeader& h) { h.isLocked = true; }},
        {"expiresAt", [](ClipHeader& h) { h.expiresAt = Date{9001}; }},
        {"expiresAt absent", [](ClipHeader& h) { h.expiresAt.reset(); }},
        {"collectionIDs order", [](ClipHeader& h) { h.collectionIDs = {2, 1}; }},
        {"collectionIDs", [](ClipHeader& h) { h.collectionIDs.push_back(3); }},
        {"excerpt", [](ClipHeader& h) { h.excerpt = "Excerpt"; }},
        {"excerpt absent", [](ClipHeader& h) { h.excerpt.reset(); }},
    });

    // Texts are equal by canonical equivalence; the search bytes only byte for byte.
    ClipHeader composed = base, decomposed = base;
    composed.title = cafeComposed;
    decomposed.title = cafeDecomposed;
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(hashOf(composed), hashOf(decomposed));
    composed.setSearchKey(cafeComposed);
    decomposed.setSearchKey(cafeDecomposed);
    EXPECT_NE(composed, decomposed);
}

TEST(ClipHeader, HasMoreTextCountsUserPerceivedCharacters) {
    // One row holds what hasMoreText looks at; the other fields come from the sample header and
    // stay the same throughout.
    struct Case {
        ClipKind kind;
        bool isLocked;
        std::optional<std::int64_t> lineCount, characterCount;
        std::string_view title;
        bool expected;
    };
    // Text or code that is not locked has more to show if it has several lines, or if its
    // character count exceeds the title's length by at least two. "abc" has 3 characters, so a
    // count of 5 passes and 4 does not. The thumb with its skin tone is one character, so 3 is
    // enough and 2 is not. The flag with CR LF is two, so 3 falls short and 4 passes.
    const Case cases[] = {
        {ClipKind::text, false, 3, std::nullopt, "abc", true},     // several lines, whatever the count
        {ClipKind::code, false, 2, 2, "ab", true},
        {ClipKind::code, true, 3, 500, "abc", false},              // locked
        {ClipKind::text, true, std::nullopt, 500, "abc", false},
        {ClipKind::link, false, 3, 500, "abc", false},             // only text and code
        {ClipKind::image, false, 3, 500, "abc", false},
        {ClipKind::text, false, 1, 5, "abc", true},                // 3 + 1 < 5
        {ClipKind::text, false, 1, 4, "abc", false},               // exceeds by exactly 1
        {ClipKind::text, false, std::nullopt, 4, "abc", false},
        {ClipKind::text, false, 1, std::nullopt, "abc", false},    // absent count counts as 0
        {ClipKind::text, false, std::nullopt, std::nullopt, "", false},
        {ClipKind::text, false, 0, 2, "", true},
        // One character each, though several code points, UTF-16 units and bytes.
        {ClipKind::text, false, 1, 3, "\U0001F44D\U0001F3FD", true},     // thumbs up with skin tone
        {ClipKind::text, false, 1, 2, "\U0001F44D\U0001F3FD", false},
        {ClipKind::text, false, 1, 4, "e\u0301e\u0301", true},           // two characters
        {ClipKind::text, false, 1, 3, "\U0001F1E9\U0001F1EA\r\n", false}, // a flag and a CR LF: two
        {ClipKind::code, false, 1, 4, "\U0001F1E9\U0001F1EA\r\n", true},
    };
    for (const auto& c : cases) {
        // A fresh header for each row keeps the settings of one case out of the next.
        ClipHeader header = sampleHeader();
        header.kind = c.kind;
        header.isLocked = c.isLocked;
        header.title = std::string(c.title);
        header.metadata.lineCount = c.lineCount;
        header.metadata.characterCount = c.characterCount;
        // In the failure message -1 stands for an absent count; the header itself keeps the absent
        // value.
        EXPECT_EQ(header.hasMoreText(), c.expected)
            << rawValue(c.kind) << " locked=" << c.isLocked << " lines=" << c.lineCount.value_or(-1)
            << " chars=" << c.characterCount.value_or(-1) << " title=" << c.title;
    }
}

TEST(ClipCollection, SmartExactlyWhenAQueryIsPresentAndEqualityCoversAllFields) {
    // An empty query is enough to make the collection smart, because presence decides and not
    // content. Testing the text for emptiness instead would fail at the second step.
    ClipCollection collection{1, "Work", std::nullopt, std::nullopt, std::nullopt, 0};
    EXPECT_FALSE(collection.isSmart());
    collection.query = "";
    EXPECT_TRUE(collection.isSmart());
    collection.query = "kind:link";
    EXPECT_TRUE(collection.isSmart());

    // Every optional is filled so that the changes can include removing one. The order moves from
    // 2.5 to 2.25, a difference that would vanish if it were cut to a whole number.
    const ClipCollection base{1, "Work", "💼", "#112233", "kind:link", 2.5};
    expectEveryFieldCounts<ClipCollection>(base, {
        {"id", [](ClipCollection& c) { c.id = 2; }},
        {"name", [](ClipCollection& c) { c.name = "work"; }},
        {"emoji", [](ClipCollection& c) { c.emoji.reset(); }},
        {"color", [](ClipCollection& c) { c.color = "#112234"; }},
        {"query", [](ClipCollection& c) { c.query = ""; }},
        {"order", [](ClipCollection& c) { c.order = 2.25; }},
    });
}

TEST(PasteboardTypes, ConstantsImagePreferenceAndPrivateMarkers) {
    // These strings are agreed with other programs or already stored with clips, so they are
    // written out in full: a changed constant must fail here instead of quietly ceasing to match.
    EXPECT_EQ(PasteboardTypes::string, "public.utf8-plain-text");
    EXPECT_EQ(PasteboardTypes::orvelMarker, "com.velmorecraft.tavra.internal");
    EXPECT_EQ(PasteboardTypes::concealed, "org.nspasteboard.ConcealedType");
    EXPECT_EQ(PasteboardTypes::kdePasswordManagerHint, "x-kde-passwordManagerHint");

    // The array is compared as a whole because its order is the preference among image types;
    // moving an entry changes the result even if the set stays the same.
    const std::array<std::string_view, 7> preference = {"public.png",  "public.tiff",        "public.jpeg",
                                                        "public.heic", "com.compuserve.gif", "public.webp",
                                                        "org.webmproject.webp"};
    EXPECT_EQ(PasteboardTypes::imageTypes, preference);
    EXPECT_EQ(std::ranges::count(PasteboardTypes::imageTypes, "public.jpg"), 0);

    struct Case { std::string_view type; bool legacyPrivate; };
    // Matching is exact, so a lower-case first letter or a trailing space is enough to miss. The
    // concealed type is refused as well: it is a marker with a constant of its own, not one of the
    // legacy names.
    constexpr Case cases[] = {
        {"Pasteboard generator type", true}, {"pasteboard generator type", false},
        {"com.agilebits.onepassword", true}, {"com.typeit4me.clipping", true},
        {"de.petermaurer.TransientPasteboardType", true}, {"net.antelle.keeweb", true},
        {"org.nspasteboard.ConcealedType", false}, {"net.antelle.keeweb ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteboardTypes::isLegacyPrivate(c.type), c.legacyPrivate) << c.type;
}

} // namespace
} // namespace orvel
