/*
 * Runs the link preview fetcher against HTTP servers on the loopback interface and checks both the
 * metadata it stores and the requests the servers saw. Most tests share a fixture that decides by
 * port number which server counts as public, so access to private addresses can be tested without
 * a real network. A test registers pages first, then calls fetch, which creates the clip if needed
 * and runs one complete job. Further tests cover the choice of URL from a clip, the table of
 * public and private addresses, and the background worker, including its shutdown in the middle of
 * a transfer.
 */
#include "OrvelEnrich/AddressPolicy.h"
#include "OrvelEnrich/Enricher.h"
#include "OrvelEnrich/LinkPreviewFetcher.h"

#include "EnrichTestSupport.h"
#include "FakeSite.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using test::FakeSite;
using test::RawResponder;

// Copies the address out instead of casting the reference, which avoids reading it through an
// unrelated type. Any family other than IPv4 gives -1, which matches no server's port and
// therefore counts as private.
int portOf(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, &address, sizeof v4);
        return ntohs(v4.sin_port);
    }
    return -1;
}

// Holds the store, the two servers and the settings for one test. GoogleTest builds a new object
// for each test, so pages, recorded requests and changed timeouts do not carry over.
class LinkJob : public ::testing::Test {
protected:
    LinkJob() {
        // Loopback stands in for both: the public site's port is the public internet, every
        // other address is private.
        settings.isPublicAddress = [this](const sockaddr& a) {
            // Evaluated at each check, so a port that a test adds to publicPorts after
            // construction still takes effect.
            return portOf(a) == site.port() || publicPorts.contains(portOf(a));
        };
        // Kept short so that a hanging transfer fails within seconds. Tests about one particular
        // limit change these values before they call fetch.
        settings.connectTimeout = 2s;
        settings.idleTimeout = 2s;
        settings.requestTimeout = 5s;
    }

    // Runs one job and returns the header as written. Without a clip it adds a new one for the
    // URL; with one it fetches again for that same record, which is how the effect on earlier
    // metadata is tested.
    ClipHeader fetch(const std::string& url, std::optional<ClipHeader> clip = {}) {
        const ClipHeader header = clip ? *clip : fixture.add(ClipKind::link, url);
        // Built anew for each call, so it is given the settings as the test has left them.
        LinkPreviewFetcher fetcher(*fixture.store, settings);
        const auto written = fetcher.fetchLinkPreview(header.id, *Url::parse(url));
        EXPECT_TRUE(written);
        // A failed write is already reported above. Returning an empty header lets the test
        // continue to its own checks instead of dereferencing an empty result.
        return written ? *written : ClipHeader{};
    }

    // Returns no bytes when the asset cannot be read, so a comparison with the expected image
    // fails without a crash.
    Bytes assetBytes(const std::string& name) {
        auto read = fixture.store->assets().read(name);
        return read ? *read : Bytes{};
    }

    test::StoreFixture fixture;
    FakeSite site;
    FakeSite internal; // the user's router, a local server
    LinkFetchSettings settings;
    // Ports of additional servers that should count as public besides the main site.
    std::set<int> publicPorts;
};

// The size must be at least that of the small PNG, since resize would otherwise cut the image
// itself. With it a test can hit a byte limit exactly and still have a picture that decodes.
Bytes paddedPng(std::size_t size) {
    Bytes png = test::pngBytes(16, 16);
    png.resize(size, 0); // bytes after the image's end do not stop it decoding
    return png;
}

TEST_F(LinkJob, PageToPreview) {
    site.page("/p", R"(<title>Site &amp; Co</title><meta name="description" content="About us">)"
                    R"(<meta property="og:image" content="/img/cover.jpeg"><link rel=icon href="/fav.png">)");
    site.bytes("/img/cover.jpeg", test::pngBytes(40, 20), "image/jpeg");
    site.bytes("/fav.png", test::pngBytes(16, 16));
    const ClipHeader h = fetch(site.url("/p"));
    const auto& m = h.metadata;
    EXPECT_EQ(m.linkTitle, std::optional<std::string>("Site & Co"));
    EXPECT_EQ(m.linkDescription, std::optional<std::string>("About us"));
    ASSERT_TRUE(m.faviconAsset && m.linkImageAsset);
    EXPECT_TRUE(m.linkImageAsset->ends_with(".jpeg"));
    EXPECT_EQ(assetBytes(*m.linkImageAsset), test::pngBytes(40, 20));
    // Compares the complete list, so an extra request, such as one for /favicon.ico although the
    // page names an icon, would fail as well.
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/p", "/fav.png", "/img/cover.jpeg"})); // favicon first
    for (const auto& seen : site.seen()) {
        EXPECT_EQ(seen.userAgent, "Mozilla/5.0 (Macintosh) Tavra/1.0 (link preview)") << seen.path;
        // The image requests carry the same Accept header as the page request.
        EXPECT_EQ(seen.accept, "text/html") << seen.path;
    }
    // Once a preview is stored the clip must not count as unfinished, or it would be fetched
    // again.
    EXPECT_FALSE(Enricher::needsWork(h, {.ocr = true, .linkPreviews = true}));
}

TEST_F(LinkJob, ServerBehavioursToMetadata) {
    // Puts the title behind two million spaces, farther into the page than a title is looked for.
    const std::string big = "<html>" + std::string(2'000'000, ' ') + "<title>Late</title>";
    site.page("/xhtml", "<title>X</title>", "application/xhtml+xml");
    site.page("/caps", "<title>C</title>", "TEXT/HTML");
    site.page("/plain", "<title>P</title>", "text/plain");
    site.page("/missing", "<title>Gone</title>", "text/html", 404);
    site.page("/big", big);
    // Sends a response without a Content-Type, which is still read as HTML. The stated length of
    // 16 is exactly that of the title markup: 7 for the opening tag, 1 for the letter and 8 for
    // the closing tag.
    const RawResponder untyped("HTTP/1.1 200 OK\r\nContent-Length: 16\r\nConnection: close\r\n\r\n<title>U</title>");
    site.redirect("/untyped", untyped.url());
    site.redirect("/moved", "/xhtml", 301);
    site.redirect("/ftp", "ftp://127.0.0.1/x");
    // Chains /loop0 to /loop11 with 11 redirects, one more than is followed. Starting from /ten
    // there is one redirect to /loop2 and nine more to /loop11, ten in all, and the last page is
    // reached.
    for (int i = 0; i < 11; ++i) {
        site.redirect("/loop" + std::to_string(i), "/loop" + std::to_string(i + 1));
    }
    site.page("/loop11", "<title>End of the loop</title>");
    site.redirect("/ten", "/loop2"); // 10 redirects in all

    struct Case {
        std::string path;
        std::optional<std::string> title;
    };
    // An empty title is the mark of a finished but fruitless job, different from no title, and it
    // keeps the clip from being queued again. The /caps case has it because the content type is
    // compared with regard to case.
    const std::vector<Case> cases = {
        {"/xhtml", "X"}, {"/caps", ""}, {"/plain", ""},      {"/missing", ""},          {"/big", ""},
        {"/untyped", "U"}, {"/moved", "X"}, {"/ftp", ""}, {"/loop0", ""}, {"/ten", "End of the loop"},
    };
    // The untyped server has its own port. Without this entry the redirect to it would lead from a
    // public page to a private address and be refused.
    publicPorts.insert(untyped.port());
    for (const auto& c : cases) {
        const ClipHeader h = fetch(site.url(c.path));
        EXPECT_EQ(h.metadata.linkTitle, c.title) << c.path;
        EXPECT_FALSE(Enricher::needsWork(h, {.ocr = true, .linkPreviews = true})) << c.path;
    }
}

// A failed fetch writes the empty title only where none exists. Here the clip already has one,
// which must survive the 404.
TEST_F(LinkJob, FailureMarkerKeepsAnEarlierTitle) {
    site.page("/missing", "", "text/html", 404);
    ClipMetadata earlier;
    earlier.linkTitle = std::string("Redirecting to the shop");
    const ClipHeader clip = fixture.add(ClipKind::link, site.url("/missing"), earlier);
    const ClipHeader h = fetch(site.url("/missing"), clip);
    EXPECT_EQ(h.metadata.linkTitle, std::optional<std::string>("Redirecting to the shop"));
}

// Three refreshes are followed, from /r0 by way of /r1 and /r2 to /r3, whose title is kept
// although it names yet another page. A page that refreshes to itself is requested once and not
// reloaded.
TEST_F(LinkJob, MetaRefreshChains) {
    for (int i = 0; i < 5; ++i) {
        site.page("/r" + std::to_string(i), "<title>Page " + std::to_string(i) +
                                                 "</title><meta http-equiv=refresh content=\"0; url=/r" +
                                                 std::to_string(i + 1) + "\">");
    }
    site.page("/self", "<title>Self</title><meta http-equiv=refresh content=\"0; url=/self\">");
    EXPECT_EQ(fetch(site.url("/r0")).metadata.linkTitle, std::optional<std::string>("Page 3"));
    EXPECT_EQ(fetch(site.url("/self")).metadata.linkTitle, std::optional<std::string>("Self"));
    const auto paths = site.paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/self"), 1);
    // Checks the requests as well as the title, since /r4 could have been fetched and then
    // discarded.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/r4"), 0);
}

TEST_F(LinkJob, ImageLimitsAndExtensions) {
    site.page("/a", "<title>A</title><meta property=og:image content=/exact.png>");
    // The page names no icon, so the fetcher falls back to /favicon.ico. That file is one byte
    // over its limit, while the cover image is exactly at its own, which shows that the limit
    // itself is still allowed.
    site.bytes("/favicon.ico", paddedPng(LinkPreviewFetcher::faviconByteLimit + 1));
    site.bytes("/exact.png", paddedPng(LinkPreviewFetcher::imageByteLimit));
    const ClipHeader a = fetch(site.url("/a"));
    EXPECT_FALSE(a.metadata.faviconAsset); // one byte too many
    ASSERT_TRUE(a.metadata.linkImageAsset);
    EXPECT_EQ(assetBytes(*a.metadata.linkImageAsset).size(), LinkPreviewFetcher::imageByteLimit);
    const auto paths = site.paths();
    EXPECT_NE(std::ranges::find(paths, "/favicon.ico"), paths.end()); // the fallback was asked

    // An extension is cut to five characters and keeps its case, and the query is not part of it.
    // Without an extension, or with an escaped slash in it, the name "img" is used.
    const std::vector<std::pair<std::string, std::string>> extensions = {
        {"https://e.com/p.jpeg", "jpeg"}, {"https://e.com/p.longext", "longe"}, {"https://e.com/p", "img"},
        {"https://e.com/p.PNG", "PNG"},   {"https://e.com/p.a%2Fb", "img"},     {"https://e.com/p.x?y=1", "x"},
    };
    for (const auto& [url, extension] : extensions) {
        EXPECT_EQ(LinkPreviewFetcher::assetExtension(*Url::parse(url)), extension) << url;
    }
}

TEST_F(LinkJob, EndlessImageIsCutAtItsLimit) {
    // Atomic because the server's thread adds to it while the test reads it.
    std::atomic<std::size_t> sent = 0;
    site.page("/p", "<title>P</title><link rel=icon href=/endless.png>");
    site.on("/endless.png", [&](const auto&, httplib::Response& r) {
        r.set_chunked_content_provider("image/png", [&](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            // A failed write means the client has closed the connection, and returning false ends
            // the response.
            if (!sink.write(chunk.data(), chunk.size())) {
                return false;
            }
            sent += chunk.size();
            return sent < 64u * 1024 * 1024; // would go on far past any limit
        });
    });
    const ClipHeader h = fetch(site.url("/p"));
    EXPECT_EQ(h.metadata.linkTitle, std::optional<std::string>("P"));
    EXPECT_FALSE(h.metadata.faviconAsset);
    // The missing favicon alone would prove little, because these bytes are no image. The amount
    // sent shows that the transfer was broken off, with some room for data already in socket
    // buffers.
    EXPECT_LT(sent.load(), 8u * 1024 * 1024);
}

TEST_F(LinkJob, DrippingPageIsEndedByTheDeadline) {
    settings.idleTimeout = 2s;
    // Shorter than the idle limit, and a piece arrives every 200 ms, so the idle limit is never
    // reached. Only the deadline for the whole request can end this transfer, which at one byte
    // per piece would otherwise last more than half an hour.
    settings.requestTimeout = 1500ms;
    site.on("/drip", [](const auto&, httplib::Response& r) {
        r.set_chunked_content_provider("text/html", [](std::size_t offset, httplib::DataSink& sink) {
            const std::string piece = offset == 0 ? std::string("<title>Dripping</title>") : std::string(" ");
            std::this_thread::sleep_for(offset == 0 ? 0ms : 200ms);
            return sink.write(piece.data(), piece.size()) && offset < 10'000;
        });
    });
    const auto start = std::chrono::steady_clock::now();
    const ClipHeader h = fetch(site.url("/drip"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    // What arrived before the cut is still parsed. The substitute text lets a failure show whether
    // the title was absent or empty.
    EXPECT_EQ(h.metadata.linkTitle.value_or("(none)"), "Dripping");
}

TEST_F(LinkJob, StalledPageIsEndedByTheIdleLimit) {
    settings.idleTimeout = 500ms;
    // Far above the idle limit, so finishing within 3 seconds can only be due to the idle limit of
    // 500 ms.
    settings.requestTimeout = 8s;
    std::atomic<bool> released = false;
    site.on("/stall", [&](const auto&, httplib::Response& r) {
        r.set_chunked_content_provider("text/html", [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset > 0) {
                // Holds the connection open without sending for up to 100 times 50 ms, or 5
                // seconds, unless the test releases it earlier.
                for (int i = 0; i < 100 && !released; ++i) {
                    std::this_thread::sleep_for(50ms); // nothing more comes
                }
                return false;
            }
            // 22 is the length of the markup: 7 for the opening tag, 7 for the word and 8 for the
            // closing tag.
            return sink.write("<title>Stalled</title>", 22);
        });
    });
    const auto start = std::chrono::steady_clock::now();
    const ClipHeader h = fetch(site.url("/stall"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // Lets the server's handler stop waiting instead of sitting out its remaining seconds.
    released = true;
    EXPECT_EQ(h.metadata.linkTitle.value_or("(none)"), "Stalled");
}

// Tries the three ways a page can point elsewhere: an HTTP redirect, a meta refresh, and the
// addresses of its icon and image. The first two end with the empty title of a failed job. In the
// third the page's own title is kept and only the assets are left out.
TEST_F(LinkJob, PublicPageCannotReachPrivateAddresses) {
    internal.page("/admin", "<title>Router</title>");
    internal.bytes("/fav.png", test::pngBytes());
    internal.bytes("/cover.png", test::pngBytes());
    site.redirect("/to-router", internal.url("/admin"));
    site.page("/refresh", "<meta http-equiv=refresh content=\"0;url=" + internal.url("/admin") + "\">");
    site.page("/assets", "<title>Assets</title><link rel=icon href=\"" + internal.url("/fav.png") +
                             "\"><meta property=og:image content=\"" + internal.url("/cover.png") + "\">");
    EXPECT_EQ(fetch(site.url("/to-router")).metadata.linkTitle, std::optional<std::string>(""));
    EXPECT_EQ(fetch(site.url("/refresh")).metadata.linkTitle, std::optional<std::string>(""));
    const ClipHeader assets = fetch(site.url("/assets"));
    EXPECT_EQ(assets.metadata.linkTitle, std::optional<std::string>("Assets"));
    EXPECT_FALSE(assets.metadata.faviconAsset);
    EXPECT_FALSE(assets.metadata.linkImageAsset);
    // The decisive check: the private server must not receive a request at all, because even one
    // whose answer is thrown away could have an effect there.
    EXPECT_TRUE(internal.seen().empty());

    // A link the user copied to a local server is theirs to preview, with what it names.
    internal.page("/home", "<title>Home</title><link rel=icon href=/fav.png>");
    // The rule depends on where the job starts. The first URL is itself private here, so the page
    // and the icon on the same server may be loaded.
    const ClipHeader local = fetch(internal.url("/home"));
    EXPECT_EQ(local.metadata.linkTitle, std::optional<std::string>("Home"));
    EXPECT_TRUE(local.metadata.faviconAsset);
}

TEST_F(LinkJob, SecondFetchClearsTheImageAndKeepsTheFavicon) {
    site.page("/p", "<title>One</title><link rel=icon href=/fav.png><meta property=og:image content=/i.png>");
    site.bytes("/fav.png", test::pngBytes(8, 8));
    site.bytes("/i.png", test::pngBytes(9, 9));
    const ClipHeader first = fetch(site.url("/p"));
    ASSERT_TRUE(first.metadata.faviconAsset && first.metadata.linkImageAsset);
    site.page("/p2", "<title>Two</title><link rel=icon href=/no-favicon.png>");
    // Passes the first header, so both fetches write to one record. The new page names no image,
    // which clears the old one, while its icon is not served and the earlier favicon stays.
    const ClipHeader second = fetch(site.url("/p2"), first);
    EXPECT_EQ(second.metadata.linkTitle, std::optional<std::string>("Two"));
    EXPECT_EQ(second.metadata.faviconAsset, first.metadata.faviconAsset);
    EXPECT_FALSE(second.metadata.linkImageAsset);
    EXPECT_FALSE(second.metadata.linkDescription);
}

// A title without a scheme gets https, an explicit http is kept, and text that forms no URL gives
// no link.
TEST(LinkURL, FromTheClipTitle) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"example.com/path", "https://example.com/path"},
        {"http://example.com/", "http://example.com/"},
        {"not a link", std::nullopt},
    };
    for (const auto& [title, expected] : cases) {
        ClipHeader h;
        h.kind = ClipKind::link;
        h.title = title;
        const auto url = LinkPreviewFetcher::linkURL(h);
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, expected) << title;
    }
}

TEST(AddressPolicy, Table) {
    // Returns a sockaddr_storage because it is large enough and suitably aligned for both
    // families, which lets IPv4 and IPv6 cases share one table.
    const auto v4 = [](const char* text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, text, &a.sin_addr);
        sockaddr_storage s{};
        std::memcpy(&s, &a, sizeof a);
        return s;
    };
    const auto v6 = [](const char* text) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &a.sin6_addr);
        sockaddr_storage s{};
        std::memcpy(&s, &a, sizeof a);
        return s;
    };
    const std::vector<std::pair<sockaddr_storage, bool>> cases = {
        {v4("93.184.216.34"), true},   {v4("127.0.0.1"), false},     {v4("10.1.2.3"), false},
        {v4("172.16.0.1"), false},     {v4("172.32.0.1"), true},     {v4("192.168.1.1"), false},
        {v4("169.254.169.254"), false}, {v4("100.64.0.1"), false},   {v4("100.128.0.1"), true},
        {v4("224.0.0.1"), false},      {v4("0.0.0.0"), false},       {v4("255.255.255.255"), false},
        {v6("2606:4700::1111"), true}, {v6("::1"), false},           {v6("::"), false},
        {v6("fd00::1"), false},        {v6("fe80::1"), false},       {v6("ff02::1"), false},
        {v6("::ffff:127.0.0.1"), false}, {v6("::ffff:192.168.0.1"), false}, {v6("::ffff:8.8.8.8"), true},
    };
    for (const auto& [address, expected] : cases) {
        // Needed only for the failure message. INET6_ADDRSTRLEN is large enough for the text of
        // either family.
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
        }
        EXPECT_EQ(isPublicAddress(reinterpret_cast<const sockaddr&>(address)), expected) << text;
    }
}

TEST(LinkJobThroughTheWorker, PublishesAndQuittingAbortsATransfer) {
    test::StoreFixture fixture;
    FakeSite site;
    std::atomic<bool> serving = false;
    site.page("/p", "<title>Published</title>");
    site.on("/slow", [&](const auto&, httplib::Response& r) {
        // Sends one space every 100 ms without end, so the job is still in the middle of its
        // transfer when the worker is destroyed.
        r.set_chunked_content_provider("text/html", [&](std::size_t, httplib::DataSink& sink) {
            serving = true;
            std::this_thread::sleep_for(100ms);
            return sink.write(" ", 1);
        });
    });
    Enricher::Environment env;
    // Fixed, so the power state of the machine running the test has no influence.
    env.isLowPowerMode = [] { return false; };
    env.link.isPublicAddress = [](const sockaddr&) { return true; };
    test::UpdateLog updates;
    const ClipHeader published = fixture.add(ClipKind::link, site.url("/p"));
    const ClipHeader slow = fixture.add(ClipKind::link, site.url("/slow"));
    // Held by pointer so that the test chooses the moment of destruction. The update log is
    // declared earlier and therefore outlives the worker that reports to it.
    auto enricher =
        std::make_unique<Enricher>(fixture.store, Enricher::Options{.ocr = false, .linkPreviews = true},
                                   updates.handler(), env);
    enricher->enqueue(published);
    ASSERT_TRUE(updates.waitFor(1));
    EXPECT_EQ(updates.headers()[0].metadata.linkTitle, std::optional<std::string>("Published"));
    enricher->enqueue(slow);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits until the server has begun to answer, since destroying the worker sooner would test a
    // queued job instead of a running one. The deadline keeps a job that never starts from hanging
    // the test.
    while (!serving && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(serving);
    const auto start = std::chrono::steady_clock::now();
    // The destructor has to break off the transfer, because waiting for this page to finish would
    // take forever.
    enricher.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(updates.headers().size(), 1u);
    EXPECT_FALSE(fixture.header(slow.id).metadata.linkTitle); // nothing written for the aborted job
}

} // namespace
} // namespace orvel
