/*
 * Tests how Classifier::classify turns a ClipDraft into a clip with a kind, title, metadata,
 * search body and content hash. Small builders make text, image and file drafts, and the tests
 * adjust single fields before classifying. File URLs are looked at first, then image data, then
 * the text, and a draft with none of these still gets a fallback title. Later tests call the
 * static helpers behind these results directly: firstLine, linkDisplayTitle, textSubkind and
 * isScreenshotFileName. The hash depends only on the content, while the search body also takes in
 * the source.
 */
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Sha256.h"
#include "OrvelCore/Base/Text.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvel {
namespace {

using std::nullopt;

// Copies by the view's length, so data with NUL bytes arrives whole if the caller gives the
// length.
ClipRepresentation representation(std::string_view type, std::string_view data) {
    return {std::string(type), Bytes(data.begin(), data.end())};
}

// A text copy as the capture path delivers it: the text as an item and as plainText.
ClipDraft textDraft(std::string_view text) {
    ClipDraft draft;
    draft.items.push_back({{representation(PasteboardTypes::string, text)}});
    draft.plainText = std::string(text);
    return draft;
}

ClipDraft imageDraft(std::string_view type, std::string_view bytes) {
    ClipDraft draft;
    draft.items.push_back({{representation(type, bytes)}});
    return draft;
}

// Fills both fileURLs and the items, as a file copy carries both. Classification as files needs
// only fileURLs; the test with many files leaves the items empty.
ClipDraft fileDraft(std::initializer_list<std::string_view> paths) {
    ClipDraft draft;
    for (const auto path : paths) {
        draft.fileURLs.push_back(Url::fileUrl(path));
        draft.items.push_back(
            {{representation(PasteboardTypes::fileURL, Url::fileUrl(path).absoluteString())}});
    }
    return draft;
}

std::string hex(const Sha256::Digest& digest) {
    return Sha256::hex(digest);
}

using test::repeat;

// The draft is a function so that a row can build and adjust it in place; it runs once, when the
// loop reaches that row.
struct KindCase {
    std::string_view what;
    std::function<ClipDraft()> draft;
    ClipKind kind;
    std::string_view title;
};

// Files beat everything else. Image data beats text only if that text is missing or a link, since
// a link beside an image is taken as the image's address; beside "hello" the image is ignored and
// the clip is text. A URL in fileURLs that is not a file URL does not count as a file.
TEST(Classifier, KindPriorityAndTitles) {
    // An image's title shows its size only when width and height are both known, so a screenshot
    // with just a width is plain "Screenshot". Text of white space alone gives an empty title,
    // whereas a draft without usable text falls back to "Content", with the app's name in front if
    // there is one.
    const KindCase cases[] = {
        {"image beside plain text is text",
         [] {
             auto d = textDraft("hello");
             d.items.push_back({{representation(PasteboardTypes::png, "PNG")}});
             return d;
         },
         ClipKind::text, "hello"},
        {"image beside its link is an image",
         [] {
             auto d = textDraft("https://example.com/cat.png");
             d.items.push_back({{representation(PasteboardTypes::png, "PNG")}});
             d.hints.pixelWidth = 640;
             d.hints.pixelHeight = 480;
             return d;
         },
         ClipKind::image, "Image 640\u00D7480"},
        {"image alone", [] { return imageDraft(PasteboardTypes::tiff, "TIFF"); }, ClipKind::image, "Image"},
        {"screenshot with both sizes",
         [] {
             auto d = imageDraft(PasteboardTypes::png, "PNG");
             d.isScreenshot = true;
             d.hints.pixelWidth = 1920;
             d.hints.pixelHeight = 1080;
             return d;
         },
         ClipKind::screenshot, "Screenshot 1920\u00D71080"},
        {"screenshot with one size",
         [] {
             auto d = imageDraft(PasteboardTypes::png, "PNG");
             d.isScreenshot = true;
             d.hints.pixelWidth = 1920;
             return d;
         },
         ClipKind::screenshot, "Screenshot"},
        {"files win over image and text",
         [] {
             auto d = fileDraft({"/home/u/report.pdf"});
             d.items.push_back({{representation(PasteboardTypes::png, "PNG")}});
             d.plainText = "https://example.com";
             return d;
         },
         ClipKind::file, "report.pdf"},
        {"three files",
         [] {
             return fileDraft({"/d/report.pdf", "/d/a.png", "/e/b.mov"});
         },
         ClipKind::file, "report.pdf + 2 more"},
        {"screenshot-named image file", [] { return fileDraft({"/p/Screenshot 2024-05-01.png"}); },
         ClipKind::screenshot, "Screenshot 2024-05-01.png"},
        {"screen recording file",
         [] { return fileDraft({"/p/Screen Recording 2024-05-01 at 10.00.00.mov"}); }, ClipKind::video,
         "Screen Recording 2024-05-01 at 10.00.00.mov"},
        {"an https URL is no file",
         [] {
             auto d = textDraft("plain words");
             d.fileURLs.push_back(*Url::parse("https://example.com/a.png"));
             return d;
         },
         ClipKind::text, "plain words"},
        {"colour", [] { return textDraft("  #FF8800 "); }, ClipKind::color, "#FF8800"},
        {"link", [] { return textDraft("  HTTPS://www.a.b/docs/ "); }, ClipKind::link, "a.b/docs"},
        {"e-mail with mailto", [] { return textDraft("mailto:Anna@Example.com"); }, ClipKind::email,
         "Anna@Example.com"},
        {"code", [] { return textDraft("\n\ndef add(a, b):\n    return a + b"); }, ClipKind::code,
         "def add(a, b):"},
        {"plain text", [] { return textDraft("  Dear Anna,\nthanks"); }, ClipKind::text, "Dear Anna,"},
        {"white space only", [] { return textDraft("   "); }, ClipKind::text, ""},
        {"nothing usable",
         [] {
             ClipDraft d;
             d.plainText = "";
             d.items.push_back({{representation("com.example.custom", "x")}});
             return d;
         },
         ClipKind::text, "Content"},
        {"nothing usable from a named app",
         [] {
             ClipDraft d;
             d.source.appName = "Notes";
             return d;
         },
         ClipKind::text, "Notes content"},
    };
    for (const auto& c : cases) {
        const auto clip = Classifier::classify(c.draft());
        EXPECT_EQ(clip.kind, c.kind) << c.what;
        EXPECT_EQ(clip.title, c.title) << c.what;
    }
}

// The type decides before the position does: PNG wins although it is the last representation of
// the last item, behind TIFF, WebP and JPEG.
TEST(Classifier, ImagePriorityIsByTypeThenItem) {
    ClipDraft draft;
    draft.items.push_back(
        {{representation(PasteboardTypes::tiff, "TIFF"), representation("public.webp", "WEBP")}});
    draft.items.push_back(
        {{representation(PasteboardTypes::jpeg, "JPEG"), representation(PasteboardTypes::png, "PNG")}});
    const auto image = Classifier::imageData(draft);
    ASSERT_TRUE(image);
    EXPECT_EQ(asText(*image), "PNG");
    // The hash covers the same representation that imageData picks, so a change to the type order
    // also changes the hashes of clips that hold several formats.
    EXPECT_EQ(Classifier::classify(draft).contentHash, Classifier::sha256("imagePNG"));
    EXPECT_FALSE(Classifier::imageData(textDraft("no image")));
}

// fileType is nullopt where the extension is unknown or missing, and the clip must then carry no
// type at all.
struct FileCase {
    std::string_view path;
    bool markedScreenshot;
    ClipKind kind;
    std::optional<std::string_view> fileType;
};

TEST(Classifier, SingleFileKindsFollowTheType) {
    // A movie type decides first, so "capture.mov" stays a video even when marked as a screenshot.
    // Then comes the screenshot mark or name, which overrides the other types, so even a marked
    // "notes.txt" becomes a screenshot. Only after that does an image type count. The name check
    // is case-sensitive: "screenshot.png" is just an image.
    const FileCase cases[] = {
        {"/x/Screenshot 2024-05-01.png", false, ClipKind::screenshot, "public.png"},
        {"/x/screenshot.png", false, ClipKind::image, "public.png"},
        {"/x/Screen Recording 1.mov", false, ClipKind::video, "com.apple.quicktime-movie"},
        {"/x/Capture d\u2019e\u0301cran.txt", false, ClipKind::screenshot, "public.plain-text"},
        {"/x/clip.MP4", false, ClipKind::video, "public.mpeg-4"},
        {"/x/clip.m2v", false, ClipKind::video, "public.mpeg-2-video"},
        {"/x/photo.jpeg", false, ClipKind::image, "public.jpeg"},
        {"/x/notes.txt", false, ClipKind::file, "public.plain-text"},
        {"/x/blob.unknownext", false, ClipKind::file, nullopt},
        {"/x/Makefile", false, ClipKind::file, nullopt},
        {"/x/capture.mov", true, ClipKind::video, "com.apple.quicktime-movie"},
        {"/x/notes.txt", true, ClipKind::screenshot, "public.plain-text"},
        {"/x/blob.unknownext", true, ClipKind::screenshot, nullopt},
    };
    for (const auto& c : cases) {
        auto draft = fileDraft({c.path});
        draft.isScreenshot = c.markedScreenshot;
        draft.hints.fileType = "hint.type"; // always replaced, even by nothing
        const auto clip = Classifier::classify(draft);
        EXPECT_EQ(clip.kind, c.kind) << c.path;
        EXPECT_EQ(clip.metadata.fileType, c.fileType) << c.path;
        // The path is the decoded one, with plain spaces, and not the escaped text of the URL.
        EXPECT_EQ(clip.metadata.firstFilePath, std::string(c.path)) << c.path;
    }
}

TEST(Classifier, ManyFilesKeepTwentyNamesAndListEverythingForSearch) {
    ClipDraft draft;
    std::vector<std::string> names;
    std::string folders;
    // Twenty-one files are one more than the metadata keeps. They share three folders, so the
    // folder list below has repeats.
    for (int i = 1; i <= 21; ++i) {
        const std::string folder = "/f" + std::to_string(i % 3);
        names.push_back("file " + std::to_string(i) + ".png");
        draft.fileURLs.push_back(Url::fileUrl(folder + "/" + names.back()));
        // One entry per file, repeats included: the search body lists a folder again for each file
        // in it.
        folders += "\n" + folder;
    }
    draft.hints.pixelWidth = 10; // untouched by file classification
    draft.source.appName = "Files";
    const auto clip = Classifier::classify(draft);

    EXPECT_EQ(clip.kind, ClipKind::file); // more than one file is never an image
    // The title counts the files beyond the first, so 21 files give "+ 20 more", which has nothing
    // to do with the limit of twenty names.
    EXPECT_EQ(clip.title, "file 1.png + 20 more");
    ASSERT_TRUE(clip.metadata.fileNames);
    EXPECT_EQ(*clip.metadata.fileNames, std::vector<std::string>(names.begin(), names.begin() + 20));
    std::string allNames;
    for (const auto& name : names) {
        allNames += (allNames.empty() ? "" : "\n") + name;
    }
    // The cut to twenty names applies to the metadata alone. All 21 names stay searchable,
    // followed by the folders in file order and then the source.
    EXPECT_EQ(clip.searchBody, allNames + folders + "\nFiles");
    EXPECT_EQ(clip.metadata.fileType, "public.png");
    EXPECT_EQ(clip.metadata.firstFilePath, "/f1/file 1.png");
    EXPECT_EQ(clip.metadata.pixelWidth, 10);

    // Exactly twenty keeps all twenty.
    draft.fileURLs.pop_back();
    EXPECT_EQ(Classifier::classify(draft).metadata.fileNames->size(), 20u);
}

TEST(Classifier, TextMetadataAndHints) {
    // A link gets word, character and line counts like other texts, but the colour and subkind
    // hints are left as they came, because only the matching branches replace them.
    auto link = textDraft("https://example.com");
    link.hints.colorHex = "#000000";
    link.hints.textSubkind = TextSubkind::phone;
    // HTML beside the plain text is what makes the clip count as rich text; the plain draft
    // further down has none and gets false.
    link.items.front().representations.push_back(representation(PasteboardTypes::html, "<a>"));
    auto clip = Classifier::classify(link);
    EXPECT_EQ(clip.metadata.colorHex, "#000000"); // not the colour branch: hint kept
    EXPECT_EQ(clip.metadata.textSubkind, TextSubkind::phone);
    EXPECT_EQ(clip.metadata.isRichText, true);
    EXPECT_EQ(clip.metadata.wordCount, 1);
    EXPECT_EQ(clip.metadata.characterCount, 19);
    EXPECT_EQ(clip.metadata.lineCount, 1);

    auto plain = textDraft("one two\nthree");
    // A wrong hint on purpose: for plain text the subkind is always worked out afresh, and these
    // two lines match none.
    plain.hints.textSubkind = TextSubkind::phone;
    clip = Classifier::classify(plain);
    EXPECT_EQ(clip.metadata.textSubkind, nullopt); // replaced even by nothing
    EXPECT_EQ(clip.metadata.isRichText, false);
    EXPECT_EQ(clip.metadata.wordCount, 3);
    EXPECT_EQ(clip.metadata.lineCount, 2);

    // JSON sets two fields at once, the code language and the subkind.
    clip = Classifier::classify(textDraft("{\"a\": [1, 2]}"));
    EXPECT_EQ(clip.kind, ClipKind::code);
    EXPECT_EQ(clip.metadata.codeLanguage, "json");
    EXPECT_EQ(clip.metadata.textSubkind, TextSubkind::json);

    auto python = textDraft("def f():\n    return 1");
    // For code in other languages the subkind is not touched, so even this unfitting hint
    // survives.
    python.hints.textSubkind = TextSubkind::number;
    clip = Classifier::classify(python);
    EXPECT_EQ(clip.metadata.codeLanguage, "python");
    EXPECT_EQ(clip.metadata.textSubkind, TextSubkind::number);

    clip = Classifier::classify(textDraft(" rgb(255, 136, 0) "));
    // The hex form comes from the three numbers: 255 is FF, 136 is 88 and 0 is 00. The title keeps
    // the notation the text was written in, without the outer spaces.
    EXPECT_EQ(clip.metadata.colorHex, "#FF8800");
    EXPECT_EQ(clip.title, "rgb(255, 136, 0)");

    clip = Classifier::classify(textDraft("123e4567-e89b-12d3-a456-426614174000"));
    EXPECT_EQ(clip.metadata.textSubkind, TextSubkind::uuid);

    // Image and other clips leave the hints alone.
    auto image = imageDraft(PasteboardTypes::png, "PNG");
    image.hints.wordCount = 7;
    // The whole metadata is compared, so an image clip must neither change a hint nor add a field
    // of its own.
    EXPECT_EQ(Classifier::classify(image).metadata, image.hints);
}

TEST(Classifier, SearchBodyKeepsTheFirstHundredThousandCharacters) {
    // Three bytes per character, so a byte cut would show.
    const std::string character = "e\u0301";
    // The leading space counts as one character, and a letter with its combining accent as one
    // more. The body therefore keeps the space and maxIndexedCharacters - 1 letters, and the cut
    // never parts a letter from its accent.
    const std::string text = " " + repeat(character, Classifier::maxIndexedCharacters + 5);
    auto draft = textDraft(text);
    draft.source.appName = "Editor";
    const auto clip = Classifier::classify(draft);
    EXPECT_EQ(clip.searchBody, " " + repeat(character, Classifier::maxIndexedCharacters - 1) + "\nEditor");
    // The hash is taken over the whole trimmed text and not the shortened body, so long texts that
    // differ only after the cut stay different clips.
    EXPECT_EQ(clip.contentHash, Classifier::sha256("text\n" + std::string(Text::trimmed(text))));

    // Short texts keep their surrounding white space in the body.
    EXPECT_EQ(Classifier::classify(textDraft("  hi \n")).searchBody, "  hi \n");
}

TEST(Classifier, SearchBodiesEndWithTheSource) {
    ClipSource web;
    web.appName = "Browser";
    // The host goes into the search text as written, "Docs.Example.COM", without user or port,
    // although Url::host() returns it in lower case.
    web.url = Url::parse("https://user@Docs.Example.COM:8443/a?b=1");
    web.pageTitle = "";
    // A set field adds a line break and its text, in the order app, host, URL, page title. The
    // page title here is set but empty, which is why the tail ends with a bare line break.
    const std::string tail = "\nBrowser\nDocs.Example.COM\nhttps://user@Docs.Example.COM:8443/a?b=1\n";
    EXPECT_EQ(Classifier::sourceSearchText(web), tail);

    auto text = textDraft("hello");
    text.source = web;
    EXPECT_EQ(Classifier::classify(text).searchBody, "hello" + tail);

    auto image = imageDraft(PasteboardTypes::png, "PNG");
    image.source = web;
    // An image has no text of its own, so its title stands in as the body.
    EXPECT_EQ(Classifier::classify(image).searchBody, "Image" + tail);

    ClipDraft other;
    // "com.b" appears twice but is listed once. The types are sorted by bytes, which puts
    // "Z.first" ahead of "com.a" because upper-case letters come before lower-case ones.
    other.items.push_back({{representation("com.b", "1"), representation("com.a", "2")}});
    other.items.push_back({{representation("com.b", "3"), representation("Z.first", "")}});
    other.source = web;
    EXPECT_EQ(Classifier::classify(other).searchBody, "Z.first com.a com.b" + tail);

    ClipSource notes;
    notes.appName = "Notes";
    // Fields that are not set add nothing, not even a line break, so an empty source gives an
    // empty string.
    EXPECT_EQ(Classifier::sourceSearchText(notes), "\nNotes");
    EXPECT_EQ(Classifier::sourceSearchText(ClipSource{}), "");
    ClipSource mail;
    mail.url = Url::parse("mailto:a@b.c"); // no host: only the URL text
    EXPECT_EQ(Classifier::sourceSearchText(mail), "\nmailto:a@b.c");
}

TEST(ContentHash, MatchesTheDefinedBytes) {
    struct Case {
        std::string_view what;
        std::function<ClipDraft()> draft;
        std::string_view sha256;
    };
    // The digests are written out instead of being computed with Classifier::sha256, so a change
    // to the hashed bytes fails here even if code and helper change together. In the files row
    // "/a/./c/../x.txt" is first reduced to "/a/x.txt" and then sorts ahead of "/b/y.txt",
    // although it was given second.
    const Case cases[] = {
        {"text: 'text' LF trimmed text", [] { return textDraft(" \t hello\r\n"); },
         "ad3337ceb6f66348ab0d0553950fcf3ef9edb929aca91efbd1eb84f9a014cfbe"},
        {"white space only", [] { return textDraft("   "); },
         "b9e68e1bea3e5b19ca6b2f98b73a54b73daafaa250484902e09982e07a12e733"},
        {"files: sorted standardized paths",
         [] {
             return fileDraft({"/b/y.txt", "/a/./c/../x.txt"});
         },
         "1ab451c1a6f095cf962186bad002a09cbf44aa783753f36ac3bfaa51672dd4f3"},
        {"image: 'image' then its bytes", [] { return imageDraft(PasteboardTypes::png, "PNGDATA"); },
         "ca096e62f1cecc9c2d6eb80fd8c619f731d61af515198a2574c4823866d72247"},
        {"other: each type then its data",
         [] {
             ClipDraft d;
             d.items.push_back({{representation(PasteboardTypes::string, "ab")}});
             d.items.push_back({{representation("com.example.custom", std::string_view("\0\1", 2))}});
             return d;
         },
         "1f711be7057b0da5f5ab1447fa6db1d1ce7c79041f4c4faa5b111882135d755e"},
        {"no representations at all", [] { return ClipDraft{}; },
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(Classifier::classify(c.draft()).contentHash), c.sha256) << c.what;
    }
}

TEST(ContentHash, SameContentSameHashOtherContentOtherHash) {
    const auto hashOf = [](const ClipDraft& draft) { return Classifier::classify(draft).contentHash; };

    // Copying the same text again, with other white space or from elsewhere, is the same clip.
    auto again = textDraft("\n  hello world \t\n");
    // Neither the source nor the added HTML goes into a text's hash; only the trimmed plain text
    // does.
    again.source.appName = "Terminal";
    again.items.front().representations.push_back(
        representation(PasteboardTypes::html, "<b>hello world</b>"));
    EXPECT_EQ(hashOf(textDraft("hello world")), hashOf(again));
    // Every text kind hashes the same way.
    EXPECT_EQ(hashOf(textDraft("#FF8800")), Classifier::sha256("text\n#FF8800"));
    // An image beside unrelated text plays no part.
    auto withImage = textDraft("hello world");
    withImage.items.push_back({{representation(PasteboardTypes::png, "PNG")}});
    EXPECT_EQ(hashOf(withImage), hashOf(textDraft("hello world")));
    // File order does not matter.
    EXPECT_EQ(hashOf(fileDraft({"/b/y.txt", "/a/x.txt"})), hashOf(fileDraft({"/a/x.txt", "/b/y.txt"})));
    // The same image bytes are the same clip whatever the title.
    auto screenshot = imageDraft(PasteboardTypes::png, "PNG");
    // The mark and the sizes change the kind to screenshot and the title to "Screenshot 1×1",
    // while the hashed bytes stay those of the image.
    screenshot.isScreenshot = true;
    screenshot.hints.pixelWidth = 1;
    screenshot.hints.pixelHeight = 1;
    EXPECT_EQ(hashOf(screenshot), hashOf(imageDraft(PasteboardTypes::png, "PNG")));

    // Near misses on purpose: inner white space and letter case matter in texts, case matters in
    // paths, and the same bytes "PNG" hash differently under a type that is not an image.
    const std::vector<ClipDraft> distinct = {
        textDraft("hello world"),
        textDraft("hello  world"),
        textDraft("Hello world"),
        textDraft("hello"),
        imageDraft(PasteboardTypes::png, "PNG"),
        imageDraft(PasteboardTypes::png, "PNG2"),
        fileDraft({"/a/x.txt"}),
        fileDraft({"/a/x.txt", "/b/y.txt"}),
        fileDraft({"/a/X.txt"}),
        imageDraft("com.example.custom", "PNG"),
        ClipDraft{},
    };
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        // Starting at i + 1 compares each pair once and no draft with itself: 11 drafts make 55
        // pairs.
        for (std::size_t j = i + 1; j < distinct.size(); ++j) {
            EXPECT_NE(hashOf(distinct[i]), hashOf(distinct[j])) << i << " vs " << j;
        }
    }
}

TEST(ClassifierFirstLine, TakesTheFirstLineWithContent) {
    // Besides LF and CRLF, the separators U+0085, U+2028 and U+2029 end a line. Lines with only
    // white space are skipped, and the one found is trimmed and cut to 240 characters, with a
    // letter and its combining accent counting as one. Without any content the result is empty.
    const std::pair<std::string, std::string> cases[] = {
        {"\n\n   \n  Title here  \nrest", "Title here"},
        {"\r\n\u2028\tfirst\u2029second", "first"},
        {"a\u0085b", "a"},
        {"   ", ""},
        {"", ""},
        {"\u00A0x\u3000", "x"}, // Zs spaces are trimmed
        {repeat("x", 300), repeat("x", 240)},
        {repeat("e\u0301", 241) + "\nz", repeat("e\u0301", 240)},
    };
    for (const auto& [text, line] : cases) {
        EXPECT_EQ(Classifier::firstLine(text), line) << text;
    }
}

TEST(ClassifierLinkTitle, DropsSchemeWwwAndOneSlash) {
    const std::pair<std::string, std::string> cases[] = {
        {"  HTTPS://www.a.b/docs/ ", "a.b/docs"},
        {"http://a.b/", "a.b"},
        {"https://http://a.b", "a.b"},
        {"WWW.a.b", "a.b"},
        {"ftp://a.b//", "ftp://a.b/"},
        {"https://a.b/" + repeat("p", 300), "a.b/" + repeat("p", 236)},
    };
    for (const auto& [text, title] : cases) {
        EXPECT_EQ(Classifier::linkDisplayTitle(text), title) << text;
    }
}

TEST(ClassifierTextSubkind, OneLineTextsOnly) {
    const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
    // The text is trimmed before the check for a single line, so a UUID followed by just a line
    // break still counts, while one with a second line does not. The last row begins like a file
    // path but is 16385 bytes long, and gets no subkind.
    const std::pair<std::string, std::optional<TextSubkind>> cases[] = {
        {"  " + uuid + "\n", TextSubkind::uuid},
        {uuid + "\nmore", nullopt},
        {uuid + "\r\nmore", nullopt},
        {"/usr/local/bin", TextSubkind::filePath},
        {"+1 (555) 010-9999", TextSubkind::phone},
        {"42", TextSubkind::number},
        {"{\"a\": 1}", nullopt}, // json comes only from the code-language step
        {"just words", nullopt},
        {"/" + repeat("a", 16384), nullopt},
    };
    for (const auto& [text, subkind] : cases) {
        // Only the start of the text is printed, so the very long row does not flood the output.
        EXPECT_EQ(Classifier::textSubkind(text), subkind) << text.substr(0, 60);
    }
}

TEST(ScreenshotFileName, MatchesPrefixesCanonically) {
    // Composed and decomposed accents must match the same prefix, so names are normalised before
    // comparing. The prefix must also end where a character ends: "Screenshot" plus a combining
    // accent starts with the right bytes but is refused. The match is case-sensitive and starts at
    // the first byte, so a leading space is enough to fail.
    const std::pair<std::string_view, bool> cases[] = {
        {"Capture d'\u00E9cran 2024.png", true},
        {"Capture d\u2019\u00E9cran 2024.png", true},
        {"Capture d\u2019e\u0301cran 2024.png", true}, // decomposed é
        {"Bildschirmfoto", true},
        {"\u30B9\u30AF\u30EA\u30FC\u30F3\u30B7\u30E7\u30C3\u30C8 1.png", true},
        {"Captura de ecra\u0303.png", true},
        {" Screenshot.png", false},
        {"screenshot.png", false},
        {"Screenshot\u0301.png", false}, // the last letter is another character
        {"Screensho", false},
        {"", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(Classifier::isScreenshotFileName(name), expected) << name;
    }
    // Holds for the whole list, so a newly added prefix is checked too. One stored in decomposed
    // form would never match a composed name.
    for (const auto prefix : Classifier::screenshotNamePrefixes) {
        EXPECT_EQ(Text::nfc(prefix), prefix); // compared byte for byte with composed names
        EXPECT_TRUE(Classifier::isScreenshotFileName(std::string(prefix) + " 1.png")) << prefix;
    }
}

// Calls the name check from four threads at once, 600 times in each, to show that the answers do
// not depend on which thread asks or which comes first.
TEST(ScreenshotFileName, AgreesAcrossThreads) {
    const std::vector<std::pair<std::string, bool>> names = {{"Capture d\u2019e\u0301cran.png", true},
                                                             {"Sn\u00EDmek obrazovky.png", true},
                                                             {"holiday.png", false}};
    // Each thread counts in its own element, so the counters need no lock, and the comparison is
    // left to the main thread.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        // The index t is captured by value because the loop goes on changing it while the thread
        // runs. The rest is captured by reference and outlives the threads, as they are joined
        // before the test returns.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (const auto& [name, expected] : names) {
                    wrong[t] += Classifier::isScreenshotFileName(name) != expected;
                }
            }
        });
    }
    // The counts may be read only after the joins; before that the threads could still be writing
    // them.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
} // namespace orvel
