// The web page, video and PDF views as the program gets them: from tavra-hosted-views.so, loaded
// by the first of them long after the application started. This executable links none of their
// libraries (unlike the other preview tests), so whatever they need comes in with the module.

#include "OrvelUI/Preview/PDFPreview.h"
#include "OrvelUI/Preview/VideoPreview.h"
#include "OrvelUI/Preview/WebPagePreview.h"
#include "PreviewTestSupport.h"
#include "TestMedia.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

namespace orvel {
namespace {

// The libraries the views bring; a launch that shows none of them must not map any.
constexpr const char* viewLibraries[] = {"libQt6WebEngineCore.so", "libQt6WebEngineWidgets.so", "libQt6Quick.so",
                                         "libQt6Qml.so", "libQt6Multimedia.so", "libQt6Pdf.so"};

bool mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

TEST(HostedViewsX11, TheViewsLibrariesLoadWithTheFirstViewAndWorkThere) {
    for (const char* library : viewLibraries) {
        EXPECT_FALSE(mapped(library)) << library << " is mapped before any view";
    }

    QTemporaryDir folder;
    ASSERT_TRUE(test::writeTestPdf(folder.filePath("three.pdf"), 3));
    PDFPreview pdf;
    pdf.resize(400, 500);
    pdf.show();
    pdf.setSource(folder.filePath("three.pdf"));
    EXPECT_EQ(pdf.pageCount(), 3);
    ASSERT_NE(pdf.pdfView(), nullptr);
    for (const char* library : viewLibraries) {
        EXPECT_TRUE(mapped(library)) << library << " is not mapped with the first view";
    }

    ASSERT_TRUE(test::writeTestVideo(folder.filePath("clip.avi")));
    VideoPreview video;
    video.resize(400, 300);
    video.show();
    video.setSource(folder.filePath("clip.avi"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return video.timeText().endsWith(QStringLiteral("/ 0:01")); }, 10000))
        << video.timeText().toStdString();
    video.playButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return video.playButton()->accessibleName() == QStringLiteral("Pause"); }, 10000));
    video.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return video.playButton()->accessibleName() == QStringLiteral("Play"); }, 10000))
        << "hiding pauses";

    // The engine starts after the application: the page still loads and reports its title.
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"(<!doctype html><title>Late engine</title><p>late</p>)",
                             "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    {
        WebPagePreview page;
        page.resize(500, 400);
        page.show();
        std::optional<QString> title;
        page.setInput(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)),
                      [&](std::optional<QString> found) { title = found.value_or(QStringLiteral("(none)")); }, {});
        EXPECT_TRUE(QTest::qWaitFor([&] { return title.has_value(); }, 30000));
        EXPECT_EQ(title, QStringLiteral("Late engine"));
        ASSERT_NE(page.webView(), nullptr);
    }
    server.stop();
    serving.join();
}

} // namespace
} // namespace orvel
