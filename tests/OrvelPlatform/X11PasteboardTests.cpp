// The X11 clipboard against real other clients: xclip (one target per copy) and a
// small owner that offers several targets at once. Run inside scripts/x11-session.sh.

#include "OrvelPlatform/Clipboard/X11Pasteboard.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "support/ChildProcesses.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QTest>

#include <xcb/xcb.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Long enough for a second, unwanted change signal to arrive after the first.
constexpr auto settleTime = 300ms;

constexpr std::string_view plainText = PasteboardTypes::string;
constexpr std::string_view marker = PasteboardTypes::orvelMarker;

// Copies by length and not up to a zero byte, so binary data passes whole.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes bytesOfQ(const QByteArray& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

QByteArray qbytes(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}


// Encodes a small image in memory, so that the image tests carry PNG data Qt itself has written.
Bytes pngBytes() {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 90));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytesOfQ(encoded);
}

class X11PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // On another Qt platform the clipboard would not be the X server's, and the other clients
        // below would never see it.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        clipboard_ = QGuiApplication::clipboard();
        // What a previous test left behind is not ours to count.
        clipboard_->clear(QClipboard::Clipboard);
        // Lets the signals of the clear be handled before the counters and the pasteboard start to
        // listen.
        QTest::qWait(50);
        // The clipboard object belongs to the application and outlives the test. With context_ as
        // receiver the connection ends with the fixture, so the lambda is not called with a
        // dangling `this`.
        QObject::connect(clipboard_, &QClipboard::changed, &context_, [this](QClipboard::Mode mode) {
            ++(mode == QClipboard::Clipboard ? clipboardSignals_ : selectionSignals_);
        });
        pasteboard_ = std::make_unique<X11Pasteboard>();
        // Records the counter at the moment of the announcement, which shows whether it had moved
        // before the observers were told.
        pasteboard_->addChangeObserver([this] { announced_.push_back(pasteboard_->changeCount()); });
    }

    void TearDown() override {
        children_.stopAll();
        // Clearing is only for contents this process still owns, such as those of a write() in the
        // test.
        if (clipboard_->ownsClipboard()) {
            clipboard_->clear(QClipboard::Clipboard);
        }
    }

    // xclip owns the selection in the foreground (-quiet) until it is killed or
    // loses the selection. Returns once our counter has seen the CLIPBOARD copy.
    QProcess& xclipCopy(const QString& target, const QByteArray& data) {
        // Read before the launch, so that a copy seen early is still noticed as a difference.
        const auto before = pasteboard_->changeCount();
        QProcess& process = children_.launch(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-t", target,
                                                             "-i", children_.writeFile(data)});
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one. The same holds for the other helpers with a
        // result.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pasteboard_->changeCount() != before; }, 5000))
            << "xclip's copy was not seen";
        return process;
    }

    // Several targets at once, as toolkits offer them.
    QProcess& ownerCopy(const std::vector<std::pair<QString, QByteArray>>& targets) {
        // Arguments alternate between a target and the file with its data. Files can carry zero
        // bytes, which command line arguments cannot.
        QStringList arguments;
        for (const auto& [target, data] : targets) {
            arguments << target << children_.writeFile(data);
        }
        const auto before = pasteboard_->changeCount();
        QProcess& process = children_.launch(QStringLiteral(TAVRA_CLIPBOARD_OWNER), arguments);
        // Also ends when the process has died, so that a failed start is reported through its
        // error output at once and not after five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 5000));
        EXPECT_EQ(process.readLine().trimmed(), "ready") << process.readAllStandardError().toStdString();
        // The owner being ready does not mean that our event loop has handled the change, hence a
        // second wait on the counter.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pasteboard_->changeCount() != before; }, 5000)) << "the copy was not seen";
        return process;
    }

    // What another client reads from the CLIPBOARD; our event loop runs meanwhile,
    // since this process may be the owner that has to answer.
    QByteArray xclipRead(const QString& target) {
        QProcess& process = children_.launch(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", target});
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 5000)) << "xclip -o hangs";
        return process.readAllStandardOutput();
    }

    std::vector<std::string> xclipTargets() {
        std::vector<std::string> targets;
        // The list has one target per line, and its final newline leaves an empty last part to
        // skip.
        for (const QByteArray& line : xclipRead(QStringLiteral("TARGETS")).split('\n')) {
            if (!line.isEmpty()) {
                targets.push_back(line.toStdString());
            }
        }
        return targets;
    }

    // Checks that the copy was counted exactly once after late signals had time to arrive.
    void expectCountedOnce(Pasteboard::ChangeCount before) {
        // The wait runs the event loop, so a second signal for the same copy would be handled now
        // and push the counter to before + 2.
        QTest::qWait(static_cast<int>(std::chrono::milliseconds(settleTime).count()));
        EXPECT_EQ(pasteboard_->changeCount(), before + 1);
    }

    test::ChildProcesses children_;
    QClipboard* clipboard_ = nullptr;
    QObject context_;
    // Counts Qt's raw signals, apart from the pasteboard's own counter. A test that expects the
    // counter to stay put waits on these first, to be sure the event has arrived at all.
    int clipboardSignals_ = 0;
    int selectionSignals_ = 0;
    std::unique_ptr<X11Pasteboard> pasteboard_;
    std::vector<Pasteboard::ChangeCount> announced_; // the counter at each announced change
};

TEST_F(X11PasteboardTest, SingleTargetCopiesArriveWithTheirTypeAndData) {
    struct Case {
        QString target;
        QByteArray data;
        std::string type;
    };
    // QByteArrayLiteral takes its length from the literal, so data with zero bytes stays whole; a
    // plain string would end at the first one, which leaves nothing of the last row. That row also
    // shows that a target without a mapping keeps its own name as the type.
    const std::vector<Case> cases = {
        {"UTF8_STRING", "Grüße ✓ and a\ttab", "public.utf8-plain-text"},
        {"text/plain;charset=utf-8", "plain, with its charset", "public.utf8-plain-text"},
        {"text/html", "<p>Hello <b>world</b></p>", "public.html"},
        {"text/rtf", "{\\rtf1\\ansi hello}", "public.rtf"},
        {"image/png", qbytes(pngBytes()), "public.png"},
        {"image/gif", QByteArrayLiteral("GIF89a\x01\x00\x01\x00"), "com.compuserve.gif"},
        {"image/jpeg", "\xff\xd8\xff\xe0 jpeg", "public.jpeg"},
        {"application/x-tavra-test", QByteArrayLiteral("\x00\x01\xff tavra\x00"), "application/x-tavra-test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const auto before = pasteboard_->changeCount();
        QProcess& xclip = xclipCopy(c.target, c.data);
        // xclipCopy() returns as soon as the counter has changed, so this checks the size of the
        // step: one per copy.
        EXPECT_EQ(pasteboard_->changeCount(), before + 1);

        EXPECT_THAT(pasteboard_->types(), ElementsAre(c.type));
        const auto items = pasteboard_->items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_THAT(items[0].types, ElementsAre(c.type));
        EXPECT_EQ(pasteboard_->data(items[0], c.type), bytesOfQ(c.data));
        // Asking for a type the copy does not offer gives nothing, not empty data.
        EXPECT_EQ(pasteboard_->data(items[0], "public.tiff"), std::nullopt);
        test::ChildProcesses::stop(xclip);
    }
}

TEST_F(X11PasteboardTest, HtmlBesideTextKeepsBothInTargetOrder) {
    const QByteArray html = "<meta charset=\"utf-8\"><b>Grüße</b>";
    const QByteArray text = "Grüße";
    // Three of the targets are text and fold into one plain text type, listed where the first of
    // them stood, between the HTML and the type that keeps its own name.
    ownerCopy({{"text/html", html},
               {"text/plain;charset=utf-8", text},
               {"UTF8_STRING", text},
               {"STRING", "Gr\xfc\xdf" "e"},
               {"text/_moz_htmlcontext", "<html><body>"}});

    EXPECT_THAT(pasteboard_->types(), ElementsAre("public.html", plainText, "text/_moz_htmlcontext"));
    const auto items = pasteboard_->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_THAT(items[0].types, ElementsAre("public.html", plainText, "text/_moz_htmlcontext"));
    EXPECT_EQ(pasteboard_->data(items[0], "public.html"), bytesOfQ(html));
    // The expected bytes are UTF-8, so the text must not come from the Latin-1 STRING target,
    // where ü and ß take one byte each.
    EXPECT_EQ(pasteboard_->data(items[0], plainText), bytesOfQ(text));
    EXPECT_EQ(pasteboard_->string(), text.toStdString());
}

TEST_F(X11PasteboardTest, LatinOneTextArrivesAsUtf8) {
    // The literal is split because a hex escape takes every hex digit after it, and the e would
    // become part of the escape.
    ownerCopy({{"STRING", "Gr\xfc\xdf" "e"}});

    EXPECT_THAT(pasteboard_->types(), ElementsAre(plainText));
    // The two bytes fc and df become two bytes each, so the five bytes offered are read as seven.
    EXPECT_EQ(pasteboard_->string(), "Grüße");
}

TEST_F(X11PasteboardTest, PasswordManagerHintTravelsUnderItsOwnName) {
    // The two text targets again give a single type, while the hint is passed on under the name
    // and with the data its owner gave it.
    ownerCopy({{"text/plain;charset=utf-8", "hunter2"},
               {"UTF8_STRING", "hunter2"},
               {"x-kde-passwordManagerHint", "secret"}});

    EXPECT_THAT(pasteboard_->types(), ElementsAre(plainText, "x-kde-passwordManagerHint"));
    const auto items = pasteboard_->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(pasteboard_->data(items[0], "x-kde-passwordManagerHint"), bytesOf("secret"));
}

TEST_F(X11PasteboardTest, UriListBecomesOneItemPerUrl) {
    // The line with # is a comment in this format and yields no item, so the three URLs give three
    // items.
    const QByteArray list = "# copied by a file manager\r\n"
                            "file:///tmp/a%20b.txt\r\n"
                            "file:///home/u/c.png\r\n"
                            "https://example.com/page\r\n";
    QProcess& xclip = xclipCopy(QStringLiteral("text/uri-list"), list);

    // The list is not read for the type list.
    EXPECT_THAT(pasteboard_->types(), ElementsAre("public.file-url"));
    // Here the list is read and split. Each item is typed by its URL's scheme, so the https entry
    // becomes public.url although types() announced only public.file-url.
    const auto items = pasteboard_->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_THAT(items[0].types, ElementsAre("public.file-url"));
    EXPECT_THAT(items[1].types, ElementsAre("public.file-url"));
    EXPECT_THAT(items[2].types, ElementsAre("public.url"));
    // The escape %20 stays as it was in the list: the data is the URL and not a decoded path.
    EXPECT_EQ(pasteboard_->data(items[0], "public.file-url"), bytesOf("file:///tmp/a%20b.txt"));
    EXPECT_EQ(pasteboard_->data(items[1], "public.file-url"), bytesOf("file:///home/u/c.png"));
    EXPECT_EQ(pasteboard_->data(items[2], "public.url"), bytesOf("https://example.com/page"));
    EXPECT_EQ(pasteboard_->data(items[2], "public.file-url"), std::nullopt);
    test::ChildProcesses::stop(xclip);
}

TEST_F(X11PasteboardTest, FileCopyKeepsItsOtherTargetsOnTheFirstItem) {
    // The three targets describe the same two files. The URI list decides the number of items, and
    // the others have no part that could be assigned to the second file.
    ownerCopy({{"x-special/gnome-copied-files", "copy\nfile:///tmp/one.txt\nfile:///tmp/two.txt"},
               {"UTF8_STRING", "/tmp/one.txt\n/tmp/two.txt"},
               {"text/uri-list", "file:///tmp/one.txt\r\nfile:///tmp/two.txt\r\n"}});

    EXPECT_THAT(pasteboard_->types(), ElementsAre("x-special/gnome-copied-files", plainText, "public.file-url"));
    const auto items = pasteboard_->items();
    ASSERT_EQ(items.size(), 2u);
    // The first item carries each type of the copy, in the order of the targets, with its own URL
    // as the file URL.
    EXPECT_THAT(items[0].types, ElementsAre("x-special/gnome-copied-files", plainText, "public.file-url"));
    EXPECT_THAT(items[1].types, ElementsAre("public.file-url"));
    EXPECT_EQ(pasteboard_->data(items[0], plainText), bytesOf("/tmp/one.txt\n/tmp/two.txt"));
    EXPECT_EQ(pasteboard_->data(items[1], "public.file-url"), bytesOf("file:///tmp/two.txt"));
    // The text names both files, so it is kept once on the first item; repeating it would make the
    // copy look like two texts.
    EXPECT_EQ(pasteboard_->data(items[1], plainText), std::nullopt);
}

TEST_F(X11PasteboardTest, CounterMovesOncePerCopyAndNotForPrimaryOrTheOwnersExit) {
    const auto start = pasteboard_->changeCount();
    xclipCopy(QStringLiteral("UTF8_STRING"), "first");
    expectCountedOnce(start);

    // The second owner takes the selection from the first, which then exits.
    QProcess& second = xclipCopy(QStringLiteral("UTF8_STRING"), "second");
    expectCountedOnce(start + 1);
    // Shows that the one counted step belongs to the new copy, not to the first owner's loss of
    // the selection.
    EXPECT_EQ(pasteboard_->string(), "second");

    const int selectionBefore = selectionSignals_;
    QProcess& primary =
        children_.launch(QStringLiteral("xclip"), {"-quiet", "-selection", "primary", "-i", children_.writeFile("selected")});
    // Only once Qt has reported the PRIMARY change does an unmoved counter say something; before
    // that it might simply not have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selectionSignals_ > selectionBefore; }, 5000));
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(settleTime).count()));
    EXPECT_EQ(pasteboard_->changeCount(), start + 2);
    test::ChildProcesses::stop(primary);

    const int clipboardBefore = clipboardSignals_;
    test::ChildProcesses::stop(second);
    // The same order as for PRIMARY: first see that the exit was reported, then that the counter
    // ignored it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardSignals_ > clipboardBefore; }, 5000)) << "the owner's exit was not reported";
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(settleTime).count()));
    EXPECT_EQ(pasteboard_->changeCount(), start + 2);
    // The exit is not counted, yet the contents went with their owner, so types and items are
    // empty at an unchanged counter.
    EXPECT_THAT(pasteboard_->types(), IsEmpty());
    EXPECT_THAT(pasteboard_->items(), IsEmpty());

    // Each counted copy was announced once, after the counter moved; PRIMARY and the exit not.
    EXPECT_TRUE(pasteboard_->signalsChanges());
    EXPECT_THAT(announced_, ElementsAre(start + 1, start + 2));
}

// The news that an owner has gone can still wait in the queue when the next owner has taken
// the selection; handling it late must not read the new owner's copy as a second copy.
TEST_F(X11PasteboardTest, AnOwnersLateExitNoticeDoesNotCountTheNextCopyTwice) {
    // Gives access to the connection Qt itself uses, and is null when Qt does not run on X11.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    // The 9 is the length of the name CLIPBOARD, which xcb does not take from a terminating zero.
    const auto atomCookie = xcb_intern_atom(connection, 0, 9, "CLIPBOARD");
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    ASSERT_NE(atom, nullptr);
    // Asks the server directly, so that no queued event is handled meanwhile.
    const auto owner = [&] {
        const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
            &std::free);
        // A request without a reply counts as no owner.
        return reply ? reply->owner : xcb_window_t{XCB_NONE};
    };
    // Sleeps without running the event loop, so Qt's events stay in the queue while the server's
    // state is watched. The condition is asked once more at the end, so a change during the last
    // sleep still counts.
    const auto blockUntil = [](const std::function<bool()>& condition) {
        const QDeadlineTimer deadline(5000);
        while (!condition() && !deadline.hasExpired()) {
            QThread::msleep(5);
        }
        return condition();
    };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess& first = xclipCopy(QStringLiteral("UTF8_STRING"), "first");
        // Lets everything about the first copy be handled, so that `before` is a settled count for
        // this round.
        QTest::qWait(static_cast<int>(std::chrono::milliseconds(settleTime).count()));
        const auto before = pasteboard_->changeCount();
        test::ChildProcesses::stop(first);
        ASSERT_TRUE(blockUntil([&] { return owner() == XCB_NONE; }));
        // Launched directly and not through xclipCopy(), whose wait runs the event loop right away
        // and could handle the exit notice before the second owner has the selection.
        QProcess& second = children_.launch(QStringLiteral("xclip"),
                                            {"-quiet", "-selection", "clipboard", "-i", children_.writeFile("second")});
        ASSERT_TRUE(blockUntil([&] { return owner() != XCB_NONE; }));

        // The event loop runs again from here and finds the news of the exit and of the new owner
        // waiting together; expectCountedOnce() then makes sure they add up to one step.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pasteboard_->changeCount() != before; }, 5000));
        expectCountedOnce(before);
        EXPECT_EQ(pasteboard_->string(), "second");
        test::ChildProcesses::stop(second);
        QTest::qWait(static_cast<int>(std::chrono::milliseconds(settleTime).count()));
    }
}

TEST_F(X11PasteboardTest, IncrementalTransferArrivesWhole) {
    // More than xclip puts into one property (a quarter of the extended request
    // size, just under 1 MiB on Xvfb): it switches to INCR.
    QByteArray large(1024 * 1024 + 333, Qt::Uninitialized);
    // The term i / 251 shifts the pattern as it goes on. Bytes 0 and 256 would both be 0 from i *
    // 7 alone, but come out as 0 and 1, so a chunk that is lost, repeated or out of place changes
    // the comparison.
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    xclipCopy(QStringLiteral("application/x-tavra-blob"), large);

    const auto items = pasteboard_->items();
    ASSERT_EQ(items.size(), 1u);
    const auto data = pasteboard_->data(items[0], "application/x-tavra-blob");
    ASSERT_TRUE(data.has_value());
    // Compared apart from the contents, so that a transfer cut short shows how much arrived.
    EXPECT_EQ(data->size(), static_cast<std::size_t>(large.size()));
    EXPECT_TRUE(*data == bytesOfQ(large));
}

TEST_F(X11PasteboardTest, OwnWriteIsCountedOnceAndServedToOtherClients) {
    const auto before = pasteboard_->changeCount();
    // One item with four types. The marker has no data, so its presence in the type list is all it
    // says.
    const auto returned = pasteboard_->write({{
        {"public.utf8-plain-text", bytesOf("Grüße")},
        {"public.html", bytesOf("<b>Grüße</b>")},
        {"x-kde-passwordManagerHint", bytesOf("secret")},
        {std::string(marker), Bytes{}},
    }});
    // The count returned by write() already includes the write itself, so a caller can tell its
    // own change from a later one.
    EXPECT_EQ(returned, before + 1);
    EXPECT_EQ(pasteboard_->changeCount(), before + 1);
    EXPECT_THAT(announced_, ElementsAre(before + 1)) << "announced before write() returns";
    // Taking the selection also makes Qt signal a change. The wait gives that signal time to
    // arrive, and neither the counter nor the observers may take it for a second copy.
    expectCountedOnce(before);
    EXPECT_EQ(announced_.size(), 1u);

    const auto targets = xclipTargets();
    // Types with a known X11 counterpart are offered under that name, plain text under several, so
    // that clients asking for different text targets are all served. The others keep their own
    // identifier.
    for (const char* expected : {"com.velmorecraft.tavra.internal", "x-kde-passwordManagerHint", "text/html",
                                 "UTF8_STRING", "text/plain", "text/plain;charset=utf-8"}) {
        EXPECT_THAT(targets, ::testing::Contains(expected));
    }
    // The identifier of a translated type is for use inside the program and is not offered as a
    // target.
    EXPECT_THAT(targets, ::testing::Not(::testing::Contains("public.utf8-plain-text")));
    EXPECT_EQ(xclipRead(QStringLiteral("UTF8_STRING")), "Grüße");
    EXPECT_EQ(xclipRead(QStringLiteral("text/plain;charset=utf-8")), "Grüße");
    EXPECT_EQ(xclipRead(QStringLiteral("text/html")), "<b>Grüße</b>");
    EXPECT_EQ(xclipRead(QStringLiteral("x-kde-passwordManagerHint")), "secret");
    // fromLatin1 reads up to the terminating zero, so the constant behind `marker` has to end in
    // one, which a string_view alone does not promise.
    EXPECT_EQ(xclipRead(QString::fromLatin1(marker.data())), "");

    // Reading our own contents back gives the identifiers we wrote.
    EXPECT_THAT(pasteboard_->types(),
                ElementsAre(plainText, "public.html", "x-kde-passwordManagerHint", marker));
    // Reading, by this process or by the other clients above, must not move the counter.
    EXPECT_EQ(pasteboard_->changeCount(), before + 1);
}

TEST_F(X11PasteboardTest, ProvidedTiffIsProducedOnlyWhenAskedFor) {
    const Bytes png = pngBytes();
    // The explicit length of 18 keeps the zero byte after II* inside the data; without it the view
    // would end after three bytes.
    const Bytes tiff = bytesOf(std::string_view("II*\0 stand-in tiff", 18));
    int calls = 0;
    // The provider refers to `calls` and `tiff` in this function, so it may only be called while
    // the test body is running.
    pasteboard_->write({{
        {"public.png", png},
        {"public.tiff", Pasteboard::Provider([&] {
             ++calls;
             return std::optional<Bytes>(tiff);
         })},
        {std::string(marker), Bytes{}},
    }});

    EXPECT_THAT(xclipTargets(), ::testing::Contains("image/tiff"));
    EXPECT_EQ(xclipRead(QStringLiteral("image/png")), qbytes(png));
    // The TIFF has been listed as a target and another type has been read, and neither may run the
    // provider.
    EXPECT_EQ(calls, 0);

    // A request for this target runs the provider, and its result is what the other client
    // receives.
    EXPECT_EQ(xclipRead(QStringLiteral("image/tiff")), qbytes(tiff));
    EXPECT_EQ(calls, 1);
}

TEST_F(X11PasteboardTest, SeveralFileItemsTravelAsOneUriList) {
    // Each item has its own file URL, but the selection offers a target only once, so the items
    // have to be merged for other clients.
    pasteboard_->write({
        {{"public.file-url", bytesOf("file:///tmp/one.txt")},
         {"public.utf8-plain-text", bytesOf("one.txt")},
         {std::string(marker), Bytes{}}},
        {{"public.file-url", bytesOf("file:///tmp/two.txt")}, {"public.utf8-plain-text", bytesOf("two.txt")}},
        {{"public.file-url", bytesOf("file:///tmp/three%20x.txt")}},
    });

    // The URLs of the three items are joined in item order, each one ended by CRLF, the last one
    // too.
    EXPECT_EQ(xclipRead(QStringLiteral("text/uri-list")),
              "file:///tmp/one.txt\r\nfile:///tmp/two.txt\r\nfile:///tmp/three%20x.txt\r\n");
    // Texts are not joined: the target carries that of the first item.
    EXPECT_EQ(xclipRead(QStringLiteral("UTF8_STRING")), "one.txt");

    // Read back by the process that wrote them, the items keep their number and their own types,
    // so the marker is found only on the item it was written to.
    const auto items = pasteboard_->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_THAT(items[0].types, ElementsAre("public.file-url", plainText, marker));
    EXPECT_EQ(pasteboard_->data(items[2], "public.file-url"), bytesOf("file:///tmp/three%20x.txt"));
}

TEST_F(X11PasteboardTest, ForeignCopyReplacesOwnWriteAndStalesListedItems) {
    pasteboard_->write({{{"public.utf8-plain-text", bytesOf("ours")}, {std::string(marker), Bytes{}}}});
    // Listed while our own contents are current and kept on purpose past the next copy.
    const auto ours = pasteboard_->items();
    ASSERT_EQ(ours.size(), 1u);

    const auto before = pasteboard_->changeCount();
    xclipCopy(QStringLiteral("UTF8_STRING"), "theirs");
    expectCountedOnce(before);

    EXPECT_THAT(pasteboard_->types(), ElementsAre(plainText));
    // The new copy offers plain text too, but an item belongs to the contents it was listed from.
    // Returning "theirs" here would mix two copies, so a stale item gives nothing.
    EXPECT_EQ(pasteboard_->data(ours[0], plainText), std::nullopt);
    EXPECT_EQ(pasteboard_->string(), "theirs");
}

TEST_F(X11PasteboardTest, EmptyWriteEmptiesTheClipboardAndCounts) {
    pasteboard_->write({{{"public.utf8-plain-text", bytesOf("ours")}}});
    // The first write is already in this count, so each of the empty writes below adds one to it.
    const auto before = pasteboard_->changeCount();
    EXPECT_EQ(pasteboard_->write({}), before + 1);
    expectCountedOnce(before);
    EXPECT_THAT(pasteboard_->types(), IsEmpty());
    EXPECT_THAT(pasteboard_->items(), IsEmpty());

    // Emptying what is already empty is still a write.
    EXPECT_EQ(pasteboard_->write({}), before + 2);
    // The first entry is the write of "ours", announced at the count that `before` holds; each
    // empty write follows with an announcement of its own.
    EXPECT_THAT(announced_, ElementsAre(before, before + 1, before + 2));
}

} // namespace
} // namespace orvel
