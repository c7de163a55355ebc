// A link's live page in the preview document, against a page on 127.0.0.1: it loads only when
// link previews are on or the user picks the Page view. Run inside scripts/x11-session.sh.

#include "OrvelUI/Preview/PreviewDocumentSupport.h"

#include "OrvelUI/Preview/LinkCard.h"
#include "OrvelUI/Preview/PreviewFrameHeader.h"
#include "OrvelUI/Preview/WebPagePreview.h"

#include <QLabel>
#include <QTest>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel {
namespace {

using LinkMode = PreviewDocument::LinkMode;

// Serves one fixed page from its own thread and counts the hits on "/". The constructor leaves the
// port settled, so url() can be used at once, and the object has to outlive the documents'
// requests.
class CountingSite {
public:
    CountingSite() {
        server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
            // This runs on a server thread while the test thread reads the count, hence the
            // atomic.
            ++requests;
            response.set_content("<!doctype html><html><head><title>Site title</title></head><body>hi</body></html>",
                                 "text/html");
        });
        // Binding before the thread starts lets the system pick a free port and stores it before
        // url() can be called.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~CountingSite() {
        // stop() makes listen_after_bind() return; without it join() would wait for ever, and
        // destroying a thread that was not joined ends the program.
        server.stop();
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    httplib::Server server;
    std::atomic<int> requests{0};
    int port = 0;
    std::thread thread;
};

class PreviewDocumentX11 : public test::PreviewDocumentTest {
protected:
    // Waits longer than the library's helper: the browser engine starts on the first page.
    static bool waitLong(const std::function<bool()>& done) {
        // Six rounds of qWaitFor's default five seconds give about half a minute at most, and a
        // condition met early ends the wait at once.
        for (int round = 0; round < 6; ++round) {
            if (QTest::qWaitFor(done)) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(PreviewDocumentX11, PageLoadsOnlyOnRequestWhileLinkPreviewsAreOff) {
    CountingSite site;
    ClipHeader clip = insertText(site.url());
    clip.kind = ClipKind::link;

    const auto made = document(clip);
    made->show();
    EXPECT_EQ(made->linkMode(), LinkMode::card);
    ASSERT_NE(qobject_cast<LinkCard*>(made->contentView()), nullptr);
    // Gives a load started by mistake time to reach the server before the count is read: fifty
    // passes of up to 10 ms each.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(site.requests.load(), 0) << "nothing reached the site";

    made->header()->choose(0); // "Page"
    // The title exists only in the served HTML, so seeing it proves the page was fetched and
    // parsed.
    ASSERT_TRUE(waitLong([&] { return made->title() == QStringLiteral("Site title"); }));
    EXPECT_EQ(made->linkMode(), LinkMode::page);
    // At least one, because the test does not fix how often the engine asks for "/".
    EXPECT_GE(site.requests.load(), 1);
    EXPECT_EQ(made->header()->titleText(), QStringLiteral("Site title"));

    made->header()->choose(1); // back to "Card": the page's title no longer counts
    ASSERT_TRUE(QTest::qWaitFor([&] { return made->linkMode() == LinkMode::card; }));
    EXPECT_EQ(made->title(), QString::fromStdString(clip.title));
}

TEST_F(PreviewDocumentX11, LinkPreviewsOnOpenTheLivePage) {
    CountingSite site;
    ClipHeader clip = insertText(site.url());
    clip.kind = ClipKind::link;
    const auto made = document(clip, {.linkPreviews = true});
    made->show();
    EXPECT_EQ(made->linkMode(), LinkMode::page);
    // Checked before the wait: the web view must exist from the option alone, with no choose()
    // call.
    ASSERT_EQ(made->findChildren<WebPagePreview*>().size(), 1);
    ASSERT_TRUE(waitLong([&] { return made->title() == QStringLiteral("Site title"); }));
    EXPECT_GE(site.requests.load(), 1);
}

} // namespace
} // namespace orvel
