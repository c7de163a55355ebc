// The preview document over a real library and lock service: what it shows for each kind and
// state, its title, facts and buttons, the link modes, and the unlock road of a locked item.

#include "OrvelUI/Preview/PreviewDocumentSupport.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelUI/Panel/CodePane.h"
#include "OrvelUI/Preview/ColorPreview.h"
#include "OrvelUI/Preview/EmailCard.h"
#include "OrvelUI/Preview/FileCard.h"
#include "OrvelUI/Preview/FileListPreview.h"
#include "OrvelUI/Preview/HostedViewsModule.h"
#include "OrvelUI/Preview/ImagePreview.h"
#include "OrvelUI/Preview/LinkCard.h"
#include "OrvelUI/Preview/LockedCard.h"
#include "OrvelUI/Preview/PDFPreview.h"
#include "OrvelUI/Preview/PreviewFrameFooter.h"
#include "OrvelUI/Preview/PreviewWindow.h"
#include "OrvelUI/Preview/PreviewFrameHeader.h"
#include "OrvelUI/Preview/TextPreview.h"
#include "OrvelUI/Preview/VideoPreview.h"
#include "OrvelUI/Preview/WebPagePreview.h"
#include "OrvelUI/Shared/CardIconButton.h"
#include "OrvelUI/Panel/KeyHint.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvel {
namespace {

using Case = PreviewDocument::Content::Case;
using LinkMode = PreviewDocument::LinkMode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// base64url of {"alg":"HS256"} and {"sub":"42","exp":1}: expired long ago.
constexpr std::string_view expiredToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiIsImV4cCI6MX0.c2ln";

// Adds a scratch folder and helpers that reshape headers. The helpers take the header by value, so
// the stored clip and the caller's copy stay as they were.
class PreviewDocumentViews : public test::PreviewDocumentTest {
protected:
    // Writes a file and returns its full path. Calling it again with the same name rewrites that
    // file and returns the same path. The default content is one byte, so a "doc.pdf" made this
    // way is a PDF by name alone.
    QString file(const QString& name, const QByteArray& bytes = "x") {
        const QString path = scratch.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    ClipHeader withKind(ClipHeader clip, ClipKind kind) {
        clip.kind = kind;
        return clip;
    }
    // The path need not exist; the moved-file cases pass one that does not.
    ClipHeader withPath(ClipHeader clip, ClipKind kind, const QString& path) {
        clip.kind = kind;
        clip.metadata.firstFilePath = path.toStdString();
        return clip;
    }

    QTemporaryDir scratch;
};

// One row of the table below. The clip is built when the loop reaches the row, and check may be
// left empty where the kind says enough.
struct ViewCase {
    const char* name;
    std::function<ClipHeader(PreviewDocumentViews&)> clip;
    Case expected;
    // Checks the content and the view made for it.
    std::function<void(const PreviewDocument&)> check;
};

// Returns a check that the document's view is a View or derives from it. On failure the message
// names the class that was found.
template <class View> std::function<void(const PreviewDocument&)> shows() {
    return [](const PreviewDocument& document) {
        EXPECT_NE(qobject_cast<View*>(document.contentView()), nullptr)
            << "shows " << document.contentView()->metaObject()->className();
    };
}

// Runs each row through the same steps: build the clip, make its document, compare the kind, then
// run the row's own check. A mismatch is recorded without ending the loop, so one run reports on
// every row.
TEST_F(PreviewDocumentViews, PicksTheViewForEachKindAndState) {
    const std::vector<ViewCase> cases = {
        {"plain text", [this](auto&) { return this->insertText("hello there\nsecond line"); }, Case::text,
         [](const PreviewDocument& d) {
             shows<TextPreview>()(d);
             EXPECT_FALSE(d.content().rich);
             EXPECT_EQ(d.content().text.text, QStringLiteral("hello there\nsecond line"));
         }},
        {"code with its language",
         [this](auto&) {
             // The kind and language are set by hand, so the row does not depend on how the
             // classifier reads such a short snippet.
             ClipHeader c = this->withKind(this->insertText("let x = 1"), ClipKind::code);
             c.metadata.codeLanguage = std::string("swift");
             return c;
         },
         Case::code,
         [](const PreviewDocument& d) {
             shows<CodePane>()(d);
             EXPECT_EQ(d.content().language, "swift");
             EXPECT_EQ(d.content().raw, "let x = 1");
         }},
        {"code without a language", [this](auto&) { return this->withKind(this->insertText("x := 1"), ClipKind::code); },
         Case::code, [](const PreviewDocument& d) { EXPECT_EQ(d.content().language, "code"); }},
        {"JSON text pretty-printed",
         [this](auto&) {
             // The input has no line break and puts "b" before "a". A line break in the result
             // shows it was reformatted, and the order shows that the keys were not sorted on the
             // way.
             ClipHeader c = this->insertText(R"({"b":1,"a":[true]})");
             c.kind = ClipKind::text;
             c.metadata.textSubkind = TextSubkind::json;
             return c;
         },
         Case::code,
         [](const PreviewDocument& d) {
             EXPECT_EQ(d.content().language, "json");
             EXPECT_THAT(d.content().raw, HasSubstr("\n"));
             EXPECT_LT(d.content().raw.find("\"b\""), d.content().raw.find("\"a\"")) << "key order kept";
         }},
        {"JWT opened and marked expired",
         [this](auto&) {
             ClipHeader c = this->insertText(expiredToken);
             c.kind = ClipKind::text;
             c.metadata.textSubkind = TextSubkind::jwt;
             return c;
         },
         Case::code,
         [](const PreviewDocument& d) {
             // The token's exp is 1, one second into 1970, so any later clock reading marks the
             // payload as expired. The signature part of the token is not checked here.
             EXPECT_EQ(d.content().language, "JWT");
             EXPECT_TRUE(d.content().raw.starts_with("// Header\n")) << d.content().raw;
             EXPECT_THAT(d.content().raw, HasSubstr("\n\n// Payload (expired)\n"));
             EXPECT_THAT(d.content().raw, HasSubstr("\"42\""));
         }},
        {"rich text from its HTML",
         [this](auto&) {
             // The item carries both a plain and an HTML form. The rich flag alone is not enough,
             // as the row after this one shows.
             ClipHeader c = this->insertItems({test::itemOf({{PasteboardTypes::string, "Bold words"},
                                                         {PasteboardTypes::html, "<b>Bold</b> words"}})},
                                          "Bold words");
             c.kind = ClipKind::text;
             c.metadata.isRichText = true;
             return c;
         },
         Case::text,
         [](const PreviewDocument& d) {
             EXPECT_TRUE(d.content().rich);
             EXPECT_TRUE(d.content().text.html);
         }},
        {"rich text without RTF or HTML is plain",
         [this](auto&) {
             ClipHeader c = this->insertText("only plain");
             // The flag promises rich text, but the item has no form to build it from, so the
             // content has to come out as plain.
             c.metadata.isRichText = true;
             return c;
         },
         Case::text, [](const PreviewDocument& d) { EXPECT_FALSE(d.content().rich); }},
        {"web link", [this](auto&) { return this->withKind(this->insertText("https://example.com/a?b=1"), ClipKind::link); },
         Case::link,
         [](const PreviewDocument& d) {
             shows<LinkCard>()(d);
             EXPECT_EQ(d.content().url, QUrl("https://example.com/a?b=1"));
         }},
        {"plain http link keeps its scheme and port",
         [this](auto&) { return this->withKind(this->insertText("http://localhost:8080/admin"), ClipKind::link); },
         Case::link,
         [](const PreviewDocument& d) { EXPECT_EQ(d.content().url, QUrl("http://localhost:8080/admin")); }},
        {"link kind without a link falls to text",
         [this](auto&) { return this->withKind(this->insertText("not a link at all"), ClipKind::link); }, Case::text, {}},
        {"e-mail address", [this](auto&) { return this->withKind(this->insertText("ada@example.org"), ClipKind::email); },
         Case::email,
         [](const PreviewDocument& d) {
             shows<EmailCard>()(d);
             EXPECT_EQ(d.content().address, QStringLiteral("ada@example.org"));
         }},
        {"colour",
         [this](auto&) {
             ClipHeader c = this->withKind(this->insertText("#FF8000"), ClipKind::color);
             // Text and metadata carry the same value here. The next colour row gives an unusable
             // value in the metadata to show the way back to text.
             c.metadata.colorHex = std::string("#FF8000");
             return c;
         },
         Case::color,
         [](const PreviewDocument& d) {
             shows<ColorPreview>()(d);
             EXPECT_EQ(d.content().color->hex(), "#FF8000");
         }},
        {"colour that does not parse falls to text",
         [this](auto&) {
             ClipHeader c = this->withKind(this->insertText("orangey"), ClipKind::color);
             // G is not a hexadecimal digit, so no colour can be read, and the colour kind must
             // not lead to an empty swatch.
             c.metadata.colorHex = std::string("#GG");
             return c;
         },
         Case::text, {}},
        {"image from its preview asset with recognized text",
         [this](auto&) {
             ClipHeader c = this->insert(test::pngDraft(this->clock.now()));
             // The bytes are not a picture. That is enough because the row checks the view and the
             // path, not the decoded image.
             c.previewAsset = this->storeAsset("not decoded here", "png");
             return c;
         },
         Case::image,
         [](const PreviewDocument& d) {
             shows<ImagePreview>()(d);
             EXPECT_FALSE(d.content().image.path.isEmpty());
         }},
        {"image without an asset",
         [this](auto&) {
             ClipHeader c = this->insert(test::pngDraft(this->clock.now()));
             // Clears any asset name the insert may have set, so the document has neither a file
             // nor an asset to show.
             c.previewAsset = std::nullopt;
             return c;
         },
         Case::missing, [](const PreviewDocument& d) { EXPECT_EQ(d.content().message, QStringLiteral("No image data")); }},
        {"video file, extension in capitals",
         [this](auto&) { return this->withPath(this->insertText("clip"), ClipKind::video, this->file("Clip.MOV")); }, Case::video,
         shows<VideoPreview>()},
        {"PDF file", [this](auto&) { return this->withPath(this->insertText("doc"), ClipKind::file, this->file("doc.pdf")); },
         Case::pdf, shows<PDFPreview>()},
        {"PNG file of an image item",
         [this](auto&) { return this->withPath(this->insertText("pic"), ClipKind::image, this->file("pic.png")); }, Case::image,
         shows<ImagePreview>()},
        {"the same PNG under a text item is a file card",
         [this](auto&) { return this->withPath(this->insertText("pic"), ClipKind::text, this->file("pic.png")); }, Case::file,
         shows<FileCard>()},
        {"moved file",
         [this](auto&) { return this->withPath(this->insertText("gone"), ClipKind::file, QStringLiteral("/nowhere/gone.txt")); },
         Case::missing,
         [](const PreviewDocument& d) {
             // The message gives the full path on a line of its own, so the user can see which
             // file is meant.
             EXPECT_EQ(d.content().message, QStringLiteral("The file was moved or deleted:\n/nowhere/gone.txt"));
         }},
        {"moved file with a preview asset shows the asset",
         [this](auto&) {
             // The file is gone but its asset is there, and the asset wins over the message about
             // a moved file.
             ClipHeader c = this->withPath(this->insertText("gone"), ClipKind::image, QStringLiteral("/nowhere/gone.png"));
             c.previewAsset = this->storeAsset("thumb", "png");
             return c;
         },
         Case::image, {}},
        {"two copied files",
         [this](auto&) {
             // Goes through Url so that the path is turned into a proper file URL, the form a
             // copied file has on the pasteboard.
             const std::string a = Url::fileUrl(this->file("a.txt").toStdString()).absoluteString();
             const std::string b = Url::fileUrl(this->file("b.txt").toStdString()).absoluteString();
             // Two items with one URL each, not one item with two, because the list takes its
             // entries from separate items.
             ClipHeader c = this->insertItems({test::itemOf({{PasteboardTypes::fileURL, a}}),
                                           test::itemOf({{PasteboardTypes::fileURL, b}})});
             c.kind = ClipKind::file;
             // Writes a.txt a second time and gets the same path as above, so the header's first
             // path matches the first item.
             c.metadata.firstFilePath = this->file("a.txt").toStdString();
             return c;
         },
         Case::files,
         [](const PreviewDocument& d) {
             shows<FileListPreview>()(d);
             // Protects the index below. A failed ASSERT in this lambda leaves the lambda, not the
             // whole test.
             ASSERT_EQ(d.content().paths.size(), 2u);
             EXPECT_TRUE(d.content().paths[1].endsWith("b.txt"));
         }},
        {"locked item", [this](auto&) { return this->locked(this->insertText("secret words")); }, Case::locked,
         shows<LockedCard>()},
    };
    for (const ViewCase& c : cases) {
        // Adds the row's name to any failure reported inside the loop, including those from the
        // helpers.
        SCOPED_TRACE(c.name);
        const ClipHeader clip = c.clip(*this);
        const auto made = document(clip);
        EXPECT_EQ(made->content().kind, c.expected);
        // Calling an empty std::function would throw.
        if (c.check) {
            c.check(*made);
        }
    }
}

// Separates two things: the lock service being open, and this document having been unlocked. An
// open service alone must not reveal the clip.
TEST_F(PreviewDocumentViews, LockedItemStaysLockedWhileTheWindowIsOpenUntilTheUserUnlocks) {
    const ClipHeader clip = locked(insertText("the secret"));
    // Queued before the prompt exists, so the unlock below finishes without waiting for the test.
    ownerCheck->answer(OwnerCheck::Outcome::success);
    bool opened = false;
    lockService->unlock("test", [&](bool ok) { opened = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }));

    const auto made = document(clip);
    EXPECT_EQ(made->content().kind, Case::locked);
    EXPECT_EQ(made->title(), QStringLiteral("Locked item"));
    // Unlock with the window already open flips at once, without a second prompt.
    made->beginUnlock();
    // The one queued answer has been used up. If beginUnlock() raised a second prompt, it would
    // block and this wait would run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return made->content().kind == Case::text; }));
    EXPECT_EQ(made->content().text.text, QStringLiteral("the secret"));
    EXPECT_EQ(made->title(), QStringLiteral("the secret"));
    // isVisibleTo() asks whether the button would show if the document did. The document is never
    // shown here, so isVisible() would be false in any case.
    EXPECT_FALSE(made->header()->shareButton()->isVisibleTo(made.get())) << "still locked in the store";
}

// A slow password entry: the card turns into the content whenever the window opens, with no cap
// on the wait, because the document listens to the lock service rather than polling it.
TEST_F(PreviewDocumentViews, LockedCardTurnsIntoItsContentWhenTheUnlockFinishes) {
    const ClipHeader clip = locked(insertText("late but shown"));
    const auto made = document(clip);
    auto* card = qobject_cast<LockedCard*>(made->contentView());
    ASSERT_NE(card, nullptr);
    // Goes the way a user would: the card's button reaches the fixture's unlock action, which
    // counts the call and asks the lock service.
    card->unlockButton()->click();
    EXPECT_EQ(unlockCalls, 1);
    // Makes sure the worker has reached the prompt. Without this, the checks below could pass
    // merely because nothing had started yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCheck->asked() == 1; }));
    // The prompt is still up: turns of the event loop change nothing.
    for (int i = 0; i < 20; ++i) {
        // Gives any early or mistaken change a chance to arrive before the state is checked.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(made->content().kind, Case::locked);
    EXPECT_FALSE(made->unlocked());

    // Releases the blocked worker. From here on the test touches neither the card nor the
    // document, so the change has to come from the lock service.
    ownerCheck->answer(OwnerCheck::Outcome::success);
    ASSERT_TRUE(QTest::qWaitFor([&] { return made->content().kind == Case::text; }));
    EXPECT_TRUE(made->unlocked());
    EXPECT_EQ(made->content().text.text, QStringLiteral("late but shown"));
    // The view has to be replaced as well, not just the content behind it.
    EXPECT_NE(qobject_cast<TextPreview*>(made->contentView()), nullptr);
}

// A cancelled prompt must leave the document locked yet ready, with no unlock stuck halfway that
// would swallow the next try.
TEST_F(PreviewDocumentViews, CancelledUnlockKeepsTheCardAndAllowsAnotherTry) {
    const ClipHeader clip = locked(insertText("kept"));
    const auto made = document(clip);
    made->beginUnlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCheck->asked() == 1; }));
    ownerCheck->answer(OwnerCheck::Outcome::cancelled);
    // An idle pool means the worker has taken the cancellation and finished. Its result may still
    // be queued for this thread, which the loop below lets through before the check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(made->content().kind, Case::locked);

    made->beginUnlock();
    // A count of 2 proves a new prompt was raised. The first answer was used up, so the second try
    // waits for its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCheck->asked() == 2; }));
    ownerCheck->answer(OwnerCheck::Outcome::success);
    ASSERT_TRUE(QTest::qWaitFor([&] { return made->content().kind == Case::text; }));
}

// With no asset to point to, an unlocked image has to be shown from the bytes the library hands
// over.
TEST_F(PreviewDocumentViews, OpenLockedImageWithoutAssetShowsItsBytesFromMemory) {
    ClipHeader clip = locked(insert(test::pngDraft(clock.now(), 7)));
    // Without an asset name there is no file for the preview to load.
    clip.previewAsset = std::nullopt;
    ownerCheck->answer(OwnerCheck::Outcome::success);
    const auto made = document(clip);
    made->beginUnlock();
    // Waits for any kind other than locked, so the next line can report which one came instead of
    // a bare timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return made->content().kind != Case::locked; }));
    EXPECT_EQ(made->content().kind, Case::image);
    // An empty path together with filled bytes shows that the content refers to no file on disk.
    EXPECT_TRUE(made->content().image.path.isEmpty());
    // These are the first four bytes of the PNG signature. The escape ends before the P, which is
    // not a hexadecimal digit.
    EXPECT_TRUE(made->content().image.bytes.startsWith("\x89PNG"));
    EXPECT_FALSE(made->content().recognizedText.has_value());
}

// --- links: the card unless link previews are on; the page for web links only -----------------

TEST_F(PreviewDocumentViews, LinkOpensOnItsCardUnlessLinkPreviewsAreOn) {
    // One address with a web scheme and one without, both marked as links, so the scheme is what
    // sets them apart.
    const ClipHeader web = withKind(insertText("https://example.com/"), ClipKind::link);
    const ClipHeader ftp = withKind(insertText("ftp://files.example.com/a"), ClipKind::link);
    // Walking the history with link previews off: card after card, and no browser anywhere.
    for (const ClipHeader& clip : {web, ftp, web}) {
        const auto made = document(clip);
        EXPECT_EQ(made->linkMode(), LinkMode::card);
        EXPECT_NE(qobject_cast<LinkCard*>(made->contentView()), nullptr);
        // Searches all descendants, so a page that exists but is hidden behind the card fails the
        // test too.
        EXPECT_TRUE(made->findChildren<WebPagePreview*>().isEmpty());
    }

    const auto webDocument = document(web);
    // ASSERT, because the next line dereferences the labels.
    ASSERT_TRUE(webDocument->header()->pickerLabels().has_value()) << "the page is offered on request";
    EXPECT_THAT(*webDocument->header()->pickerLabels(), ElementsAre("Page", "Card"));
    // Choices count from 0, so 1 is "Card", in line with the mode checked above.
    EXPECT_EQ(webDocument->header()->pickerChoice(), 1);

    // Link previews are on here, which leaves the ftp scheme as the reason for staying on the
    // card.
    const auto ftpDocument = document(ftp, {.linkPreviews = true});
    EXPECT_FALSE(ftpDocument->offersPageMode());
    EXPECT_FALSE(ftpDocument->header()->pickerLabels().has_value());
    EXPECT_EQ(ftpDocument->linkMode(), LinkMode::card);
    // Asking for the page outright must be ignored as well, and must not create the page view.
    ftpDocument->setLinkMode(LinkMode::page);
    EXPECT_EQ(ftpDocument->linkMode(), LinkMode::card) << "no live page for other schemes";
    EXPECT_TRUE(ftpDocument->findChildren<WebPagePreview*>().isEmpty());
}

// --- without the module of the web page, video and PDF views ------------------------------------

TEST_F(PreviewDocumentViews, WithoutItsModuleAVideoOrPdfShowsTheFileCardAndALinkItsCard) {
    // Takes the messages of the "preview" category. The sink refers to this vector, so the sink
    // has to be replaced before the vector is destroyed.
    std::vector<std::string> lines;
    const LogSink previous = setLogSink([&](LogLevel, std::string_view category, std::string_view message) {
        if (category == "preview") {
            lines.emplace_back(message);
        }
    });
    // Names a module that does not exist, so loading it fails.
    HostedViewsModule::useFileForTesting("tavra-missing-views.so");
    // Puts the module name and the log sink back, even when an ASSERT leaves the test early. Both
    // are global and would affect later tests. It is declared after the captured lines and so
    // destroyed before them, which means the sink never outlives what it writes to.
    struct Restore {
        LogSink sink;
        ~Restore() {
            HostedViewsModule::useFileForTesting({});
            setLogSink(std::move(sink));
        }
    } restore{previous};

    const ClipHeader video = withPath(insertText("clip"), ClipKind::video, file("clip.mov"));
    const ClipHeader pdf = withPath(insertText("doc"), ClipKind::file, file("doc.pdf"));
    // The content keeps its kind, video or PDF; what changes is the view, which falls back to the
    // file card.
    for (const auto& [clip, kind] : {std::pair{video, Case::video}, std::pair{pdf, Case::pdf}}) {
        const auto made = document(clip);
        EXPECT_EQ(made->content().kind, kind);
        EXPECT_NE(qobject_cast<FileCard*>(made->contentView()), nullptr)
            << "shows " << made->contentView()->metaObject()->className();
    }
    // Link previews are on, so this link would ask for the page. The missing module is what keeps
    // it on the card.
    const auto page = document(withKind(insertText("https://example.com/"), ClipKind::link), {.linkPreviews = true});
    EXPECT_EQ(page->linkMode(), LinkMode::card);
    EXPECT_NE(qobject_cast<LinkCard*>(page->contentView()), nullptr);
    EXPECT_TRUE(page->findChildren<WebPagePreview*>().isEmpty());

    // Views made directly stay empty and safe to use.
    VideoPreview orphan;
    // Both files used here were created above, so an empty view is due to the module and not to a
    // missing file.
    orphan.setSource(scratch.filePath("clip.mov"));
    EXPECT_EQ(orphan.player(), nullptr);
    EXPECT_TRUE(orphan.timeText().isEmpty());
    PDFPreview orphanPdf;
    orphanPdf.setSource(scratch.filePath("doc.pdf"));
    EXPECT_EQ(orphanPdf.pageCount(), 0);

    // Two file documents, a link and two bare views have gone by, and still one line is expected.
    // The ASSERT also guards the index below.
    ASSERT_EQ(lines.size(), 1u) << "reported once, not for each preview";
    EXPECT_THAT(lines[0], HasSubstr("tavra-missing-views.so"));
}

// --- title, facts and the header's buttons ----------------------------------------------------

TEST_F(PreviewDocumentViews, TitlePrefersTheLinkTitleAndFactsFollowTheKind) {
    // The title is looked for in order: the link's own title, then the clip's stored title. The
    // facts begin with the kind and end with details that suit it.
    ClipHeader link = withKind(insertText("https://example.com/"), ClipKind::link);
    link.metadata.linkTitle = std::string("Example Domain");
    link.source.appName = std::string("Browser");
    EXPECT_EQ(document(link)->title(), QStringLiteral("Example Domain"));
    // An empty string, not a missing value: an empty link title must count as none and give way to
    // the stored title.
    link.metadata.linkTitle = std::string();
    link.title = "Stored title";
    EXPECT_EQ(document(link)->title(), QStringLiteral("Stored title"));

    ClipHeader pdf = withPath(insertText("doc"), ClipKind::file, file("two.pdf"));
    pdf.metadata.pageCount = 2;
    // The file on disk is one byte long, so the size shown comes from the metadata. It is written
    // in units of 1000: 1500 bytes become "1.5 kB".
    pdf.metadata.fileSize = 1500;
    // The facts show just the host of the source page, not its path.
    pdf.source.url = Url::parse("https://docs.example.com/two.pdf");
    const QStringList pdfFacts = document(pdf)->facts();
    // Guards the fixed positions read below.
    ASSERT_GE(pdfFacts.size(), 5);
    EXPECT_EQ(pdfFacts[0], QStringLiteral("File"));
    EXPECT_EQ(pdfFacts[1], QStringLiteral("docs.example.com"));
    // Counts from the end, so the facts between the host and the page count are left open.
    EXPECT_EQ(pdfFacts.mid(pdfFacts.size() - 2), (QStringList{"2 pages", "1.5 kB"}));

    ClipHeader text = insertText("one line of words");
    text.metadata.wordCount = 4;
    text.metadata.lineCount = 1;
    const QStringList textFacts = document(text)->facts();
    EXPECT_EQ(textFacts.front(), QStringLiteral("Text"));
    EXPECT_EQ(textFacts.back(), QStringLiteral("4 words"));
    // The singular has its own form, so 1 must not give "1 words".
    text.metadata.wordCount = 1;
    EXPECT_EQ(document(text)->facts().back(), QStringLiteral("1 word"));

    ClipHeader shot = insert(test::pngDraft(clock.now()));
    // The kind is changed by hand because the draft is an ordinary PNG.
    shot.kind = ClipKind::screenshot;
    shot.metadata.pixelWidth = 1440;
    shot.metadata.pixelHeight = 900;
    const QStringList shotFacts = document(shot)->facts();
    EXPECT_EQ(shotFacts.front(), QStringLiteral("Screenshot"));
    // The sign is the multiplication sign U+00D7, not the letter x, and the numbers have no
    // thousands separator.
    EXPECT_TRUE(shotFacts.contains(QStringLiteral("1440 \u00D7 900")));

    // The text has four words, and the facts of a locked item must not give that count away.
    const ClipHeader secret = locked(insertText("four words are here"));
    const auto lockedDocument = document(secret);
    EXPECT_EQ(lockedDocument->title(), QStringLiteral("Locked item"));
    for (const QString& fact : lockedDocument->facts()) {
        EXPECT_FALSE(fact.endsWith(QStringLiteral(" words"))) << fact.toStdString();
    }
}

// One row for the header's Open button. The shape function edits the common starting clip in
// place, and help is null where there is no tooltip to compare.
struct OpenCase {
    const char* name;
    std::function<void(ClipHeader&, PreviewDocumentViews&)> shape;
    bool shown;
    const char* help;
};

// Open appears only where it would do something; a source page counts only over http or https.
TEST_F(PreviewDocumentViews, OpenAndRevealShowOnlyWhereTheyAct) {
    // Rows cover the item itself being openable, the source page standing in for it, and neither.
    // Where both are possible, as for a moved file from a web page, the missing file has to give
    // way to the page.
    const std::vector<OpenCase> cases = {
        {"file", [this](ClipHeader& c, auto&) { c = this->withPath(c, ClipKind::file, this->file("f.txt")); }, true,
         "Open (Ctrl+O)"},
        {"link", [](ClipHeader& c, auto&) { c.kind = ClipKind::link; }, true, "Open in browser (Ctrl+O)"},
        {"e-mail", [](ClipHeader& c, auto&) { c.kind = ClipKind::email; }, true, "New email (Ctrl+O)"},
        {"text from a web page", [](ClipHeader& c, auto&) { c.source.url = Url::parse("https://news.example/x"); },
         true, "Jump back to the page it came from (Ctrl+O)"},
        {"text from a local page", [](ClipHeader& c, auto&) { c.source.url = Url::parse("file:///home/a/x.html"); },
         false, nullptr},
        {"text from another scheme", [](ClipHeader& c, auto&) { c.source.url = Url::parse("chrome://settings"); },
         false, nullptr},
        {"plain text", [](ClipHeader&, auto&) {}, false, nullptr},
        {"moved file", [](ClipHeader& c, auto&) { c.metadata.firstFilePath = std::string("/nowhere/gone.txt"); },
         false, nullptr},
        {"moved file from a web page",
         [](ClipHeader& c, auto&) {
             // Same missing path as the row before, plus a web source. The pair shows that it is
             // the source that brings the button back.
             c.metadata.firstFilePath = std::string("/nowhere/gone.txt");
             c.source.url = Url::parse("https://news.example/x");
         },
         true, "Jump back to the page it came from (Ctrl+O)"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts with text that reads as a link but has the plain text kind. The link
        // row therefore changes the kind alone, and the plain text row shows that the wording by
        // itself does not bring up Open.
        ClipHeader clip = insertText("https://example.com/");
        clip.kind = ClipKind::text;
        c.shape(clip, *this);
        const auto made = document(clip);
        // canOpen() and the button are compared with the same value, so the shortcut's condition
        // and what the header shows cannot drift apart.
        EXPECT_EQ(made->canOpen(), c.shown);
        EXPECT_EQ(made->header()->openButton()->isVisibleTo(made.get()), c.shown);
        // Show in Folder depends on the file being on disk and not on the row's expected value, so
        // it is worked out from the path. A row without a path expects it hidden.
        const bool fileThere = clip.metadata.firstFilePath && QFile::exists(QString::fromStdString(*clip.metadata.firstFilePath));
        EXPECT_EQ(made->header()->revealButton()->isVisibleTo(made.get()), fileThere);
        if (c.help) {
            EXPECT_EQ(made->header()->openButton()->toolTip(), QString::fromUtf8(c.help));
        }
    }
}

// The button has to pass on the path of the document's own clip, since the selection elsewhere may
// have moved on.
TEST_F(PreviewDocumentViews, ShowInFolderActsOnTheItemThePreviewShows) {
    const QString shown = file("shown.txt");
    const ClipHeader clip = withPath(insertText("shown"), ClipKind::file, shown);
    const auto made = document(clip);
    EXPECT_EQ(made->header()->revealButton()->toolTip(), QStringLiteral("Show in Folder (Ctrl+R)"));
    made->header()->revealButton()->click();
    // The path arrives through the file actions that document() supplies by default, which record
    // it instead of opening a folder.
    EXPECT_THAT(files.shown, ElementsAre(shown));
    EXPECT_EQ(revealCalls, 0) << "the owner's selection-wide reveal is not asked";
}

// Clicks the buttons one after another and compares the names they record, so a button wired to
// the wrong action or firing twice shows up in the list.
TEST_F(PreviewDocumentViews, FooterAndButtonsCallTheOwnersActions) {
    std::vector<std::string> called;
    // Makes an action that appends its own name. The name is captured by value because the
    // parameter is gone when the action runs; the list is shared by reference.
    const auto record = [&](const char* name) { return [&called, name] { called.emplace_back(name); }; };
    actions.copy = record("copy");
    actions.paste = record("paste");
    actions.previous = record("previous");
    actions.next = record("next");
    actions.share = record("share");
    actions.close = record("close");
    // Made after the actions are replaced, because the document receives them when it is
    // constructed.
    const auto made = document(withKind(insertText("ada@example.org"), ClipKind::email));
    made->footer()->copyButton()->click();
    made->footer()->pasteButton()->click();
    made->header()->previousButton()->click();
    made->header()->nextButton()->click();
    made->header()->shareButton()->click();
    made->header()->closeButton()->click();
    // Leads to the open action, which was left as the fixture's counter. It is therefore checked
    // through openCalls and not in the list.
    qobject_cast<EmailCard*>(made->contentView())->newEmailButton()->click();
    EXPECT_THAT(called, ElementsAre("copy", "paste", "previous", "next", "share", "close"));
    EXPECT_EQ(openCalls, 1);
    // An e-mail card has nothing to zoom, so the hint must be hidden there, while the image below
    // shows it.
    EXPECT_FALSE(made->footer()->zoomHint()->isVisibleTo(made.get()));

    const auto image = document(withPath(insertText("pic"), ClipKind::image, file("z.png")));
    EXPECT_TRUE(image->footer()->zoomHint()->isVisibleTo(image.get()));
    EXPECT_EQ(image->footer()->zoomHint()->keys(), QStringLiteral("Ctrl+scroll"));

    // On screen, the zoom hint gives way where it would be cut, and comes back with the room.
    image->resize(720, 480);
    image->show();
    // From here the document is on screen, so isVisible() is meaningful. The waits give the layout
    // time to settle after each change of size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->footer()->zoomHint()->isVisible(); }));
    // The smallest size the preview window allows is the tightest the footer has to cope with.
    image->resize(PreviewWindow::minimumWidth, PreviewWindow::minimumHeight);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !image->footer()->zoomHint()->isVisible(); }));
    const QPushButton* paste = image->footer()->pasteButton();
    EXPECT_LE(paste->geometry().right(), image->footer()->width()) << "the buttons keep their room";
    image->resize(720, 480);
    EXPECT_TRUE(QTest::qWaitFor([&] { return image->footer()->zoomHint()->isVisible(); }));
}

// Recognized text stored with an image adds a second view, and the header's picker switches
// between the two.
TEST_F(PreviewDocumentViews, ImageWithRecognizedTextOffersTheTextView) {
    ClipHeader clip = insert(test::pngDraft(clock.now()));
    clip.previewAsset = storeAsset("img", "png");
    // Written to the store after the header was returned, and the header is not read again. The
    // document therefore has to fetch the text from the store.
    ASSERT_TRUE(store->setRecognizedText(clip.id, "Words in the picture"));
    const auto made = document(clip);
    ASSERT_TRUE(made->content().recognizedText.has_value());
    ASSERT_TRUE(made->header()->pickerLabels().has_value());
    EXPECT_THAT(*made->header()->pickerLabels(), ElementsAre("Image", "Text"));
    // Choices count from 0, so 1 picks "Text".
    made->header()->choose(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return made->imageMode() == PreviewDocument::ImageMode::text; }));
    // The view is fetched after the switch, because the image view that was there before has been
    // replaced.
    auto* text = qobject_cast<TextPreview*>(made->contentView());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textView()->toPlainText(), QStringLiteral("Words in the picture"));
}

} // namespace
} // namespace orvel
