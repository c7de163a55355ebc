// What a preview shows, chosen from what was read, without a library, a disk or a widget.

#include "OrvelUI/Preview/PreviewDocument.h"

#include "OrvelCore/Model/PasteboardTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvel {
namespace {

using Case = PreviewDocument::Content::Case;
using Facts = PreviewDocument::Facts;
using Content = PreviewDocument::Content;

// base64url of {"alg":"HS256"} and {"sub":"42","exp":1}: expired long ago.
constexpr std::string_view expiredToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiIsImV4cCI6MX0.c2ln";

// Builds an item with a single representation. The rich text case needs two in one item and spells
// them out itself.
ClipItem itemOf(std::string_view type, std::string_view bytes) {
    return ClipItem{{ClipRepresentation{std::string(type), Bytes(bytes.begin(), bytes.end())}}};
}

// Starts from a clip that is not locked and has no items, files or metadata filled in here, so
// each case states only what matters to it. The change runs last and can override the kind and
// title too.
Facts factsOf(ClipKind kind, std::string title, std::function<void(Facts&)> change = {}) {
    Facts facts;
    facts.clip.id = 7;
    facts.clip.kind = kind;
    facts.clip.title = std::move(title);
    if (change) {
        change(facts);
    }
    return facts;
}

// The check is optional: an empty one means that only the kind of view is compared.
struct ChoiceCase {
    const char* name;
    Facts facts;
    Case expected;
    std::function<void(const Content&)> check;
};

// choose() sees nothing but the facts, so a path counts as present only if the case lists it in
// existingFiles. Leaving it out is how a case says that the file has gone.
TEST(PreviewChoice, PicksTheViewFromWhatWasRead) {
    const std::string movie = "/films/trip.MP4";
    const std::string report = "/docs/report.pdf";
    const std::string photo = "/pictures/cat.png";
    const std::string notes = "/docs/notes.txt";
    const ChoiceCase cases[] = {
        {"a locked item that is not open", factsOf(ClipKind::text, "masked", [](Facts& f) {
             // Two separate flags: isLocked on the clip says that the item is a locked one, locked
             // on the facts that it is closed at the moment. With both set, the result is the
             // locked view even though the secret is among the items. The open cases further down
             // set only the first.
             f.clip.isLocked = true;
             f.locked = true;
             f.items = {itemOf(PasteboardTypes::string, "secret")};
         }), Case::locked, {}},
        {"two files list without a look at the disk", factsOf(ClipKind::file, "two", [](Facts& f) {
             // Neither path is in existingFiles, yet the list is chosen and not the missing view.
             // The paths keep the order of the items.
             f.items = {itemOf(PasteboardTypes::fileURL, "file:///a/one.txt"),
                        itemOf(PasteboardTypes::fileURL, "file:///a/two.txt")};
         }), Case::files, [](const Content& c) {
             EXPECT_EQ(c.paths, (std::vector<QString>{"/a/one.txt", "/a/two.txt"}));
         }},
        {"a film by its extension in any case", factsOf(ClipKind::file, "trip", [&](Facts& f) {
             // There are no items here: the path comes from the metadata alone, and .MP4 must
             // match as .mp4 would.
             f.clip.metadata.firstFilePath = movie;
             f.existingFiles = {QString::fromStdString(movie)};
         }), Case::video, [&](const Content& c) { EXPECT_EQ(c.path, QString::fromStdString(movie)); }},
        {"a PDF", factsOf(ClipKind::file, "report", [&](Facts& f) {
             f.clip.metadata.firstFilePath = report;
             f.existingFiles = {QString::fromStdString(report)};
         }), Case::pdf, {}},
        {"an image file with its recognised text", factsOf(ClipKind::image, "cat", [&](Facts& f) {
             f.clip.metadata.firstFilePath = photo;
             f.existingFiles = {QString::fromStdString(photo)};
             f.recognizedText = QStringLiteral("MEOW");
         }), Case::image, [](const Content& c) { EXPECT_EQ(c.recognizedText, QStringLiteral("MEOW")); }},
        {"any other file", factsOf(ClipKind::file, "notes", [&](Facts& f) {
             f.items = {itemOf(PasteboardTypes::fileURL, "file:///docs/notes.txt")};
             f.existingFiles = {QString::fromStdString(notes)};
         }), Case::file, [&](const Content& c) { EXPECT_EQ(c.path, QString::fromStdString(notes)); }},
        {"a moved file names where it was", factsOf(ClipKind::file, "notes", [&](Facts& f) {
             // existingFiles stays empty, so the path is known but the file is not there, and the
             // message names it.
             f.clip.metadata.firstFilePath = notes;
         }), Case::missing, [&](const Content& c) {
             EXPECT_EQ(c.message, QStringLiteral("The file was moved or deleted:\n") + QString::fromStdString(notes));
         }},
        {"a moved screenshot falls back to its preview image", factsOf(ClipKind::screenshot, "shot", [&](Facts& f) {
             // The photo is not among the existing files, but a preview file is given, so an image
             // is shown instead of the missing message.
             f.clip.metadata.firstFilePath = photo;
             f.clip.previewAsset = std::string("ab/preview.png");
             f.previewAssetFile = QStringLiteral("/assets/ab/preview.png");
         }), Case::image, {}},
        {"an image whose preview name is unsound", factsOf(ClipKind::image, "img", [](Facts& f) {
             // A preview name alone is not enough: no preview file goes with this one and there
             // are no image bytes either.
             f.clip.previewAsset = std::string("../outside.png");
         }), Case::missing, [](const Content& c) { EXPECT_EQ(c.message, QStringLiteral("No image data")); }},
        {"an open locked image from its own bytes", factsOf(ClipKind::image, "img", [](Facts& f) {
             // Open, as only isLocked is set. With no file and no preview, the PNG item is enough.
             // Its bytes are just the start of a PNG, so the choice rests on the type and not on
             // decoding them.
             f.clip.isLocked = true;
             f.items = {itemOf(PasteboardTypes::png, "\x89PNG")};
         }), Case::image, {}},
        {"an image with nothing to show", factsOf(ClipKind::image, "img"), Case::missing, {}},
        {"a link keeps the scheme it was copied with", factsOf(ClipKind::link, "localhost:8080/x", [](Facts& f) {
             // The title has lost its scheme, so the address has to come from the copied string.
             f.items = {itemOf(PasteboardTypes::string, "http://localhost:8080/x")};
         }), Case::link, [](const Content& c) { EXPECT_EQ(c.url.toString(), QStringLiteral("http://localhost:8080/x")); }},
        {"a link that is no link shows as text", factsOf(ClipKind::link, "not a link"), Case::text, {}},
        {"an open locked address is its real title", factsOf(ClipKind::email, "masked", [](Facts& f) {
             // The clip's own title is only the masked one. The address must come from
             // unlockedTitle.
             f.clip.isLocked = true;
             f.unlockedTitle = "someone@example.com";
         }), Case::email, [](const Content& c) { EXPECT_EQ(c.address, QStringLiteral("someone@example.com")); }},
        {"a colour", factsOf(ClipKind::color, "#FF8800", [](Facts& f) { f.clip.metadata.colorHex = "#FF8800"; }),
         Case::color, [](const Content& c) { EXPECT_TRUE(c.color.has_value()); }},
        {"a colour that does not parse shows as text", factsOf(ClipKind::color, "#XYZ", [](Facts& f) {
             // A value that can't be parsed still leaves something to show, as with the link that
             // is no link above.
             f.clip.metadata.colorHex = "#XYZ";
         }), Case::text, {}},
        {"JSON is pretty-printed", factsOf(ClipKind::code, "{}", [](Facts& f) {
             f.clip.metadata.codeLanguage = "json";
             // The input is a single line, so a line break in the result can only come from the
             // formatting.
             f.items = {itemOf(PasteboardTypes::string, "{\"a\":1}")};
         }), Case::code, [](const Content& c) {
             EXPECT_EQ(c.language, "json");
             EXPECT_NE(c.raw.find('\n'), std::string::npos) << c.raw;
         }},
        {"a token is decoded", factsOf(ClipKind::text, std::string(expiredToken), [](Facts& f) {
             // The token's exp is 1, one second into 1970, so it counts as expired whatever the
             // clock says when the test runs.
             f.clip.metadata.textSubkind = TextSubkind::jwt;
             f.items = {itemOf(PasteboardTypes::string, expiredToken)};
         }), Case::code, [](const Content& c) {
             EXPECT_EQ(c.language, "JWT");
             EXPECT_NE(c.raw.find("// Payload (expired)"), std::string::npos) << c.raw;
         }},
        {"copied HTML shows rich", factsOf(ClipKind::text, "bold", [](Facts& f) {
             // One item with the same content as HTML and as plain text, together with the clip's
             // rich text flag.
             f.clip.metadata.isRichText = true;
             f.items = {ClipItem{{{std::string(PasteboardTypes::html), Bytes{'<', 'b', '>', 'x', '<', '/', 'b', '>'}},
                                  {std::string(PasteboardTypes::string), Bytes{'x'}}}}};
         }), Case::text, [](const Content& c) { EXPECT_TRUE(c.rich); }},
        {"the stored preview text stands in for missing items", factsOf(ClipKind::text, "title", [](Facts& f) {
             // With no items, the stored text wins over the title. The next case drops that too,
             // which leaves the title.
             f.previewText = "the whole text";
         }), Case::text, [](const Content& c) { EXPECT_EQ(c.text.text, QStringLiteral("the whole text")); }},
        {"the title when nothing else is there", factsOf(ClipKind::text, "title"), Case::text,
         [](const Content& c) { EXPECT_EQ(c.text.text, QStringLiteral("title")); }},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Content content = PreviewDocument::choose(c.facts);
        EXPECT_EQ(content.kind, c.expected);
        // Calling an empty std::function would throw. A wrong kind above doesn't stop the case, so
        // the check still runs and reports what the content held.
        if (c.check) {
            c.check(content);
        }
    }
}

} // namespace
} // namespace orvel
