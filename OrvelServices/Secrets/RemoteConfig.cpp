/*
 * Keeps a signed JSON rules document in memory and on disk. The constructor decodes the cached
 * copy; refresh() checks address and key on the calling thread, then hands a Job to a worker
 * thread. There download() fetches the body and its signature, verifies, decodes and compares
 * issue times, and writes the cache. A payload that passes every step goes back through a
 * MainThreadReply and only there replaces current_. The worker reads nothing but the Job, whose
 * cancellation flag it shares with the object, so the destructor can set that flag and join.
 */
#include "OrvelServices/Secrets/RemoteConfig.h"

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/BuildSettings.h"
#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/OutsideFile.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelPlatform/Qt/MainThread.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <QMetaObject>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace orvel {
namespace {

const Logger log("config");

constexpr std::string_view notUpdated = "remote config not updated: {}";

// ---- payload

using JsonDecoding::Json;
using JsonDecoding::Result;

// One value that readBool refuses fails the whole map, so a caller never gets part of the flags.
Result<std::map<std::string, bool>> readFlags(const Json& json) {
    if (!json.is_object())
        return std::unexpected(DecodingError::typeMismatch);
    std::map<std::string, bool> flags;
    for (const auto& [key, value] : json.items()) {
        auto flag = JsonDecoding::readBool(value);
        if (!flag)
            return std::unexpected(flag.error());
        flags[key] = *flag;
    }
    return flags;
}

// As with the flags, the first element that fails to decode discards the patterns read before it.
Result<std::vector<SensitivePattern>> readPatterns(const Json& json) {
    if (!json.is_array())
        return std::unexpected(DecodingError::typeMismatch);
    std::vector<SensitivePattern> patterns;
    for (const auto& element : json) {
        auto pattern = decodeSensitivePattern(element);
        if (!pattern)
            return std::unexpected(pattern.error());
        patterns.push_back(std::move(*pattern));
    }
    return patterns;
}

Result<RemoteConfig::Payload::Announcement> readAnnouncement(const Json& json) {
    using namespace JsonDecoding;
    if (!json.is_object())
        return std::unexpected(DecodingError::typeMismatch);
    auto id = requiredField(json, "id", readString);
    if (!id)
        return std::unexpected(id.error());
    auto title = requiredField(json, "title", readString);
    if (!title)
        return std::unexpected(title.error());
    auto body = requiredField(json, "body", readString);
    if (!body)
        return std::unexpected(body.error());
    auto url = optionalField(json, "url", readString);
    if (!url)
        return std::unexpected(url.error());
    auto until = optionalField(json, "until", readNumber);
    if (!until)
        return std::unexpected(until.error());
    // The values are matched to fields by position, so this order must follow the struct's
    // declaration; swapping title and body, for instance, would still compile.
    return RemoteConfig::Payload::Announcement{std::move(*id), std::move(*title), std::move(*body),
                                               std::move(*url), *until};
}

Result<std::vector<RemoteConfig::Payload::Announcement>> readAnnouncements(const Json& json) {
    if (!json.is_array())
        return std::unexpected(DecodingError::typeMismatch);
    std::vector<RemoteConfig::Payload::Announcement> announcements;
    for (const auto& element : json) {
        auto announcement = readAnnouncement(element);
        if (!announcement)
            return std::unexpected(announcement.error());
        announcements.push_back(std::move(*announcement));
    }
    return announcements;
}

// ---- files

// Only accepted downloads are written here, so a larger file is not ours.
std::optional<std::string> readCache(const std::filesystem::path& file) {
    auto bytes = OutsideFile::read(file, RemoteConfig::rulesByteLimit);
    if (!bytes) {
        // A missing file is the normal state before the first accepted download, so only the other
        // refusals are logged.
        if (bytes.error().reason != OutsideFile::Refusal::Reason::missing) {
            log.error("remote config cache {} ignored: {}", file.filename().string(), bytes.error().describe());
        }
        return std::nullopt;
    }
    return std::move(*bytes);
}


// ---- signature

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Gives a null pointer when OpenSSL refuses the bytes; both callers test for that.
Pkey ed25519Key(ByteView raw) {
    return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
}

// The raw key from its Base64, when it is a usable Ed25519 public key.
std::optional<Bytes> usablePublicKey(std::string_view base64) {
    auto raw = Base64::decode(base64);
    // The key object made here only proves that the bytes are accepted and is dropped at once. The
    // Job carries the raw bytes, and verifySignature builds its own key from them on the worker.
    if (!raw || raw->size() != 32 || !ed25519Key(*raw)) {
        return std::nullopt;
    }
    return raw;
}

bool verifySignature(ByteView publicKey, ByteView signature, std::string_view message) {
    const Pkey key = ed25519Key(publicKey);
    const std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses to
    // start with a digest named here.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    const ByteView bytes = asBytes(message);
    // Ed25519 is verified in one call over the whole message, not in pieces. Only 1 means a match:
    // a mismatch gives 0 and other failures may be negative, so the result must not be used as a
    // plain truth value.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), bytes.data(), bytes.size()) ==
           1;
}

// ---- HTTP

bool isLoopbackHost(std::string_view host) {
    // Compared as text, brackets included. Another spelling of the address, such as
    // [0:0:0:0:0:0:0:1], falls through to the dotted form and is refused there.
    if (host == "[::1]") {
        return true;
    }
    // Dotted decimal 127.x.y.z.
    int parts = 0;
    int first = -1;
    // The bound includes host.size() so that an empty last part is seen: "127.0.0.1." comes round
    // once more with at equal to the size and fails. An empty host fails in the same way.
    for (std::size_t at = 0; at <= host.size();) {
        const std::size_t dot = std::min(host.find('.', at), host.size());
        const std::string_view part = host.substr(at, dot - at);
        int value = -1;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || error != std::errc() || end != part.data() + part.size() ||
            value > 255) {
            return false;
        }
        first = parts == 0 ? value : first;
        ++parts;
        at = dot + 1;
    }
    return parts == 4 && first == 127;
}

// The url view and the cancelled pointer are borrowed and must outlive the call; cancelled must
// not be null, since checkCancelled reads through it. The limit has to be set: at 0 only an empty
// body gets through.
struct Fetch {
    std::string_view url;
    bool allowPlainHttp = false;
    std::optional<std::string> userAgent;
    std::chrono::seconds timeout{};
    std::size_t limit = 0;
    const std::atomic<bool>* cancelled = nullptr;
};

// The cancelled flag lets download() stay silent when the object is being destroyed, while other
// failures are logged.
struct FetchError {
    std::string description;
    bool cancelled = false;
};

struct BoundedBody {
    std::string bytes;
    std::size_t limit = 0;
    bool overflowed = false;
};

// libcurl calls this for each piece of the body. A piece is taken whole or not at all, so bytes
// never grows past the limit: with a limit of 1024 and 1000 bytes held, 24 more fit and 25 end the
// transfer.
std::size_t appendBounded(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<BoundedBody*>(user);
    const std::size_t n = size * count;
    if (body->bytes.size() + n > body->limit) {
        body->overflowed = true;
        return n == 0 ? 1 : 0; // anything but n ends the transfer
    }
    body->bytes.append(data, n);
    return n;
}

// A non-zero return makes curl_easy_perform stop with CURLE_ABORTED_BY_CALLBACK, which fetch()
// reports as cancelled.
int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// A GET whose body is returned whatever the status code, as long as it fits in the limit.
std::expected<std::string, FetchError> fetch(const Fetch& request) {
    const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        return std::unexpected(FetchError{"the HTTP client could not start"});
    }
    CURL* curl = handle.get();
    BoundedBody body;
    body.limit = request.limit;
    char errorText[CURL_ERROR_SIZE] = {};
    // libcurl needs a terminated string, which a string_view does not promise.
    const std::string url(request.url);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.allowPlainHttp ? "http,https" : "https");
    // Redirects may lead only to https, even when the first request was allowed to use plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its timeouts, which is not sound in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Limits the transfer as a whole, not each wait: 10 seconds become 10000 milliseconds.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count() * 1000));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // Lets libcurl refuse a body whose announced size is too large before it arrives.
    // appendBounded is still needed, for responses that announce no size and because it counts the
    // bytes after decompression.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limit));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBounded);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Progress calls are off by default; without this line checkCancelled would not run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.cancelled);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    if (request.userAgent) {
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent->c_str());
    }
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        return std::move(body.bytes);
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        return std::unexpected(FetchError{"cancelled", true});
    }
    // Stopping from appendBounded shows up as a general write error, so the overflowed flag is
    // what identifies an oversized body.
    if (body.overflowed || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(
            FetchError{fmt::format("the response is larger than {} bytes", request.limit)});
    }
    // The buffer starts out zeroed, so an empty text means libcurl left no details and the general
    // wording for the code is used.
    return std::unexpected(
        FetchError{errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(code)});
}

void initialiseCurlOnce() {
    // Before any worker thread uses the library.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

} // namespace

// Checks form only and stops at the first field that fails. Whether v is supported and issuedAt is
// newer is decided in download().
std::expected<RemoteConfig::Payload, DecodingError> decodeRemotePayload(std::string_view bytes) {
    using namespace JsonDecoding;
    const auto parsed = StrictJSON::parse(bytes);
    if (!parsed) {
        return std::unexpected(DecodingError::dataCorrupted);
    }
    const Json& json = *parsed;
    if (!json.is_object()) {
        return std::unexpected(DecodingError::typeMismatch);
    }
    RemoteConfig::Payload payload;
    auto v = requiredField(json, "v", readInteger);
    if (!v)
        return std::unexpected(v.error());
    auto issuedAt = requiredField(json, "issuedAt", readNumber);
    if (!issuedAt)
        return std::unexpected(issuedAt.error());
    auto minimumVersion = optionalField(json, "minimumVersion", readString);
    if (!minimumVersion)
        return std::unexpected(minimumVersion.error());
    auto flags = optionalField(json, "flags", readFlags);
    if (!flags)
        return std::unexpected(flags.error());
    auto patterns = optionalField(json, "sensitivePatterns", readPatterns);
    if (!patterns)
        return std::unexpected(patterns.error());
    auto tlds = optionalField(json, "tlds", readStrings);
    if (!tlds)
        return std::unexpected(tlds.error());
    auto announcements = optionalField(json, "announcements", readAnnouncements);
    if (!announcements)
        return std::unexpected(announcements.error());
    payload.v = *v;
    payload.issuedAt = *issuedAt;
    payload.minimumVersion = std::move(*minimumVersion);
    payload.flags = std::move(*flags);
    payload.sensitivePatterns = std::move(*patterns);
    payload.tlds = std::move(*tlds);
    payload.announcements = std::move(*announcements);
    return payload;
}

// Copies of all the worker needs, taken on the main thread, so that it never reads a member that
// thread might be changing.
struct RemoteConfig::Job {
    std::string rulesURL;
    std::string signatureURL;
    bool allowPlainHttp = false;
    Bytes publicKey;
    std::string userAgent;
    std::filesystem::path cacheFile;
    double currentIssuedAt = 0;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

RemoteConfig::RemoteConfig(QObject* parent)
    : RemoteConfig(BuildSettings::current().rulesURL, BuildSettings::current().rulesPublicKey,
                   AppPaths::dataDirectory(), parent) {}

RemoteConfig::RemoteConfig(std::string rulesURL, std::string rulesPublicKey,
                           std::filesystem::path dataDirectory, QObject* parent)
    : QObject(parent), rulesURL_(std::move(rulesURL)), rulesPublicKey_(std::move(rulesPublicKey)),
      dataDirectory_(std::move(dataDirectory)) {
    initialiseCurlOnce();
    // The cached copy was verified when it was downloaded; it is trusted as it is.
    if (const auto bytes = readCache(dataDirectory_ / cacheFileName)) {
        // A cached file that does not decode leaves current_ empty. onChange cannot be set this
        // early, so the owner has to read current() for the cached payload.
        if (auto payload = decodeRemotePayload(*bytes)) {
            current_ = std::move(*payload);
        }
    }
}

RemoteConfig::~RemoteConfig() {
    // The flag must be set before the join; otherwise the destructor could wait for both downloads
    // to reach their timeouts, 10 and 60 seconds. The join itself is required, as destroying a
    // joinable std::thread terminates the program.
    cancelled_->store(true);
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool RemoteConfig::isAllowedURL(std::string_view text) {
    const auto url = Url::parse(text);
    if (!url || !url->host()) {
        return false;
    }
    const std::string scheme = url->scheme();
    return scheme == "https" || (scheme == "http" && isLoopbackHost(*url->host()));
}

std::string RemoteConfig::signatureURL(std::string_view rulesURL) {
    // Cuts off the fragment and then sets the query aside, so that the suffix lands on the path:
    // "/rules.json?a=1#top" after a host becomes "/rules.json.sig?a=1".
    std::string_view text = rulesURL.substr(0, rulesURL.find('#'));
    const std::size_t queryStart = std::min(text.find('?'), text.size());
    const std::string_view query = text.substr(queryStart);
    std::string base(text.substr(0, queryStart));
    // The search for the path starts behind the "//", whose slashes would otherwise be taken for
    // its beginning. The test for npos is needed because npos + 2 wraps round to 1.
    const std::size_t authorityStart = base.find("//");
    const std::size_t pathStart =
        authorityStart == std::string::npos ? std::string::npos : base.find('/', authorityStart + 2);
    if (pathStart == std::string::npos) {
        base += "/.sig"; // no path at all
    } else if (base.size() - pathStart > 1 && base.ends_with('/')) {
        // A closing slash stays last: "/rules/" becomes "/rules.sig/". The length test keeps a
        // lone "/" out of this branch, so it becomes "/.sig", just as an address without a path
        // does.
        base.insert(base.size() - 1, ".sig");
    } else {
        base += ".sig";
    }
    return base + std::string(query);
}

bool RemoteConfig::goesOnline() const {
    // These are the conditions refresh() tests one by one; change both together.
    return Url::parse(rulesURL_) && isAllowedURL(rulesURL_) && usablePublicKey(rulesPublicKey_);
}

void RemoteConfig::refresh() {
    if (refreshStarted_) {
        return;
    }
    // Set before the checks, so a refused address or key also uses up the one attempt.
    refreshStarted_ = true;
    const MainThreadReply<RemoteConfig> reply(this);
    const auto finishLater = [reply] { reply.post([](RemoteConfig& config) { emit config.refreshFinished(); }); };
    if (!Url::parse(rulesURL_)) {
        finishLater();
        return;
    }
    if (!isAllowedURL(rulesURL_)) {
        log.error("remote config address refused: only https (or http to this machine) is allowed");
        finishLater();
        return;
    }
    auto publicKey = usablePublicKey(rulesPublicKey_);
    if (!publicKey) {
        finishLater();
        return;
    }
    // By now isAllowedURL has limited http to loopback hosts, so the scheme alone decides
    // allowPlainHttp. With no current payload the issue time to beat is 0.
    Job job{
        .rulesURL = rulesURL_,
        .signatureURL = signatureURL(rulesURL_),
        .allowPlainHttp = Url::parse(rulesURL_)->scheme() == "http",
        .publicKey = std::move(*publicKey),
        .userAgent = "Tavra/" + AppPaths::appVersion(),
        .cacheFile = dataDirectory_ / cacheFileName,
        .currentIssuedAt = current_ ? current_->issuedAt : 0,
        .cancelled = cancelled_,
    };
    worker_ = std::thread([reply, job = std::move(job)] {
        std::optional<Payload> accepted = download(job);
        // The object is being destroyed and waits in join(), so nothing is posted.
        if (job.cancelled->load()) {
            return;
        }
        reply.post([accepted = std::move(accepted)](RemoteConfig& config) mutable {
            if (accepted) {
                // Stored before onChange runs, so a callback that reads current() finds the new
                // payload; refreshFinished comes last.
                config.current_ = std::move(*accepted);
                if (config.onChange) {
                    config.onChange(*config.current_);
                }
            }
            emit config.refreshFinished();
        });
    });
}

// Runs on the worker thread: both downloads, the checks and the cache write.
std::optional<RemoteConfig::Payload> RemoteConfig::download(const Job& job) {
    const auto body = fetch({.url = job.rulesURL,
                             .allowPlainHttp = job.allowPlainHttp,
                             .userAgent = job.userAgent,
                             .timeout = rulesTimeout,
                             .limit = rulesByteLimit,
                             .cancelled = job.cancelled.get()});
    if (!body) {
        if (!body.error().cancelled) {
            log.info(notUpdated, body.error().description);
        }
        return std::nullopt;
    }
    // A separate, later request: if both files are replaced between the two, the signature does
    // not fit the body and the update is dropped until another launch.
    const auto signature = fetch({.url = job.signatureURL,
                                  .allowPlainHttp = job.allowPlainHttp,
                                  .userAgent = std::nullopt,
                                  .timeout = signatureTimeout,
                                  .limit = signatureByteLimit,
                                  .cancelled = job.cancelled.get()});
    if (!signature) {
        if (!signature.error().cancelled) {
            log.info(notUpdated, signature.error().description);
        }
        return std::nullopt;
    }
    const std::string signatureText = Text::repairUtf8(*signature);
    const auto signatureBytes = Base64::decode(Text::trimmed(signatureText));
    // Checked over the exact bytes received and before decoding. As fetch() ignores the status
    // code, an error page also arrives here and is turned away as an invalid signature.
    if (!signatureBytes || !verifySignature(job.publicKey, *signatureBytes, *body)) {
        log.error("remote config signature invalid; ignored");
        return std::nullopt;
    }
    auto payload = decodeRemotePayload(*body);
    if (!payload) {
        log.info(notUpdated, message(payload.error()));
        return std::nullopt;
    }
    // Equal issue times are refused too, so fetching the same file again changes nothing. The
    // negated comparison also refuses NaN.
    if (payload->v != 1 || !(payload->issuedAt > job.currentIssuedAt)) {
        return std::nullopt;
    }
    // The bytes are stored as received, for the constructor to decode at the next launch. A failed
    // write drops the update, so a payload does not come into force without being cached.
    if (auto error = AtomicFile::write(job.cacheFile, *body)) {
        log.info(notUpdated, fmt::format("{}: {}", job.cacheFile.filename().string(), error.message()));
        return std::nullopt;
    }
    return std::move(*payload);
}

} // namespace orvel
