/*
 * Fetches a copied link's page over HTTP, parses its preview data, downloads the icon and the
 * preview image, and writes the outcome to the clip's metadata. fetchLinkPreview() drives this,
 * and its requests go through get(), which runs one curl exchange per redirect hop. A LinkTransfer
 * on get()'s stack holds the state of each exchange; curl's callbacks use it to judge the headers,
 * bound the body, watch for stalls and test the address before a socket is opened. The fetcher's
 * firstConnectionDecides_ and privateAllowed_ outlive an exchange: the first request may settle
 * whether later ones can reach non-public addresses.
 */
#include "OrvelEnrich/LinkPreviewFetcher.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "OrvelEnrich/AddressPolicy.h"
#include "OrvelEnrich/LinkMetadataParser.h"
#include "OrvelStore/ClipStore.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>

namespace orvel {

namespace {

constexpr std::array<long, 5> redirectStatuses = {301, 302, 303, 307, 308};

bool isWebScheme(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

void initializeCurl() {
    // curl's global set-up must be done before handles are used; call_once covers fetchers created
    // on several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trimmedHeaderValue(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    // Header lines arrive with their line end, so " /a\r\n" becomes "/a", and a bare "\r\n"
    // becomes empty, which onHeader() takes as the end of the headers.
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
        value.remove_suffix(1);
    }
    return value;
}

} // namespace

// The state of one HTTP exchange, shared with curl's callbacks.
struct LinkTransfer {
    LinkTransfer(LinkPreviewFetcher& fetcher, LinkPreviewFetcher::Body kind, std::size_t maxBytes, Url url)
        : fetcher(fetcher), kind(kind), maxBytes(maxBytes), url(std::move(url)) {}

    LinkPreviewFetcher& fetcher;
    LinkPreviewFetcher::Body kind;
    std::size_t maxBytes;
    Url url;
    bool decidesPrivate = false; // this is the copied link's own first request

    long status = 0;
    std::optional<std::string> contentType;
    std::optional<std::string> location;
    std::optional<std::int64_t> contentLength;
    bool headersDone = false;
    bool accepted = false;  // the response may deliver its body
    bool redirect = false;
    bool refused = false;   // the response was judged and turned down
    bool full = false;      // a page reached its limit
    Bytes body;

    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    curl_off_t lastReceived = 0;

    void judgeHeaders() {
        headersDone = true;
        // A redirect status without a Location header falls through to the range test and is
        // refused.
        if (std::ranges::find(redirectStatuses, status) != redirectStatuses.end() && location) {
            redirect = true;
            return;
        }
        if (status < 200 || status > 299) {
            refused = true;
            return;
        }
        if (kind == LinkPreviewFetcher::Body::page) {
            // A missing type counts as HTML, and "application/xhtml+xml" passes because it
            // contains "html".
            if (contentType.value_or("text/html").find("html") == std::string::npos) {
                refused = true;
                return;
            }
        } else if (contentLength && *contentLength > static_cast<std::int64_t>(maxBytes)) {
            refused = true; // no byte of an image that cannot be kept is read
            return;
        }
        accepted = true;
    }

    // curl passes one header line per call. A return value other than the line's length makes it
    // abort the transfer.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* opaque) {
        auto& t = *static_cast<LinkTransfer*>(opaque);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response (an interim 1xx came before): forget the earlier one's headers.
            t.status = 0;
            t.contentType.reset();
            t.location.reset();
            t.contentLength.reset();
            const std::size_t space = line.find(' ');
            if (space != std::string_view::npos) {
                // In "HTTP/1.1 200 OK" the space is at 8, and the three characters from 9 are
                // "200". With no space the status stays 0, which judgeHeaders() refuses.
                t.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            }
            return line.size();
        }
        if (trimmedHeaderValue(line).empty()) {
            if (t.status >= 100 && t.status < 200) {
                return line.size(); // an interim response; the real one follows
            }
            t.judgeHeaders();
            return t.accepted ? line.size() : 0; // a body that is not wanted is not read
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return line.size();
        }
        const std::string name = Ascii::lowercased(std::string(line.substr(0, colon)));
        const std::string value(trimmedHeaderValue(line.substr(colon + 1)));
        if (name == "content-type") {
            t.contentType = value;
        } else if (name == "location") {
            t.location = value;
        } else if (name == "content-length") {
            char* end = nullptr;
            const long long length = std::strtoll(value.c_str(), &end, 10);
            if (end && *end == '\0' && !value.empty()) {
                t.contentLength = length;
            }
        }
        return line.size();
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* opaque) {
        auto& t = *static_cast<LinkTransfer*>(opaque);
        const std::size_t length = size * count;
        if (!t.headersDone) {
            t.judgeHeaders();
        }
        if (!t.accepted) {
            return 0;
        }
        // A page keeps its first maxBytes; an image may not pass them, so one byte more is
        // enough to know it is too large.
        const std::size_t keep = t.kind == LinkPreviewFetcher::Body::page ? t.maxBytes : t.maxBytes + 1;
        // The min keeps the subtraction from wrapping below zero. With an image limit of 1000, 900
        // bytes held and 200 arriving, keep is 1001, room and taken are 101, and the body ends at
        // 1001, which get() rejects as too large.
        const std::size_t room = keep - std::min(keep, t.body.size());
        const std::size_t taken = std::min(room, length);
        t.body.insert(t.body.end(), reinterpret_cast<const std::uint8_t*>(data),
                      reinterpret_cast<const std::uint8_t*>(data) + taken);
        // Returning 0 makes curl report a write error; get() ignores that for a page and uses the
        // first maxBytes.
        if (t.body.size() >= keep) {
            t.full = true;
            return 0;
        }
        return length;
    }

    static int onProgress(void* opaque, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
        auto& t = *static_cast<LinkTransfer*>(opaque);
        const auto now = std::chrono::steady_clock::now();
        if (received != t.lastReceived) {
            t.lastReceived = received;
            t.lastProgress = now;
        }
        // A non-zero return aborts the transfer, which is how a stop request ends a running one.
        if (t.fetcher.stop_.stop_requested() || now - t.lastProgress > t.fetcher.settings_.idleTimeout) {
            return 1;
        }
        return 0;
    }

    // curl calls this with the resolved address just before connecting, so the test applies to the
    // actual peer and not to the host name.
    static curl_socket_t onOpenSocket(void* opaque, curlsocktype, curl_sockaddr* address) {
        auto& t = *static_cast<LinkTransfer*>(opaque);
        LinkPreviewFetcher& f = t.fetcher;
        const bool isPublic = f.settings_.isPublicAddress ? f.settings_.isPublicAddress(address->addr)
                                                          : isPublicAddress(address->addr);
        // While the first request decides, each address may be opened, and one non-public address
        // is enough to set privateAllowed_. Afterwards non-public addresses need that flag: a
        // public link that redirects to an address judged non-public gets no socket for it.
        if (t.decidesPrivate && f.firstConnectionDecides_) {
            if (!isPublic) {
                f.privateAllowed_ = true; // the user copied a local address on purpose
            }
        } else if (!isPublic && !f.privateAllowed_) {
            return CURL_SOCKET_BAD;
        }
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }
};

LinkPreviewFetcher::LinkPreviewFetcher(ClipStore& store, LinkFetchSettings settings, std::stop_token stop)
    : store_(store), settings_(std::move(settings)), stop_(std::move(stop)) {
    initializeCurl();
}

std::optional<Url> LinkPreviewFetcher::linkURL(const ClipHeader& header) {
    std::string text = header.title;
    if (!text.starts_with("http")) {
        text = "https://" + text;
    }
    auto url = TextDetector::link(text);
    if (!url || !isWebScheme(*url)) {
        return std::nullopt;
    }
    return url;
}

std::optional<LinkPreviewFetcher::Response> LinkPreviewFetcher::get(const Url& start, Body kind, std::size_t maxBytes) {
    Url url = start;
    // Hop 0 is the first request, so up to redirectLimit redirects are followed, with
    // redirectLimit + 1 requests in all.
    for (int hop = 0; hop <= redirectLimit; ++hop) {
        if (stop_.stop_requested()) {
            return std::nullopt;
        }
        LinkTransfer transfer(*this, kind, maxBytes, url);
        transfer.decidesPrivate = firstConnectionDecides_;
        // A fresh handle for every request: a connection kept from an earlier one would skip the
        // address test.
        const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) {
            return std::nullopt;
        }
        curl_slist* headers = curl_slist_append(nullptr, ("Accept: " + std::string(accept)).c_str());
        const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);
        CURL* h = curl.get();
        // curl copies string options, so these temporaries may end with the statement. The header
        // list is not copied and must live until the transfer is over, which headerList sees to.
        curl_easy_setopt(h, CURLOPT_URL, url.absoluteString().c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // The loop follows redirects itself, so each target gets the scheme test and a new handle.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_PROXY, ""); // the address test must see the real peer
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(userAgent).c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.requestTimeout.count()));
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &LinkTransfer::onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &LinkTransfer::onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        // curl calls the progress function only when this is off; without it neither the idle
        // limit nor a stop request would end a transfer early.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &LinkTransfer::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &LinkTransfer::onOpenSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);
        const CURLcode result = curl_easy_perform(h);
        // Cleared after the first exchange whatever its result, and before a redirect is followed,
        // so the redirect's target does not decide.
        firstConnectionDecides_ = false;

        // An aborted transfer may look like a failed or shortened page, so the stop is checked
        // before the response is used.
        if (stop_.stop_requested()) {
            return std::nullopt;
        }
        // Looked at before result, which is an error here: onHeader() aborted the transfer at the
        // end of the headers.
        if (transfer.redirect) {
            const auto next = url.resolving(*transfer.location);
            if (!next || !isWebScheme(*next)) {
                return std::nullopt;
            }
            url = *next;
            continue;
        }
        if (!transfer.accepted) {
            return std::nullopt;
        }
        // A page whose body read ends early (an error, a deadline, its limit) is read from what
        // came; an image must arrive whole and within its limit.
        if (kind == Body::image && (result != CURLE_OK || transfer.body.size() > maxBytes)) {
            return std::nullopt;
        }
        Response response;
        response.status = transfer.status;
        response.contentType = std::move(transfer.contentType);
        // The last address, after redirects, is the base for the page's relative references.
        response.url = std::move(url);
        response.body = std::move(transfer.body);
        return response;
    }
    return std::nullopt; // too many redirects
}

std::optional<ClipHeader> LinkPreviewFetcher::writeFailureMarker(std::int64_t id) {
    const auto updated = store_.updateMetadata(id, [](ClipMetadata& m) {
        // An empty title marks a link that was tried without a result; an existing title is kept.
        if (!m.linkTitle) {
            m.linkTitle = std::string();
        }
    });
    return updated ? *updated : std::nullopt;
}

std::optional<ClipHeader> LinkPreviewFetcher::fetchLinkPreview(std::int64_t id, const Url& url, int depth) {
    const auto response = get(url, Body::page, pageByteLimit);
    if (stop_.stop_requested()) {
        return std::nullopt;
    }
    if (!response) {
        return writeFailureMarker(id);
    }
    const Url& base = response->url;
    const std::string text = Text::repairUtf8(asText(response->body));
    const LinkMetadataParser::Result result = LinkMetadataParser::parse(text, base);

    // A page that refreshes to itself is not followed, and the depth limit ends longer loops. When
    // a refresh is followed, nothing of this page is stored; the target's outcome, or its failure
    // marker, stands instead.
    if (result.refreshURL && depth <= refreshDepthLimit && *result.refreshURL != base &&
        isWebScheme(*result.refreshURL)) {
        return fetchLinkPreview(id, *result.refreshURL, depth + 1);
    }

    std::optional<Url> iconURL = result.iconURL;
    if (!iconURL) {
        iconURL = base.resolving(faviconFallback);
    }
    const auto favicon = fetchImage(iconURL, faviconByteLimit);
    const auto image = fetchImage(result.imageURL, imageByteLimit);
    // fetchImage() returns nothing when stopped, which would otherwise be stored as a page without
    // an image.
    if (stop_.stop_requested()) {
        return std::nullopt;
    }
    const auto updated = store_.updateMetadata(id, [&](ClipMetadata& m) {
        m.linkTitle = result.title.value_or(std::string());
        m.linkDescription = result.description;
        // A failed icon fetch leaves the stored icon as it is, while linkImageAsset below is
        // replaced in any case, even by none.
        if (favicon) {
            m.faviconAsset = *favicon;
        }
        m.linkImageAsset = image;
    });
    return updated ? *updated : std::nullopt;
}

std::string LinkPreviewFetcher::assetExtension(const Url& url) {
    const std::string extension = url.pathExtension();
    const std::string_view cut = Text::prefixCharacters(extension, assetExtensionLength);
    // Only ASCII letters and digits get into the extension; an empty one, or one with another
    // character in the cut, becomes "img".
    const bool plain = !cut.empty() && std::ranges::all_of(cut, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    return plain ? std::string(cut) : std::string("img");
}

std::optional<std::string> LinkPreviewFetcher::fetchImage(const std::optional<Url>& url, std::size_t maxBytes) {
    if (!url || !isWebScheme(*url)) {
        return std::nullopt;
    }
    const auto response = get(*url, Body::image, maxBytes);
    if (!response || response->body.size() > maxBytes) {
        return std::nullopt;
    }
    // fromRawData does not copy, so response must outlive data and the reader.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(response->body.data()),
                                              static_cast<qsizetype>(response->body.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Decoding the image, not just reading its header, turns away data that is no image, such as
    // an error page sent in its place. The bytes stored below are those received, not a re-encoded
    // copy.
    if (reader.read().isNull()) {
        return std::nullopt;
    }
    const auto written = store_.assets().write(response->body, assetExtension(*url));
    if (!written) {
        return std::nullopt;
    }
    return *written;
}

} // namespace orvel
