/*
 * Checks what the writer puts on a pasteboard in each mode and which text it draws from a clip.
 * The fixture's pasteboard notes the form of a write and then passes it to one in memory, so a
 * test can compare what was promised with what a reader really gets. The table of text cases calls
 * plainText directly and needs no pasteboard. The last test hands write a callback and checks the
 * moment at which it is called.
 */
#include "OrvelPaste/PasteboardWriter.h"

#include "PasteTestSupport.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvel {
namespace {

using namespace PasteboardTypes;
using PasteboardWriter::Mode;
using test::representation;
using test::textItem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A memory pasteboard that also keeps the shape of each write: which types came as
// bytes and which as providers, run only when read.
class ShapeRecordingPasteboard final : public Pasteboard {
public:
    struct Shape {
        std::string type;
        bool provided;
        bool operator==(const Shape&) const = default;
    };
    // One inner list per item, in the order written, for the latest write alone; a write of no
    // items leaves it empty.
    std::vector<std::vector<Shape>> lastWrite;

    ChangeCount changeCount() const override { return memory.changeCount(); }
    std::vector<std::string> types() const override { return memory.types(); }
    std::vector<Item> items() const override { return memory.items(); }
    std::optional<Bytes> data(const Item& item, std::string_view type) const override {
        return memory.data(item, type);
    }
    ChangeCount write(std::vector<WriteItem> items) override {
        lastWrite.clear();
        for (const WriteItem& item : items) {
            auto& shapes = lastWrite.emplace_back();
            for (const Representation& r : item) {
                shapes.push_back({r.type, std::holds_alternative<Provider>(r.content)});
            }
        }
        // Comes after the recording, because the items are moved away here. The memory pasteboard
        // also supplies the change count, so there is only one count to compare.
        return memory.write(std::move(items));
    }

    MemoryPasteboard memory;
};

// A missing item makes at() throw, which fails the test at once.
std::vector<std::string> typesOf(const Pasteboard& pasteboard, std::size_t index) {
    return pasteboard.items().at(index).types;
}

// Looks the item up anew at each call, so the read goes to the present contents. The result is
// nullopt when there is no data for the type, which differs from data of zero length.
std::optional<Bytes> read(const Pasteboard& pasteboard, std::size_t index, std::string_view type) {
    return pasteboard.data(pasteboard.items().at(index), type);
}

// Each test gets a new fixture and so a new pasteboard, which lets a test expect an exact change
// count.
class PasteboardWriterTest : public testing::Test {
protected:
    ShapeRecordingPasteboard pasteboard_;
};

TEST_F(PasteboardWriterTest, AnEmptyListEmptiesThePasteboardWithoutAMarkerInModeOriginal) {
    PasteboardWriter::write({textItem("before")}, Mode::original, pasteboard_);
    const auto count = PasteboardWriter::write({}, Mode::original, pasteboard_);
    EXPECT_EQ(count, pasteboard_.changeCount());
    // Two writes give a count of 2: emptying the pasteboard counts as a change like any other.
    EXPECT_EQ(count, 2);
    EXPECT_THAT(pasteboard_.items(), IsEmpty());
}

TEST_F(PasteboardWriterTest, AnEmptyListInModePlainTextWritesAnEmptyStringAndTheMarker) {
    const auto count = PasteboardWriter::write({}, Mode::plainText, pasteboard_);
    EXPECT_EQ(count, pasteboard_.changeCount());
    ASSERT_EQ(pasteboard_.items().size(), 1u);
    EXPECT_THAT(typesOf(pasteboard_, 0), ElementsAre(string, orvelMarker));
    // Both types are present with zero bytes. The marker says what it has to by being there, so it
    // carries no data.
    EXPECT_EQ(read(pasteboard_, 0, string), Bytes{});
    EXPECT_EQ(read(pasteboard_, 0, orvelMarker), Bytes{});
}

TEST_F(PasteboardWriterTest, OnlyTheFirstItemCarriesTheMarkerAndPngAloneAlsoOffersTiffOnDemand) {
    const Bytes png = test::encoded(test::sampleImage(), "PNG");
    // Deliberately no real TIFF: if the writer made a new one from the PNG beside it, these bytes
    // would not come back.
    const Bytes storedTiff = test::bytesOf("stored tiff bytes");
    const std::vector<ClipItem> items = {
        ClipItem{{representation(html, "<b>one</b>"), representation(string, "one")}},
        ClipItem{{{std::string(PasteboardTypes::png), png}}},
        ClipItem{{{std::string(PasteboardTypes::png), png}, {std::string(tiff), storedTiff}}},
    };

    PasteboardWriter::write(items, Mode::original, pasteboard_);

    using Shape = ShapeRecordingPasteboard::Shape;
    // True stands for a promised type. The first item has no PNG and gets only the marker; the
    // second has a PNG alone and gains a promised TIFF; the third brings its own TIFF, which is
    // written as plain bytes and not promised.
    EXPECT_THAT(pasteboard_.lastWrite,
                ElementsAre(ElementsAre(Shape{"public.html", false}, Shape{"public.utf8-plain-text", false},
                                        Shape{std::string(orvelMarker), false}),
                            ElementsAre(Shape{"public.png", false}, Shape{"public.tiff", true}),
                            ElementsAre(Shape{"public.png", false}, Shape{"public.tiff", false})));
    EXPECT_EQ(read(pasteboard_, 0, orvelMarker), Bytes{});
    EXPECT_EQ(read(pasteboard_, 0, string), test::bytesOf("one"));
    EXPECT_EQ(read(pasteboard_, 2, tiff), storedTiff);

    // The promised TIFF is the same picture; the PNG is handed out exactly as stored.
    EXPECT_EQ(read(pasteboard_, 1, PasteboardTypes::png), png);
    const auto tiffBytes = read(pasteboard_, 1, tiff);
    ASSERT_TRUE(tiffBytes);
    // The signature below copies four bytes, so a shorter result must stop the test here.
    ASSERT_GE(tiffBytes->size(), 4u);
    const Bytes signature(tiffBytes->begin(), tiffBytes->begin() + 4);
    // After the byte order comes the number 42 in two bytes: 42, 0 with the low byte first, or 0,
    // 42 with the high byte first.
    EXPECT_TRUE(signature == (Bytes{'I', 'I', 42, 0}) || signature == (Bytes{'M', 'M', 0, 42}));
    EXPECT_EQ(test::decoded(*tiffBytes), test::sampleImage());
}

TEST_F(PasteboardWriterTest, ImagesWithoutAUsablePngGetNoTiffData) {
    // The first item is a real picture, but a JPEG, and only a PNG leads to a TIFF. The second is
    // labelled PNG but cannot be decoded, which comes out only when the TIFF is read, as the
    // promise rests on the type alone.
    const std::vector<ClipItem> items = {
        ClipItem{{{std::string(jpeg), test::encoded(test::sampleImage(), "JPEG")}}},
        ClipItem{{representation(png, "not a picture at all")}},
    };
    PasteboardWriter::write(items, Mode::original, pasteboard_);

    EXPECT_THAT(typesOf(pasteboard_, 0), ElementsAre(jpeg, orvelMarker));
    // Promised, but a reader gets nothing for it.
    EXPECT_THAT(typesOf(pasteboard_, 1), ElementsAre(png, tiff));
    EXPECT_EQ(read(pasteboard_, 1, tiff), std::nullopt);
}

TEST_F(PasteboardWriterTest, PlainTextModeWritesTheItemsTextAsOneItem) {
    const std::vector<ClipItem> items = {
        ClipItem{
            {representation(fileURL, "file:///home/ann/My%20Notes.txt"), representation(string, "ignored")}},
        ClipItem{{representation(png, "image only")}},
        textItem("second line"),
    };
    PasteboardWriter::write(items, Mode::plainText, pasteboard_);
    ASSERT_EQ(pasteboard_.items().size(), 1u);
    EXPECT_THAT(typesOf(pasteboard_, 0), ElementsAre(string, orvelMarker));
    // The file URL wins over the text in the same item and its %20 becomes a space. The image adds
    // neither text nor an empty line, so two texts are joined by one line break.
    EXPECT_EQ(pasteboard_.string(), "/home/ann/My Notes.txt\nsecond line");
}

TEST(PasteboardWriterPlainText, TakesEachItemsTextByTheFirstRuleThatApplies) {
    // The byte C3 opens a two-byte UTF-8 character whose second byte never comes.
    const std::string badUtf8 = "caf\xC3";
    struct Case {
        std::string name;
        std::vector<ClipItem> items;
        std::optional<std::string> text;
    };
    // Within an item a file path comes first, then text, then the URL. A file slot without a valid
    // file URL is passed over, but text that is not UTF-8 ends the search. Items without text are
    // left out and the others joined by line breaks: two empty texts give "\n", while no text at
    // all gives nullopt, for which write in mode plainText puts down an empty string.
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt},
        {"no item has text", {ClipItem{{representation(png, "x")}}, ClipItem{}}, std::nullopt},
        {"file path, then text",
         {ClipItem{{representation(fileURL, "file:///tmp/a%C3%A9.txt")}}, textItem("next")},
         "/tmp/a\xC3\xA9.txt\nnext"},
        {"a web address in the file slot gives way to the text",
         {ClipItem{{representation(fileURL, "https://example.com/"), representation(string, "label")}}},
         "label"},
        {"a web address in the file slot gives way to the URL",
         {ClipItem{{representation(fileURL, "https://example.com/a"),
                    representation(url, "https://example.com/b")}}},
         "https://example.com/b"},
        {"an unparsable file URL is passed over",
         {ClipItem{{representation(fileURL, "file:///with space"), representation(string, "t")}}},
         "t"},
        {"text that is not UTF-8 hides the URL",
         {ClipItem{{representation(string, badUtf8), representation(url, "https://example.com/")}}},
         std::nullopt},
        {"URL text", {ClipItem{{representation(url, "https://example.com/")}}}, "https://example.com/"},
        {"the first representation of a type counts",
         {ClipItem{{representation(string, "first"), representation(string, "second")}}},
         "first"},
        {"empty texts still join", {textItem(""), textItem("")}, "\n"},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining cases run after a failure, and the name tells which one
        // failed.
        EXPECT_EQ(PasteboardWriter::plainText(c.items), c.text) << c.name;
    }
}

TEST_F(PasteboardWriterTest, TellsTheMonitorAfterEveryWriteOnceTheContentsAreInPlace) {
    std::vector<Pasteboard::ChangeCount> seen;
    // Notes the count at the moment of the call. It matches the count that write returns only if
    // the contents were already in place; a call made too early would note the count before.
    const auto acknowledge = [&] { seen.push_back(pasteboard_.changeCount()); };
    const auto first = PasteboardWriter::write({textItem("a")}, Mode::original, pasteboard_, acknowledge);
    // Emptying the pasteboard must be reported too, or the monitor would take it for someone
    // else's change.
    const auto second = PasteboardWriter::write({}, Mode::original, pasteboard_, acknowledge);
    const auto third = PasteboardWriter::write({}, Mode::plainText, pasteboard_, acknowledge);
    EXPECT_THAT(seen, ElementsAre(first, second, third));
}

} // namespace
} // namespace orvel
