#include "OrvelTransfer/TextExport.h"

#include "ExportTestSupport.h"
#include "OrvelCore/Model/PasteboardTypes.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace orvel {
namespace {

using namespace test;

Date at(std::string_view iso) { return *Date::fromIso8601(iso); }

ClipHeader header(std::int64_t id, ClipKind kind, std::string title, std::string_view created, std::string_view used) {
    ClipHeader h;
    h.id = id;
    h.kind = kind;
    h.title = std::move(title);
    h.createdAt = at(created);
    h.lastUsedAt = at(used);
    return h;
}

// Five clips in selection order; the Berlin calendar puts the 2nd and 3rd just after midnight.
struct Fixture {
    FakeExportStore store;
    Calendar berlin = *Calendar::make("Europe/Berlin");
    Date exportTime = at("2025-03-05T08:30:00Z");

    Fixture() {
        auto c1 = header(1, ClipKind::text, "Hello", "2025-03-04T05:06:07.900Z", "2025-03-04T22:59:30Z");
        c1.source.appName = "Text*Edit_";
        c1.copyCount = 2;
        c1.isPinned = true;
        auto c2 = header(2, ClipKind::link, "Docs [v2]", "2025-03-04T06:00:00Z", "2025-03-04T23:00:30.250Z");
        c2.source.bundleID = "org.example.browser";
        c2.metadata.linkTitle = std::string("Docs");
        c2.isProtected = true;
        auto c3 = header(3, ClipKind::code, "let x", "2025-03-04T07:00:00Z", "2025-03-04T23:00:30.250Z");
        c3.metadata.codeLanguage = std::string("swift");
        auto c4 = header(4, ClipKind::image, "Shot\r\nTitle", "2025-03-03T10:00:00Z", "2025-03-03T10:00:00Z");
        c4.source.url = *Url::parse("https://example.com/p");
        auto c5 = header(5, ClipKind::text, "Locked clip", "2025-03-01T00:00:00Z", "2025-03-01T00:00:00Z");
        c5.isLocked = true;
        c5.source.appName = "=HYPERLINK(\"http://x\")";
        store.headers = {c1, c2, c3, c4, c5};
        store.texts[1] = "Hello, \"world\"";
        store.texts[2] = "https://example.com/a(b)";
        store.texts[3] = "let x = ```a```\n";
        store.texts[5] = "never read: the clip is locked";
    }

    std::string render(ExportFormat format, std::size_t count = 5) {
        const auto out = TextExport::render(format, std::span(store.headers).first(count), store, exportTime, berlin);
        EXPECT_TRUE(out);
        return out.value_or("");
    }
};

TEST(TextExport, JSONBytes) {
    Fixture f;
    EXPECT_EQ(f.render(ExportFormat::json, 2), R"J({
  "clipCount" : 2,
  "clips" : [
    {
      "copyCount" : 2,
      "createdAt" : "2025-03-04T05:06:07Z",
      "id" : 1,
      "kind" : "text",
      "lastUsedAt" : "2025-03-04T22:59:30Z",
      "pinned" : true,
      "protected" : false,
      "source" : {
        "app" : "Text*Edit_"
      },
      "text" : "Hello, \"world\"",
      "title" : "Hello"
    },
    {
      "copyCount" : 0,
      "createdAt" : "2025-03-04T06:00:00Z",
      "id" : 2,
      "kind" : "link",
      "lastUsedAt" : "2025-03-04T23:00:30Z",
      "metadata" : {
        "linkTitle" : "Docs"
      },
      "pinned" : false,
      "protected" : true,
      "source" : {
        "bundleID" : "org.example.browser"
      },
      "text" : "https://example.com/a(b)",
      "title" : "Docs [v2]"
    }
  ],
  "exportedAt" : "2025-03-05T08:30:00Z",
  "format" : "orvel-json",
  "version" : 1
})J");
    EXPECT_EQ(f.render(ExportFormat::json, 0), R"J({
  "clipCount" : 0,
  "clips" : [],
  "exportedAt" : "2025-03-05T08:30:00Z",
  "format" : "orvel-json",
  "version" : 1
})J");
    // The document printed from its value has the same bytes as the one written clip by clip.
    std::vector<TextExport::Clip> clips;
    for (const auto& h : f.store.headers)
        clips.push_back({h, TextExport::text(h, f.store).value()});
    TextExport::JSONDocument document;
    document.exportedAt = f.exportTime;
    document.clipCount = 5;
    for (const auto& clip : clips)
        document.clips.emplace_back(clip);
    EXPECT_EQ(TextExport::json(clips, f.exportTime), TextExport::prettyJSON(nlohmann::json(document)));
    // Texts that are written as they are, and texts that need escaping or repair, against the
    // serializer's own output for each.
    const std::string texts[] = {"plain ascii 0-9 / ~", "tab\there", "line\nbreak", "del\x7f", "quote\"",
                                 "back\\slash",       "\x01ctrl",  "caf\xc3\xa9",  "bad \xff byte", ""};
    for (const auto& text : texts) {
        std::vector<TextExport::Clip> one{{f.store.headers[0], text}};
        TextExport::JSONDocument single;
        single.exportedAt = f.exportTime;
        single.clipCount = 1;
        single.clips.emplace_back(one[0]);
        EXPECT_EQ(TextExport::json(one, f.exportTime), TextExport::prettyJSON(nlohmann::json(single))) << text;
    }
    // The locked clip: no text key, and its stored text never read.
    const auto locked = f.render(ExportFormat::json);
    EXPECT_EQ(locked.find("never read"), std::string::npos);
    EXPECT_EQ(std::ranges::count(f.store.textReads, 5), 0);
}

TEST(TextExport, CSVBytes) {
    Fixture f;
    EXPECT_EQ(f.render(ExportFormat::csv),
              "id,kind,title,text,app,url,created,lastUsed,pinned\r\n"
              "1,text,Hello,\"Hello, \"\"world\"\"\",Text*Edit_,,2025-03-04T05:06:07Z,2025-03-04T22:59:30Z,true\r\n"
              "2,link,Docs [v2],https://example.com/a(b),org.example.browser,https://example.com/a(b),"
              "2025-03-04T06:00:00Z,2025-03-04T23:00:30Z,false\r\n"
              "3,code,let x,\"let x = ```a```\n\",,,2025-03-04T07:00:00Z,2025-03-04T23:00:30Z,false\r\n"
              "4,image,\"Shot\r\nTitle\",,,https://example.com/p,2025-03-03T10:00:00Z,2025-03-03T10:00:00Z,false\r\n"
              "5,text,Locked clip,,\"'=HYPERLINK(\"\"http://x\"\")\",,2025-03-01T00:00:00Z,2025-03-01T00:00:00Z,"
              "false\r\n");
    EXPECT_EQ(f.render(ExportFormat::csv, 0), "id,kind,title,text,app,url,created,lastUsed,pinned\r\n");
}

TEST(TextExport, CSVFieldsQuoteAndDisarmFormulas) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"plain", "plain"},
        {"   ", "   "},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a\rb", "\"a\rb\""},
        {"a\nb", "\"a\nb\""},
        {"=1+1", "'=1+1"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=HYPERLINK(\"http://evil\",\"click\")", "\"'=HYPERLINK(\"\"http://evil\"\",\"\"click\"\")\""},
        {"a=b", "a=b"},
    };
    for (const auto& [field, expected] : rows)
        EXPECT_EQ(TextExport::csvField(field), expected) << field;
}

TEST(TextExport, MarkdownBytes) {
    Fixture f;
    EXPECT_EQ(f.render(ExportFormat::markdown), "# Tavra export\n"
                                                "\n"
                                                "Exported 2025-03-05 09:30 \u00B7 5 clips\n"
                                                "\n"
                                                "## Wednesday, 5 March 2025\n"
                                                "\n"
                                                "### 00:00 \u00B7 Link\n"
                                                "\n"
                                                "[Docs \\[v2\\]](<https://example.com/a(b)>)\n"
                                                "\n"
                                                "### 00:00 \u00B7 Code\n"
                                                "\n"
                                                "````swift\n"
                                                "let x = ```a```\n"
                                                "````\n"
                                                "\n"
                                                "## Tuesday, 4 March 2025\n"
                                                "\n"
                                                "### 23:59 \u00B7 Text \u00B7 Text\\*Edit\\_ \u00B7 Pinned\n"
                                                "\n"
                                                "Hello, \"world\"\n"
                                                "\n"
                                                "## Monday, 3 March 2025\n"
                                                "\n"
                                                "### 11:00 \u00B7 Image\n"
                                                "\n"
                                                "_Shot Title_ from [example.com](https://example.com/p)\n"
                                                "\n"
                                                "## Saturday, 1 March 2025\n"
                                                "\n"
                                                "### 01:00 \u00B7 Text \u00B7 =HYPERLINK(\"http://x\")\n"
                                                "\n"
                                                "Locked clip\n");
    EXPECT_EQ(f.render(ExportFormat::markdown, 0), "# Tavra export\n\nExported 2025-03-05 09:30 \u00B7 0 clips\n");
    // In UTC the same instants fall on other days and times.
    f.berlin = *Calendar::make("UTC");
    const auto utc = f.render(ExportFormat::markdown, 2);
    EXPECT_NE(utc.find("## Tuesday, 4 March 2025\n\n### 23:00 \u00B7 Link"), std::string::npos) << utc;
    EXPECT_NE(utc.find("Exported 2025-03-05 08:30 \u00B7 2 clips\n"), std::string::npos);
}

TEST(TextExport, MarkdownLineBreaksCannotForgeHeadings) {
    const std::pair<std::string_view, std::string_view> inlineRows[] = {
        {"App\r\n# Forged", "App \\# Forged"},
        {"a\rb", "a b"},
        {"a\nb", "a b"},
        {"x\r\n\r\ny", "x  y"},
        {"*_`[]<>#\\", "\\*\\_\\`\\[\\]\\<\\>\\#\\\\"},
    };
    for (const auto& [text, expected] : inlineRows)
        EXPECT_EQ(TextExport::escapeInline(text), expected);
    EXPECT_EQ(TextExport::escapeLinkText("a [b]\r\n## c\\"), "a \\[b\\] ## c\\\\");

    ClipHeader h = header(1, ClipKind::image, "Title\r\n### Forged", "2025-03-04T00:00:00Z", "2025-03-04T00:00:00Z");
    h.source.appName = "Evil\r\n## App";
    h.source.url = *Url::parse("https://example.com/(x)");
    h.source.pageTitle = std::string("Page\n[x]");
    const TextExport::Clip clip{h, std::nullopt};
    const auto document = TextExport::markdown(std::span(&clip, 1), h.lastUsedAt, *Calendar::make("UTC"));
    EXPECT_NE(document.find("### 00:00 \u00B7 Image \u00B7 Evil \\#\\# App\n\n"
                            "_Title \\#\\#\\# Forged_ from [Page \\[x\\]](<https://example.com/(x)>)\n"),
              std::string::npos)
        << document;
}

TEST(TextExport, MarkdownClosesFencesTheTextLeavesOpen) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"intro\n```js\ncode", "intro\n```js\ncode\n```"},
        {"~~~~\nx\n~~~", "~~~~\nx\n~~~\n~~~~"},
        {"```\nclosed\n```", "```\nclosed\n```"},
        {"````\na\n```\nb", "````\na\n```\nb\n````"},
        {"   ```\nthree spaces", "   ```\nthree spaces\n```"},
        {"    ```\nindented code, not a fence", "    ```\nindented code, not a fence"},
        {"``` a ` b\nnot a fence", "``` a ` b\nnot a fence"},
        {"```\r\nwindows\r\n", "```\r\nwindows\n```"},
        {"no fence", "no fence"},
    };
    for (const auto& [text, expected] : rows) {
        const TextExport::Clip clip{header(1, ClipKind::text, "t", "2025-03-04T00:00:00Z", "2025-03-04T00:00:00Z"),
                                    std::string(text)};
        EXPECT_EQ(TextExport::markdownBody(clip), expected) << text;
    }
}

TEST(TextExport, MarkdownBodiesByKind) {
    const auto body = [](ClipHeader h, std::optional<std::string> text) {
        return TextExport::markdownBody({std::move(h), std::move(text)});
    };
    const auto make = [](ClipKind kind, std::string title) {
        return header(1, kind, std::move(title), "2025-03-04T00:00:00Z", "2025-03-04T00:00:00Z");
    };
    EXPECT_EQ(body(make(ClipKind::email, "a@b.c"), "a@b.c"), "[a@b.c](mailto:a@b.c)");
    auto color = make(ClipKind::color, "red");
    EXPECT_EQ(body(color, std::nullopt), "`red`");
    color.metadata.colorHex = std::string("#FF0000");
    EXPECT_EQ(body(color, std::nullopt), "`#FF0000`");
    EXPECT_EQ(body(make(ClipKind::code, "c"), "\n\nplain code\n"), "```\nplain code\n```");
    EXPECT_EQ(body(make(ClipKind::link, "not a link"), "not a link at all"), "not a link at all");
    auto files = make(ClipKind::file, "2 files");
    EXPECT_EQ(body(files, "/a/b_c\n/d"), "- /a/b\\_c\n- /d");
    EXPECT_EQ(body(files, std::nullopt), "- 2 files");
    files.metadata.fileNames = std::vector<std::string>{"x*.txt", "y"};
    EXPECT_EQ(body(files, std::nullopt), "- x\\*.txt\n- y");
    auto video = make(ClipKind::video, "clip");
    video.source.url = *Url::parse("https://Example.com/v");
    EXPECT_EQ(body(video, std::nullopt), "_clip_ from [example.com](https://Example.com/v)");
}

TEST(TextExport, TextOfFileClipsAndPlainDocument) {
    Fixture f;
    EXPECT_EQ(f.render(ExportFormat::plainText),
              "Hello, \"world\"\n---\nhttps://example.com/a(b)\n---\nlet x = ```a```\n\n---\nShot\r\nTitle\n---\nLocked clip\n");
    EXPECT_EQ(f.render(ExportFormat::plainText, 0), "");

    FakeExportStore store;
    auto files = header(7, ClipKind::file, "2 files", "2025-03-04T00:00:00Z", "2025-03-04T00:00:00Z");
    files.metadata.fileNames = std::vector<std::string>{"a b.txt", "c"};
    store.items[7] = {item({{std::string(PasteboardTypes::fileURL), bytesOf("file:///tmp/a%20b.txt")}}),
                      item({{std::string(PasteboardTypes::fileURL), bytesOf("file:///tmp/c")}})};
    store.texts[7] = "store text";
    EXPECT_EQ(TextExport::text(files, store).value(), std::optional<std::string>("/tmp/a b.txt\n/tmp/c"));
    store.items[7] = {};
    EXPECT_EQ(TextExport::text(files, store).value(), std::optional<std::string>("store text"));
    files.metadata.fileNames = std::optional<std::vector<std::string>>{};
    store.items[7] = {item({{std::string(PasteboardTypes::fileURL), bytesOf("file:///tmp/c")}})};
    store.itemReads.clear();
    EXPECT_EQ(TextExport::text(files, store).value(), std::optional<std::string>("store text"));
    EXPECT_TRUE(store.itemReads.empty()) << "items are read only for clips that list file names";
}

TEST(TextExport, ProgressAndStoreFailure) {
    Fixture f;
    std::vector<double> seen;
    ASSERT_TRUE(TextExport::render(ExportFormat::csv, std::span(f.store.headers).first(2), f.store, f.exportTime,
                                   f.berlin, [&](double v) { seen.push_back(v); }));
    EXPECT_EQ(seen, (std::vector<double>{0.475, 0.95}));
    f.store.headers[0].metadata.fileNames = std::vector<std::string>{"x"};
    f.store.failingItems = 1;
    EXPECT_FALSE(TextExport::render(ExportFormat::csv, f.store.headers, f.store, f.exportTime, f.berlin));
}

// Enough clips that the document is formatted in several runs on other threads. Clip p (in
// Markdown's order, newest first) was last used on day p / clipsPerDay in Berlin; `bigText`
// gives one clip a text over a mebibyte, which ends its run early.
struct LongFixture {
    FakeExportStore store;
    Calendar berlin = *Calendar::make("Europe/Berlin");
    Date exportTime = at("2025-03-05T08:30:00Z");

    LongFixture(std::size_t count, std::size_t clipsPerDay, std::optional<std::size_t> bigText = {}) {
        const Date lastDay = at("2025-03-04T22:30:00Z"); // 23:30 in Berlin: a day's clips stay on it
        const ClipKind kinds[] = {ClipKind::text, ClipKind::link, ClipKind::code, ClipKind::image, ClipKind::file};
        for (std::size_t p = 0; p < count; ++p) {
            // Selection order is the reverse of Markdown's, so the two orders differ.
            const auto id = static_cast<std::int64_t>(count - p);
            const double day = static_cast<double>(p / clipsPerDay) * 86'400;
            const double within = static_cast<double>(p % clipsPerDay) * 60;
            ClipHeader h = header(id, kinds[p % 5], "Clip " + std::to_string(id) + (p % 7 == 0 ? ", \"quoted\"" : ""),
                                  "2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z");
            h.lastUsedAt = lastDay.addingSeconds(-day - within);
            h.createdAt = h.lastUsedAt;
            h.isPinned = p % 3 == 0;
            h.isLocked = p % 11 == 0;
            if (p % 4 == 0)
                h.source.appName = "App\r\n# " + std::to_string(p % 9);
            if (h.kind == ClipKind::image)
                h.source.url = *Url::parse("https://example.com/" + std::to_string(p));
            std::string text = h.kind == ClipKind::link ? "https://example.com/a" + std::to_string(p)
                                                         : "text " + std::to_string(p) + (p % 6 == 0 ? "\n```open" : "");
            if (bigText == p)
                text.append(std::size_t{1} << 20, 'x');
            store.texts[id] = std::move(text);
            store.headers.push_back(std::move(h));
        }
        std::ranges::reverse(store.headers);
    }

    // The same document from clips gathered first and written one after another.
    std::string clipByClip(ExportFormat format) const {
        std::vector<TextExport::Clip> clips;
        for (const auto& h : store.headers)
            clips.push_back({h, TextExport::text(h, store).value()});
        switch (format) {
        case ExportFormat::json: return TextExport::json(clips, exportTime);
        case ExportFormat::csv: return TextExport::csv(clips);
        case ExportFormat::markdown: return TextExport::markdown(clips, exportTime, berlin);
        default: return TextExport::plainText(clips);
        }
    }
};

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(TextExport, LongDocumentsHaveTheBytesOfOneWriter) {
    // Days of 128 clips change exactly where runs of 256 meet; days of 100 change inside runs.
    const struct {
        std::size_t count;
        std::size_t clipsPerDay;
        std::optional<std::size_t> bigText;
    } rows[] = {{1000, 128, {}}, {1000, 100, {}}, {700, 90, 10}, {257, 256, {}}};
    const ExportFormat formats[] = {ExportFormat::json, ExportFormat::csv, ExportFormat::markdown,
                                    ExportFormat::plainText};
    for (const auto& row : rows) {
        LongFixture f(row.count, row.clipsPerDay, row.bigText);
        for (const auto format : formats) {
            std::vector<std::size_t> pieces;
            std::string document;
            const auto written = TextExport::write(format, f.store.headers, f.store, f.exportTime, f.berlin, {},
                                                   [&](std::string_view piece) {
                                                       pieces.push_back(piece.size());
                                                       document.append(piece);
                                                       return true;
                                                   });
            ASSERT_TRUE(written && *written);
            EXPECT_TRUE(document == f.clipByClip(format)) << rawValue(format) << " " << row.count << "/" << row.clipsPerDay;
            EXPECT_EQ(std::ranges::count(pieces, 0), 0);
            if (format == ExportFormat::markdown) {
                const std::size_t days = (row.count + row.clipsPerDay - 1) / row.clipsPerDay;
                EXPECT_EQ(occurrences(document, "\n## "), days) << row.count << "/" << row.clipsPerDay;
            }
            if (format == ExportFormat::json) {
                const auto parsed = nlohmann::json::parse(document);
                ASSERT_EQ(parsed["clips"].size(), row.count);
                for (std::size_t i = 0; i < row.count; ++i)
                    ASSERT_EQ(parsed["clips"][i]["id"], f.store.headers[i].id) << i;
            }
        }
        EXPECT_EQ(std::ranges::count_if(f.store.textReads, [&](std::int64_t id) { return (row.count - id) % 11 == 0; }),
                  0) << "a locked clip's text was read";
    }
}

TEST(TextExport, LongDocumentsStopAtAStoreFailureOrARefusedPiece) {
    LongFixture f(1000, 100, 10); // the long text makes the document several pieces
    std::vector<double> seen;
    ASSERT_TRUE(TextExport::render(ExportFormat::json, f.store.headers, f.store, f.exportTime, f.berlin,
                                   [&](double v) { seen.push_back(v); }));
    ASSERT_EQ(seen.size(), 1000u);
    EXPECT_TRUE(std::ranges::is_sorted(seen));
    EXPECT_DOUBLE_EQ(seen.back(), 0.95);

    for (const auto format : {ExportFormat::json, ExportFormat::markdown}) {
        f.store.failingText = f.store.headers[600].id;
        const auto failed = TextExport::render(format, f.store.headers, f.store, f.exportTime, f.berlin);
        ASSERT_FALSE(failed);
        EXPECT_NE(failed.error().description().find("text of clip"), std::string::npos);
        f.store.failingText.reset();

        std::size_t calls = 0;
        const auto refused = TextExport::write(format, f.store.headers, f.store, f.exportTime, f.berlin, {},
                                               [&](std::string_view) { return ++calls < 2; });
        ASSERT_TRUE(refused);
        EXPECT_FALSE(*refused);
        EXPECT_EQ(calls, 2u) << "no piece after the refused one";

        calls = 0;
        EXPECT_THROW(TextExport::write(format, f.store.headers, f.store, f.exportTime, f.berlin, {},
                                       [&](std::string_view) -> bool {
                                           if (++calls == 2)
                                               throw std::runtime_error("disk gone");
                                           return true;
                                       }),
                     std::runtime_error);
        EXPECT_EQ(calls, 2u);
    }
}

} // namespace
} // namespace orvel
