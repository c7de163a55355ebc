#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelEnrich/LinkFetchSettings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvel {

class ClipStore;

// The link job: fetches a link clip's page over HTTP(S), reads its metadata, downloads favicon
// and preview image into the asset store and writes the preview into the clip's metadata. One
// object per job; it runs on the enrichment worker.
//
// What a page causes (redirects, meta refresh, favicon, preview image) may reach a loopback,
// private, link-local, shared, multicast or unspecified address only when the copied link
// itself did. The test runs on the address each connection is made to, so DNS cannot dodge it.
class LinkPreviewFetcher {
public:
    static constexpr std::size_t pageByteLimit = 524'288;
    static constexpr std::size_t faviconByteLimit = 204'800;
    static constexpr std::size_t imageByteLimit = 3'145'728;
    // Pages at depth 0 to 2 may hand over to their refresh target; depth 3 is used as it is.
    static constexpr int refreshDepthLimit = 2;
    static constexpr int redirectLimit = 10;
    static constexpr std::string_view userAgent = "Mozilla/5.0 (Macintosh) Tavra/1.0 (link preview)";
    static constexpr std::string_view accept = "text/html";
    static constexpr std::string_view faviconFallback = "/favicon.ico";
    static constexpr std::size_t assetExtensionLength = 5;

    LinkPreviewFetcher(ClipStore& store, LinkFetchSettings settings, std::stop_token stop = {});

    // The http(s) address a link clip's title names, or none.
    static std::optional<Url> linkURL(const ClipHeader& header);

    // Fetches the page (following its meta refresh) and writes the preview or, when the page
    // cannot be had, the failure marker (an empty linkTitle when there was none). Returns the
    // header the store answered with, to publish; none when the store failed or the job was
    // stopped (nothing is written then).
    std::optional<ClipHeader> fetchLinkPreview(std::int64_t id, const Url& url, int depth = 0);

    // Downloads an image of at most maxBytes into the asset store; its asset name, or none.
    std::optional<std::string> fetchImage(const std::optional<Url>& url, std::size_t maxBytes);

    // The asset extension of an image address: its path extension cut to five characters, or
    // "img" when it has none or it is anything but ASCII letters and digits (it becomes part of
    // a file name).
    static std::string assetExtension(const Url& url);

    enum class Body { page, image };
    struct Response {
        long status = 0;
        std::optional<std::string> contentType;
        Url url;    // after redirects
        Bytes body; // a page cut at its limit; an image whole
    };
    // One GET with the job's headers, limits and address rule; redirects followed by hand.
    // None when the request failed, was refused, or (for a page) had a status outside 2xx or a
    // content type without "html"; a page whose body read failed midway keeps what came.
    std::optional<Response> get(const Url& url, Body body, std::size_t maxBytes);

private:
    std::optional<ClipHeader> writeFailureMarker(std::int64_t id);

    ClipStore& store_;
    LinkFetchSettings settings_;
    std::stop_token stop_;
    // Set by the copied link's own first connection.
    bool firstConnectionDecides_ = true;
    bool privateAllowed_ = false;

    friend struct LinkTransfer;
};

} // namespace orvel
