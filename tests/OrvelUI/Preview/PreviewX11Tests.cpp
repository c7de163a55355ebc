/*
 * Drives the video, PDF, web page and image previews and the desktop file actions through real
 * widgets and a running event loop. The tests make their own input first: media files in a
 * temporary folder, pages from an HTTP server on a loopback port, or a file manager object
 * registered on the session bus. Results that arrive later are awaited with QTest::qWaitFor, which
 * keeps events flowing until a condition holds or its time runs out. The server and the file
 * manager answer from threads of their own, and those threads must end before the objects they use
 * are destroyed.
 */
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"
#include "OrvelUI/Preview/FileActions.h"
#include "OrvelUI/Preview/ImageCanvas.h"
#include "OrvelUI/Preview/ImagePreview.h"
#include "OrvelUI/Preview/PDFPreview.h"
#include "OrvelUI/Preview/VideoPreview.h"
#include "OrvelUI/Preview/WebPagePreview.h"
#include "PreviewTestSupport.h"
#include "TestMedia.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>
#include <thread>

namespace orvel {
namespace {

TEST(PreviewX11, AOneSecondVideoPlaysAndReportsItsDuration) {
    QTemporaryDir folder;
    const QString path = folder.filePath("clip.avi");
    // Ten frames at ten per second last one second, which is where the 1000 ms and the "0:01"
    // below come from.
    ASSERT_TRUE(test::writeTestVideo(path, 10, 10));
    auto* preview = new VideoPreview;
    preview->resize(400, 300);
    preview->show();
    preview->setSource(path);
    QMediaPlayer* player = preview->player();
    // The duration stays 0 until the media is loaded, so the checks on the player have to come
    // after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->duration() > 0; }, 10000)) << player->errorString().toStdString();
    EXPECT_NEAR(player->duration(), 1000, 100);
    // Nothing plays by itself.
    EXPECT_EQ(player->playbackState(), QMediaPlayer::StoppedState);
    preview->playButton()->click();
    // A position past 200 ms proves that playback advances. It also leaves most of the one-second
    // clip for the checks below, which need the player to be still playing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->position() > 200; }, 10000)) << player->errorString().toStdString();
    EXPECT_EQ(preview->playButton()->accessibleName(), "Pause");
    EXPECT_TRUE(preview->timeText().endsWith(QStringLiteral("/ 0:01")));
    // The same file again keeps the player where it is.
    const qint64 position = player->position();
    preview->setSource(path);
    // Not an equality: the clip plays on between the two reads. A reload would have started again
    // from 0.
    EXPECT_GE(player->position(), position);
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    // Hiding the preview pauses it.
    preview->hide();
    // Read without a wait, so the pause must take effect inside hide().
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    delete preview;
}

TEST(PreviewX11, APdfShowsItsPageCount) {
    QTemporaryDir folder;
    ASSERT_TRUE(test::writeTestPdf(folder.filePath("three.pdf"), 3));
    // Begins like a PDF but holds no pages, so a loader that looks at the first bytes alone would
    // be fooled.
    QFile broken(folder.filePath("broken.pdf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("%PDF-1.4 and then nothing useful");
    broken.close();

    PDFPreview preview;
    preview.resize(400, 500);
    preview.show();
    preview.setSource(folder.filePath("three.pdf"));
    // No wait comes before this, so setSource() must have loaded the document by the time it
    // returns.
    EXPECT_EQ(preview.pageCount(), 3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    // Good file, broken file, good file: the 0 shows that the old pages are dropped, and the 3
    // after it that a failed load does not block the next one.
    preview.setSource(broken.fileName());
    EXPECT_EQ(preview.pageCount(), 0);
    preview.setSource(folder.filePath("three.pdf"));
    EXPECT_EQ(preview.pageCount(), 3);
}

// A page on a loopback server with links of several schemes.
class LocalSite {
public:
    LocalSite() {
        server.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"(<!doctype html><html><head><title>Local page</title></head><body>
                <a id="file" href="file:///etc/hostname">a file</a>
                <a id="web" href="http://127.0.0.1:1/elsewhere">elsewhere</a>
                <a id="custom" href="tavra-test:run">custom</a>
                </body></html>)",
                                 "text/html");
        });
        server.Get("/untitled", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<!doctype html><p>no title</p>", "text/html");
        });
        // The system picks a free port, so test runs side by side do not collide. url() needs the
        // number, so it is stored before the constructor ends.
        port = server.bind_to_any_port("127.0.0.1");
        // Bound and listening already: connections wait in the queue until the loop runs.
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~LocalSite() {
        // stop() makes listen_after_bind() return and join() waits for that. Without the join the
        // server would be destroyed under its own thread, and destroying a joinable std::thread
        // ends the program.
        server.stop();
        thread.join();
    }
    // The path follows the port directly, so it must start with a slash.
    QUrl url(const char* path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }

    httplib::Server server;
    int port = 0;
    std::thread thread;
};

TEST(PreviewX11, AWebPageLoadsAndItsFileLinkDoesNothing) {
    test::RecordingLinkOpener opener;
    LocalSite site;
    WebPagePreview preview;
    EXPECT_EQ(preview.webView(), nullptr) << "the engine starts with the first page";
    preview.resize(500, 400);
    preview.show();
    std::vector<bool> loading;
    // An empty optional is a title report for a page that has none, while an empty vector means
    // nothing was reported yet. The waits below look at the vector.
    std::vector<std::optional<QString>> titles;
    const auto onTitle = [&](std::optional<QString> title) { titles.push_back(title); };
    const auto onLoading = [&](bool on) { loading.push_back(on); };
    preview.setInput(site.url("/"), onTitle, onLoading);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !titles.empty(); }, 30000));
    EXPECT_EQ(titles.back(), QStringLiteral("Local page"));
    EXPECT_EQ(loading.front(), true);
    // The end of loading must have been reported by the time the wait for the title is over.
    EXPECT_EQ(loading.back(), false);
    EXPECT_FALSE(preview.webView()->hasFocus());
    QWebEnginePage* page = preview.webView()->page();
    EXPECT_TRUE(page->profile()->isOffTheRecord());

    const auto click = [&](const char* id) {
        // runJavaScript() returns before the script has run, so the effect of a click has to be
        // awaited.
        page->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    };
    // A file: link: nothing opens, the page stays.
    click("file");
    click("custom");
    // A web link goes out to the browser instead; waiting for it shows the clicks before it were handled.
    click("web");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.opened.empty(); }, 10000));
    // The whole list is compared: a file or custom link handed out earlier would stand in front of
    // this one.
    EXPECT_EQ(opener.opened, std::vector<QUrl>{QUrl("http://127.0.0.1:1/elsewhere")});
    EXPECT_EQ(preview.webView()->url(), site.url("/"));
    // A script cannot take the page to a file either.
    page->runJavaScript(QStringLiteral("window.location.href = 'file:///etc/hostname'"));
    // Something that must not happen gives no signal to wait for, so a fixed pause gives the
    // script time to run.
    QTest::qWait(300);
    EXPECT_EQ(preview.webView()->url(), site.url("/"));
    EXPECT_EQ(opener.opened.size(), 1u);

    // The same address again reloads nothing; another one loads at once and has no title.
    const std::size_t loads = loading.size();
    preview.setInput(site.url("/"), onTitle, onLoading);
    QTest::qWait(300);
    EXPECT_EQ(loading.size(), loads);
    // Emptied before the new input, because the wait below ends with the first title it finds and
    // would otherwise accept the old one.
    titles.clear();
    preview.setInput(site.url("/untitled"), onTitle, onLoading);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !titles.empty(); }, 30000));
    EXPECT_EQ(titles.back(), std::nullopt);
}

TEST(PreviewX11, AnImageWithTextShowsSelectableWords) {
    if (!TesseractTextRecognizer::shared().isAvailable()) {
        GTEST_SKIP() << "no Tesseract language data";
    }
    QTemporaryDir folder;
    QImage page(900, 260, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The painter has a block of its own so that it has finished with the image before the
        // image is saved.
        QPainter painter(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(40, 90, QStringLiteral("Clipboard history"));
        painter.drawText(40, 190, QStringLiteral("stays on this computer"));
    }
    ASSERT_TRUE(page.save(folder.filePath("words.png")));
    ImagePreview preview;
    preview.resize(960, 400);
    preview.show();
    preview.setImage(ImageSource::file(folder.filePath("words.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.canvas()->analysis().has_value(); }, 45000));
    ImageCanvas* canvas = preview.canvas();
    // The two lines hold 2 + 4 = 6 words. The check also guards wordRect(0) and wordRect(1) below.
    ASSERT_GE(canvas->wordCount(), 5);
    // Drag over the first two words.
    QTest::mousePress(canvas, Qt::LeftButton, {}, canvas->wordRect(0).center().toPoint());
    QTest::mouseMove(canvas, canvas->wordRect(1).center().toPoint());
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, canvas->wordRect(1).center().toPoint());
    EXPECT_EQ(canvas->selectedText(), "Clipboard history");
    canvas->selectWords(0, canvas->wordCount() - 1);
    EXPECT_EQ(canvas->selectedText(), "Clipboard history\nstays on this computer");
}

// A file manager on the session bus, answering on a thread of its own (the caller blocks).
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Guards both lists: the slots fill them on the manager's thread while the test reads them on
    // its own.
    std::mutex mutex;
    std::vector<QStringList> calls;
    std::vector<QStringList> folderCalls;

public slots:
    // The slot's name and argument types form the D-Bus method that callers look up, so changing
    // either breaks the call.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        std::lock_guard lock(mutex);
        calls.push_back(uris);
    }
    void ShowFolders(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        std::lock_guard lock(mutex);
        folderCalls.push_back(uris);
    }
};

TEST(PreviewX11, ShowInFolderAsksTheFileManagerForEveryFileAtOnce) {
    QTemporaryDir folder;
    // The names hold spaces, an accented letter and a hash, which must not appear as they are in a
    // file URL.
    const QStringList paths{folder.filePath("report 1.txt"), folder.filePath("naïve #2.txt")};
    for (const QString& path : paths) {
        QFile(path).open(QIODevice::WriteOnly);
    }
    // Nobody owns the name yet.
    ASSERT_FALSE(DesktopFileActions::askFileManager(paths));

    QThread thread;
    FakeFileManager manager;
    // Slots called over the bus run in the thread the object belongs to, so the move comes before
    // the object is registered.
    manager.moveToThread(&thread);
    thread.start();
    // A connection under its own name can be closed below without touching the default session bus
    // connection.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-files"));
    // The object is registered before the service name, so that a caller who finds the name also
    // finds something that answers.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    DesktopFileActions::revealFiles(paths);
    DesktopFileActions().showInFolder(paths.front());
    // A folder (the data folder) opens itself, not selected in its parent.
    DesktopFileActions::showFolders({folder.path()});
    {
        std::lock_guard lock(manager.mutex);
        // One call for both files, then one for the single file; names percent-encoded.
        ASSERT_EQ(manager.calls.size(), 2u);
        EXPECT_EQ(manager.calls[0], (QStringList{QUrl::fromLocalFile(paths[0]).toString(QUrl::FullyEncoded),
                                                 QUrl::fromLocalFile(paths[1]).toString(QUrl::FullyEncoded)}));
        // The accented letter is two bytes in UTF-8, C3 AF; the space becomes %20 and the hash
        // %23.
        EXPECT_TRUE(manager.calls[0][1].endsWith(QStringLiteral("na%C3%AFve%20%232.txt"))) << manager.calls[0][1].toStdString();
        EXPECT_EQ(manager.calls[1], QStringList{QUrl::fromLocalFile(paths[0]).toString(QUrl::FullyEncoded)});
        ASSERT_EQ(manager.folderCalls.size(), 1u);
        EXPECT_EQ(manager.folderCalls[0], QStringList{QUrl::fromLocalFile(folder.path()).toString(QUrl::FullyEncoded)});
    }
    // Undone in reverse: the name goes first so that no new caller arrives, then the object, then
    // the connection.
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-files"));
    thread.quit();
    // Destroying a QThread that still runs aborts the program, so wait until its event loop has
    // ended.
    thread.wait();
}

} // namespace
} // namespace orvel

#include "PreviewX11Tests.moc"
