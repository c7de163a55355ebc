// Enrichment: the page parser on hostile pages at its input cap (beside the regular expression
// it replaces, on a far smaller tag), a backfill of a large history on the caller's thread, and
// one link job against a loopback site.
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelEnrich/Enricher.h"
#include "OrvelEnrich/LinkMetadataParser.h"
#include "OrvelEnrich/LinkPreviewFetcher.h"
#include "OrvelStore/ClipStore.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvel;
using namespace std::chrono_literals;

// Each benchmark builds its input before its loop: pages sized from the parser's own character
// limit, one 10,000-letter tag given to both the ICU pattern and the attribute scanner, 100,000
// headers, or a page with two pictures. The link benchmark serves its page from a thread of this
// process, so that thread must be listening before the first fetch and be stopped and joined
// before the function returns. The two benchmarks that need a store declare a TempDir ahead of it,
// so the store is destroyed first and its folder removed after.
const Url pageBase = *Url::parse("https://example.com/a/page.html");

// Appends whole units only, so the result may fall short of `total` but never passes it: a
// 3-character unit and a total of 10 give 9 characters. The unit must not be empty, since the loop
// ends only because the text grows.
std::string repeat(std::string_view unit, std::size_t total) {
    std::string out;
    while (out.size() + unit.size() <= total) {
        out += unit;
    }
    return out;
}

// The pages are plain ASCII, so bytes and characters count the same against the limit. The number
// taken from n in a case leaves room for the markup around the filler: case 0 is 6 + (n - 8) + 1 =
// n - 1 characters, so its closing bracket still lies within the limit.
std::string hostilePage(int which) {
    constexpr std::size_t n = LinkMetadataParser::inputCharacterLimit;
    switch (which) {
    case 0: return "<meta " + std::string(n - 8, 'a') + ">";
    case 1: return "<meta " + repeat("a=\"", n - 8) + ">";
    // No reference here has its semicolon; each one runs straight into the next ampersand.
    case 2: return "<meta content=\"" + repeat("&#12345", n - 20) + "\">";
    case 3: return "<title>" + repeat(" \t\n", n - 20) + "</title>";
    case 4: return repeat("<meta name=a content=b>", n);
    // A long gap follows "url", and an x stands where an equals sign would be, so the gap has to
    // be crossed before the value proves to be no address.
    case 5: return "<meta http-equiv=refresh content=\"url" + std::string(n - 60, ' ') + "x\">";
    default: return repeat("<link rel=icon sizes=1x1 href=/a>", n);
    }
}
// Indexed by the same number as the cases of hostilePage, so a new case needs its name at the same
// place here.
const char* hostileNames[] = {"long name run", "chained quotes", "unfinished entities", "white space title",
                              "many metas", "refresh spaces", "icon links"};

void BM_ParseHostilePageAtCap(benchmark::State& state) {
    const std::string page = hostilePage(static_cast<int>(state.range(0)));
    state.SetLabel(hostileNames[state.range(0)]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(LinkMetadataParser::parse(page, pageBase));
    }
}
// Both ends are included, which gives seven pages for seven names; a higher end would read past
// the array.
BENCHMARK(BM_ParseHostilePageAtCap)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The literal attribute pattern on a 10,000-letter tag: the quadratic cost the scanner removes.
void BM_LiteralPatternOn10000LetterTag(benchmark::State& state) {
    // ICU calls return without working when handed a failing status, so this has to start out as
    // success.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(u"([a-zA-Z:-]+)\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"), 0, parseError, status));
    const icu::UnicodeString tag = icu::UnicodeString::fromUTF8("<meta " + std::string(10'000, 'a') + ">");
    for (auto _ : state) {
        // The matcher refers to the tag without copying it, so the tag is declared outside the
        // loop and outlives it.
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(tag, status));
        int found = 0;
        // The tag has no equals sign, so nothing matches and `found` stays 0. A try from each
        // letter still takes the rest of the run before it fails: 10,000 + 9,999 + ... + 1, about
        // 50 million letters.
        while (matcher->find(status)) {
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_LiteralPatternOn10000LetterTag)->Unit(benchmark::kMillisecond);

void BM_ScannerOn10000LetterTag(benchmark::State& state) {
    const std::string tag = "<meta " + std::string(10'000, 'a') + ">";
    for (auto _ : state) {
        benchmark::DoNotOptimize(LinkMetadataParser::rawAttributes(tag));
    }
}
// Reported in microseconds, while the pattern's result is in milliseconds; allow for the factor of
// 1,000 when comparing them.
BENCHMARK(BM_ScannerOn10000LetterTag)->Unit(benchmark::kMicrosecond);

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X's in place, so this must be a writable string, and it holds
        // the real folder name after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "tavra-enrich-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~TempDir() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// 100,000 headers of which only the last few hundred need work: the walk goes through all.
void BM_Backfill100000Headers(benchmark::State& state) {
    TempDir folder;
    std::shared_ptr<ClipStore> store(std::move(*ClipStore::inMemory(folder.path / "assets")));
    std::vector<ClipHeader> headers(100'000);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        headers[i].id = static_cast<std::int64_t>(i + 1);
        headers[i].kind = i % 2 ? ClipKind::image : ClipKind::file;
        headers[i].metadata.hasRecognizedText = true;
        // Indexes 0 to 99,599 get a file size; the last 400, half of them files and half images,
        // get none.
        headers[i].metadata.fileSize = i < headers.size() - 400 ? 10 : std::optional<std::int64_t>();
    }
    Enricher::Environment env;
    // Pauses return at once and low power mode is reported as off, so neither pacing nor the
    // machine's power state enters the result.
    env.pause = [](std::chrono::milliseconds, std::stop_token) {};
    env.isLowPowerMode = [] { return false; };
    Enricher enricher(store, {}, {}, env);
    for (auto _ : state) {
        enricher.backfill(headers, 300);
        state.PauseTiming();
        // Work left over from the backfill gets up to ten seconds with the clock stopped, so the
        // time is that of the call itself and one iteration's work does not run into the next.
        enricher.waitUntilIdle(10s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Backfill100000Headers)->Unit(benchmark::kMillisecond);

QByteArray png(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// One link job: a 512 KiB page, its favicon and its preview image from 127.0.0.1, into a real
// store. The 80 ms pause after the job comes on top.
void BM_LinkJobOnLoopback(benchmark::State& state) {
    httplib::Server server;
    // The filler alone is as long as the fetcher's page limit, so the whole page exceeds it; the
    // title, icon and image tags stand at the front.
    const std::string page = "<html><head><title>Bench</title><link rel=icon href=/fav.png>"
                             "<meta property=og:image content=/cover.png></head><body>" +
                             std::string(LinkPreviewFetcher::pageByteLimit, 'x') + "</body></html>";
    const QByteArray favicon = png(32);
    const QByteArray cover = png(600);
    // The handlers hold the page and pictures by reference and run on the server's threads, so
    // these must live until the server has stopped.
    server.Get("/", [&](const auto&, httplib::Response& r) { r.set_content(page, "text/html"); });
    server.Get("/fav.png", [&](const auto&, httplib::Response& r) {
        r.set_content(favicon.constData(), static_cast<std::size_t>(favicon.size()), "image/png");
    });
    server.Get("/cover.png", [&](const auto&, httplib::Response& r) {
        r.set_content(cover.constData(), static_cast<std::size_t>(cover.size()), "image/png");
    });
    // Binding here rather than on the thread makes the port known before the address is built, and
    // a free port avoids clashes with other programs.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(1ms);
    }
    TempDir folder;
    auto store = std::move(*ClipStore::open(folder.path / "data"));
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
    const Url url = *Url::parse(address);
    ClipDraft draft;
    draft.items = {ClipItem{{{std::string(PasteboardTypes::string), Bytes(address.begin(), address.end())}}}};
    draft.plainText = address;
    draft.capturedAt = Date{1000};
    // The fetch is given a clip's id, so a clip holding the address is inserted first.
    const std::int64_t id = store->insert(draft, Classifier::classify(draft))->header.id;
    for (auto _ : state) {
        LinkPreviewFetcher fetcher(*store, {});
        benchmark::DoNotOptimize(fetcher.fetchLinkPreview(id, url));
    }
    // listen_after_bind returns only once the server is stopped; joining first would wait forever.
    server.stop();
    thread.join();
}
BENCHMARK(BM_LinkJobOnLoopback)->Unit(benchmark::kMillisecond);

} // namespace
