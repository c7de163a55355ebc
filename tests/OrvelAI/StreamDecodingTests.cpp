/*
 * Tests the path from raw bytes to stream events, one layer at a time. LineSplitter turns byte
 * blocks into lines of valid UTF-8, SSEParser gathers lines into events, and SSEStreamDecoder
 * passes each finished event to a handler and returns the handler's result. Each layer keeps state
 * between calls, so inputs are cut at every position to show that block borders don't matter, and
 * finish is called last to release what is still pending. Size limits are checked at their edges
 * and through the error they cause.
 */
#include "OrvelAI/Streaming/LineSplitter.h"
#include "OrvelAI/Streaming/SSEParser.h"
#include "OrvelAI/Streaming/SSEStreamDecoder.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. A refused block
// adds no lines, and the last line without an end comes from finish.
std::vector<std::string> splitAll(LineSplitter& splitter, std::span<const ByteView> blocks) {
    std::vector<std::string> lines;
    for (const ByteView block : blocks) {
        auto pushed = splitter.push(block);
        EXPECT_TRUE(pushed.has_value());
        if (pushed) {
            lines.insert(lines.end(), pushed->begin(), pushed->end());
        }
    }
    if (auto last = splitter.finish()) {
        lines.push_back(*last);
    }
    return lines;
}

struct SplitCase {
    std::string_view bytes;
    std::vector<std::string> lines; // completed lines, then what finish returns
};

// A CR, an LF and a CR LF pair each end one line, so "a\r\nb\n\r\r" gives a, b and two empty
// lines. Invalid UTF-8 becomes U+FFFD, the bytes EF BF BD. The cut-off pair E2 82 is the start of
// a valid sequence and gets one replacement, while in ED A0 80 no byte continues a valid start, so
// it gets three.
const SplitCase splitCases[] = {
    {"a\r\nb\n\r\r", {"a", "b", "", ""}},
    {"\xC3\xA9\n", {"\xC3\xA9"}},
    {"x\xFFy\n", {"x\xEF\xBF\xBDy"}},
    {"\xE2\x82\n", {"\xEF\xBF\xBD"}}, // a cut-off sequence: one replacement
    {"abc", {"abc"}},
    {"abc\n", {"abc"}},
    {"\r\n\r\n", {"", ""}},
    {"\n\n", {"", ""}},
    {"a\rb", {"a", "b"}},
    {"a\n\rb\r\n", {"a", "", "b"}},
    {"", {}},
    {"data: {\"x\":\"\xF0\x9F\x98\x80\"}\r\n\r\n", {"data: {\"x\":\"\xF0\x9F\x98\x80\"}", ""}},
    // Longer lines, so that invalid bytes sit inside the wide scans too.
    {"0123456789abcdefghij\xFFklmnopqrstuvwxyz0123\n", {"0123456789abcdefghij\xEF\xBF\xBDklmnopqrstuvwxyz0123"}},
    {"abcdefgh\nijk\xED\xA0\x80lmnopqrstuvwxyz\r", {"abcdefgh", "ijk\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDlmnopqrstuvwxyz"}},
};

TEST(LineSplitter, CasesFedAtEverySplitPoint) {
    for (const SplitCase& c : splitCases) {
        const ByteView bytes = asBytes(c.bytes);
        // The range includes both ends, so the first or the second block may be empty. Other cuts
        // fall between CR and LF or inside a multi-byte character, where the splitter has to carry
        // state into the next push.
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string(c.bytes)) << " cut at " << cut);
            LineSplitter splitter;
            const ByteView blocks[] = {bytes.first(cut), bytes.subspan(cut)};
            EXPECT_EQ(splitAll(splitter, blocks), c.lines);
        }
        // And one byte at a time through the single-byte form.
        LineSplitter splitter;
        std::vector<std::string> lines;
        for (const std::uint8_t byte : bytes) {
            auto line = splitter.push(byte);
            ASSERT_TRUE(line.has_value());
            // The outer layer reports overflow and the inner one says whether this byte completed
            // a line; a single byte can complete one at most.
            if (*line) {
                lines.push_back(**line);
            }
        }
        if (auto last = splitter.finish()) {
            lines.push_back(*last);
        }
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(std::string(c.bytes));
    }
}

// The line is out as soon as its CR arrives, but the splitter still remembers the CR in case an LF
// follows. finish has no line left to give and clears that memory.
TEST(LineSplitter, FinishAfterACompletedLineGivesNothing) {
    LineSplitter splitter;
    ASSERT_TRUE(splitter.push(asBytes("abc\r")).has_value());
    EXPECT_TRUE(splitter.afterCR());
    EXPECT_EQ(splitter.finish(), std::nullopt);
    EXPECT_FALSE(splitter.afterCR());
    // The buffer is reused for the next line.
    EXPECT_EQ(splitter.push(asBytes("def\n")), std::vector<std::string>{"def"});
}

TEST(LineSplitter, ALineWithoutEndStopsAtOneMebibyte) {
    LineSplitter splitter;
    // Sixteen blocks of 64 KiB make exactly one mebibyte and are accepted; the seventeenth is
    // refused. The loop could run to 32, so a missing limit would show as no failure.
    const std::string block(64 * 1024, 'x');
    std::size_t accepted = 0;
    std::optional<StreamOverflow> failure;
    for (int i = 0; i < 32; ++i) { // 2 MiB, no line end anywhere
        auto pushed = splitter.push(asBytes(block));
        if (!pushed) {
            failure = pushed.error();
            break;
        }
        accepted += block.size();
    }
    EXPECT_EQ(failure, StreamOverflow::line);
    EXPECT_EQ(accepted, maximumStreamLineBytes);
    // It stays failed: nothing more is buffered.
    EXPECT_FALSE(splitter.push(asBytes("\n")).has_value());
    // The bytes held so far are dropped, so a cut-off line can't pass for a whole one.
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(LineSplitter, LineLengthLimitIsInclusive) {
    const std::string longest(maximumStreamLineBytes, 'a');
    LineSplitter fits;
    // The line end doesn't count towards the limit: this block is one byte longer than the limit
    // and still passes.
    const auto lines = fits.push(asBytes(longest + "\n"));
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->front().size(), maximumStreamLineBytes);

    LineSplitter tooLong;
    EXPECT_EQ(tooLong.push(asBytes(longest + "b\n")), std::unexpected(StreamOverflow::line));
    // The limit applies to the line as a whole, including bytes held from earlier pushes, not to
    // one block.
    LineSplitter tooLongInPieces;
    ASSERT_TRUE(tooLongInPieces.push(asBytes(longest)).has_value());
    EXPECT_EQ(tooLongInPieces.push(asBytes("b\n")), std::unexpected(StreamOverflow::line));
}

// The cut may be at most the body's size, as first and subspan require. A failed parse is reported
// here and then gives an empty list, so the caller's comparison can still run.
std::vector<SSEEvent> parseWhole(std::string_view body, std::size_t cut) {
    const ByteView bytes = asBytes(body);
    const ByteView blocks[] = {bytes.first(cut), bytes.subspan(cut)};
    auto events = SSEParser::parse(blocks);
    EXPECT_TRUE(events.has_value());
    return events.value_or(std::vector<SSEEvent>());
}

TEST(SSEParser, CasesFedAtEverySplitPoint) {
    using E = SSEEvent;
    struct Case {
        std::string_view body;
        std::vector<SSEEvent> events;
    };
    // One space after the colon is removed and a second is kept. Several data fields join with a
    // line feed, while a later event field replaces the earlier one. An event name or an empty
    // data field is enough to make an event, but blank lines alone give none, and neither do id
    // and retry fields.
    const Case cases[] = {
        {"data: value\n\n", {E{std::nullopt, "value"}}},
        {"data:value\n\n", {E{std::nullopt, "value"}}},
        {"data:  value\n\n", {E{std::nullopt, " value"}}},
        {"data: a\ndata: b\n\n", {E{std::nullopt, "a\nb"}}},
        {"event: ping\n\n", {E{"ping", ""}}},
        {": comment\nid: 7\nretry: 100\ndata: x\n\n", {E{std::nullopt, "x"}}},
        {"\n\n", {}},
        {"data: last", {E{std::nullopt, "last"}}}, // no blank line after the last event
        {"data\n\n", {E{std::nullopt, ""}}},
        {"data:\n\n", {E{std::nullopt, ""}}},
        {"event: a\nevent: b\ndata: x\n\n", {E{"b", "x"}}},
        {"Data: x\nEVENT: y\n\n", {}}, // field names are case-sensitive
        {"data: x\r\n\r\ndata: y\r\n\r\n", {E{std::nullopt, "x"}, E{std::nullopt, "y"}}},
        {"event:ping\ndata:{}\n\nevent: done\n", {E{"ping", "{}"}, E{"done", ""}}},
        {"data: a: b\n\n", {E{std::nullopt, "a: b"}}}, // split at the first colon only
        {"data: [DONE]\n\n", {E{std::nullopt, "[DONE]"}}},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
            EXPECT_EQ(parseWhole(c.body, cut), c.events) << testing::PrintToString(std::string(c.body)) << " cut at " << cut;
        }
    }
}

TEST(SSEParser, FeedAndFinish) {
    using Fed = std::expected<std::optional<SSEEvent>, StreamOverflow>;
    // Success without an event, which differs from an overflow error.
    const Fed nothing = Fed(std::optional<SSEEvent>());
    SSEParser parser;
    EXPECT_EQ(parser.feed(""), nothing); // nothing pending
    EXPECT_EQ(parser.feed("data: a"), nothing);
    // A comment line leaves the pending event untouched; the blank line after it completes that
    // event.
    EXPECT_EQ(parser.feed(":keep-alive"), nothing);
    EXPECT_EQ(parser.feed(""), Fed(std::optional(SSEEvent{std::nullopt, "a"})));
    EXPECT_EQ(parser.finish(), std::nullopt);
    EXPECT_EQ(parser.feed("event: end"), nothing);
    EXPECT_EQ(parser.finish(), std::optional(SSEEvent{"end", ""}));
    EXPECT_EQ(parser.finish(), std::nullopt); // emptied
}

TEST(SSEParser, OneEventsDataStopsAtOneMebibyte) {
    SSEParser parser;
    // Ten values hold 1,024,000 bytes and nine joining line feeds make 1,024,009, below the limit
    // of 1,048,576. An eleventh would bring it to 1,126,410. The field name and its space don't
    // count.
    const std::string line = "data: " + std::string(100 * 1024, 'd');
    std::optional<StreamOverflow> failure;
    int accepted = 0;
    for (int i = 0; i < 20 && !failure; ++i) {
        auto fed = parser.feed(line);
        if (!fed) {
            failure = fed.error();
        } else {
            ++accepted;
        }
    }
    EXPECT_EQ(failure, StreamOverflow::eventData);
    EXPECT_EQ(accepted, 10); // ten values and their nine line feeds fit; the eleventh does not
    // After an overflow the partial data is gone and isn't delivered as an event.
    EXPECT_EQ(parser.finish(), std::nullopt);
    // Many events of that size one after another are fine: the limit is per event.
    SSEParser steady;
    // The blank line empties the pending data, so about 3 MB pass in total without any event
    // nearing the limit.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(steady.feed(line).has_value());
        auto event = steady.feed("");
        ASSERT_TRUE(event.has_value() && event->has_value());
    }
}

TEST(SSEParser, ParseReportsAnOverlongBody) {
    // No line end ever comes, so the line limit is hit before any data field exists.
    const std::string endless(2 * 1024 * 1024, 'x');
    const ByteView blocks[] = {asBytes("data: "), asBytes(endless)};
    EXPECT_EQ(SSEParser::parse(blocks), std::unexpected(StreamOverflow::line));

    // Each line is well below the line limit, but with no blank line between them all twelve
    // values belong to one event and exceed its data limit.
    std::string manyLines;
    for (int i = 0; i < 12; ++i) {
        manyLines += "data: " + std::string(100 * 1024, 'y') + "\n";
    }
    const ByteView more[] = {asBytes(manyLines)};
    EXPECT_EQ(SSEParser::parse(more), std::unexpected(StreamOverflow::eventData));
}

TEST(SSEStreamDecoder, HandsWholeEventsToTheHandler) {
    std::vector<SSEEvent> seen;
    // Stands in for a provider's handler with three outcomes: the end marker, an error event and
    // plain text. The decoder returns each result as it is.
    SSEStreamDecoder decoder(AIProviderID::openAI, [&seen](const SSEEvent& event) -> StreamDecoder::Result {
        seen.push_back(event);
        if (event.data == "[DONE]") {
            return std::vector{AIStreamEvent::done()};
        }
        if (event.event == std::optional<std::string>("error")) {
            return std::unexpected(AIError::provider(event.data));
        }
        return std::vector{AIStreamEvent::delta(event.data)};
    });
    const auto none = StreamDecoder::Result(std::vector<AIStreamEvent>());
    EXPECT_EQ(decoder.feed("data: Hel"), none);
    EXPECT_EQ(decoder.feed(""), StreamDecoder::Result(std::vector{AIStreamEvent::delta("Hel")}));
    EXPECT_EQ(decoder.feed("event: error"), none);
    EXPECT_EQ(decoder.feed("data: Overloaded."), none);
    EXPECT_EQ(decoder.feed(""), StreamDecoder::Result(std::unexpected(AIError::provider("Overloaded."))));
    // The error before this didn't stop the decoder. With no blank line to follow, the event stays
    // pending until finish hands it over, and the second finish finds nothing.
    EXPECT_EQ(decoder.feed("data: [DONE]"), none);
    EXPECT_EQ(decoder.finish(), StreamDecoder::Result(std::vector{AIStreamEvent::done()}));
    EXPECT_EQ(decoder.finish(), none);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(SSEStreamDecoder, OverlongInputFailsWithTheProvidersSentence) {
    struct Case {
        AIProviderID provider;
        std::string_view sentence;
    };
    constexpr Case cases[] = {
        {AIProviderID::anthropic, "Unexpected response from Anthropic."},
        {AIProviderID::gemini, "Unexpected response from Google Gemini."},
        {AIProviderID::orvelCloud, "Unexpected response from Tavra Cloud."},
    };
    // Three values and two line feeds make 921,602 bytes and fit; the fourth goes past one
    // mebibyte, so five rounds are enough to fail.
    const std::string bigValue = "data: " + std::string(300 * 1024, 'z');
    // The value alone equals the line limit, and the field name and space take the line six bytes
    // past it.
    const std::string hugeLine = "data: " + std::string(maximumStreamLineBytes, 'z');
    for (const Case& c : cases) {
        int handled = 0;
        const auto handler = [&handled](const SSEEvent&) -> StreamDecoder::Result {
            ++handled;
            return std::vector<AIStreamEvent>();
        };
        SSEStreamDecoder growing(c.provider, handler);
        // A default-constructed result holds an empty event list, which counts as success and lets
        // the loop start.
        StreamDecoder::Result result;
        for (int i = 0; i < 5 && result; ++i) {
            result = growing.feed(bigValue);
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), AIError::provider(std::string(c.sentence)));
        EXPECT_EQ(result.error().errorDescription("en_US"), c.sentence);

        SSEStreamDecoder longLine(c.provider, handler);
        EXPECT_EQ(longLine.feed(hugeLine), StreamDecoder::Result(std::unexpected(AIError::unexpectedResponse(c.provider))));
        // No blank line was fed, so no event was completed and the handler had no reason to run.
        EXPECT_EQ(handled, 0);
    }
}

} // namespace
} // namespace orvel
