/*
 * Runs one blocking HTTP exchange per send call on a libcurl easy handle driven by its own multi
 * handle, so that the waiting thread can notice a stop request or a silent server. The callbacks
 * share a Transfer on the sending thread's stack, where they note activity, an early stop by the
 * caller or a refused address. After the loop, send reads those notes before curl's own result
 * code, since a deliberate stop also looks like an error to curl. The share handle outlives the
 * calls, and its mutexes let several threads use it.
 */
#include "OrvelAI/Http/HttpSession.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

namespace orvel {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting transfer looks at its stop request and idle time-out, at the most.
constexpr int pollMilliseconds = 50;

// Runs ahead of the first curl handle; the once_flag makes sessions built on several threads at
// the same time initialise the library a single time.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// For IPv4 the whole 127 block counts: 0x7F000101 in host order shifted right by 24 gives 127. For
// IPv6 only the one loopback address matches, so an IPv4-mapped form is refused, as is any other
// address family.
bool isLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return std::memcmp(&v6->sin6_addr, &in6addr_loopback, sizeof(in6_addr)) == 0;
    }
    return false;
}

// Lives on the stack of send and is reached by the callbacks through raw pointers, so it must
// outlast the transfer. The callbacks run inside curl_multi_perform on the sending thread, which
// is why its fields need no lock.
struct Transfer {
    const HttpSession::OnBody* onBody = nullptr;
    CURL* easy = nullptr;
    bool loopbackOnly = false;
    bool stoppedByCaller = false;
    bool refusedNonLoopback = false;
    Clock::time_point lastActivity = Clock::now();
};

// The headers come before the body, so the response code is already known here. Returning anything
// but the full length makes curl fail the transfer.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    const std::size_t length = size * count;
    if (!(*transfer->onBody)(static_cast<int>(status),
                             ByteView(reinterpret_cast<const std::uint8_t*>(data), length))) {
        // Tells the write error raised by the next line apart from a real one; send then returns
        // the status instead of a failure.
        transfer->stoppedByCaller = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// The header lines are not kept; they only count as activity, so a server that has begun to answer
// restarts the idle time-out.
std::size_t readHeader(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return size * count;
}

// Checks the resolved address rather than the name, just before a connection is made to it. A
// refusal surfaces as CURLE_COULDNT_CONNECT, and the flag lets failure give the real reason.
curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->loopbackOnly && !isLoopback(&address->addr)) {
        transfer->refusedNonLoopback = true;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Needs the easy handle still alive, because the system error number is read from it. The error
// buffer is preferred as the more specific text, and the general sentence for the code stands in
// when it is empty.
HttpError failure(CURLcode code, const Transfer& transfer, CURL* easy, const char* detail) {
    const std::string text = *detail ? std::string(detail) : std::string(curl_easy_strerror(code));
    using Kind = HttpError::Kind;
    switch (code) {
    case CURLE_COULDNT_CONNECT: {
        if (transfer.refusedNonLoopback) {
            return {Kind::cannotConnectToHost, "a local name led to another machine"};
        }
        // Curl reports a refused connection and a missing route with the same code; only the
        // system's error number separates them.
        long osError = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
        return {osError == ENETUNREACH ? Kind::notConnectedToInternet : Kind::cannotConnectToHost, text};
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return {Kind::cannotFindHost, text};
    case CURLE_OPERATION_TIMEDOUT: return {Kind::timedOut, text};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2_STREAM: return {Kind::networkConnectionLost, text};
    case CURLE_ABORTED_BY_CALLBACK: return {Kind::cancelled, text};
    default: return {Kind::other, text};
    }
}

} // namespace

// The switch has no default, so compilers that warn about unhandled enumerators will point here
// when a kind is added.
std::string_view rawValue(HttpError::Kind kind) {
    using Kind = HttpError::Kind;
    switch (kind) {
    case Kind::cancelled: return "cancelled";
    case Kind::cannotConnectToHost: return "cannotConnectToHost";
    case Kind::cannotFindHost: return "cannotFindHost";
    case Kind::notConnectedToInternet: return "notConnectedToInternet";
    case Kind::networkConnectionLost: return "networkConnectionLost";
    case Kind::timedOut: return "timedOut";
    case Kind::other: return "other";
    }
    return "other";
}

// One mutex for each kind of shared data, indexed by curl's own enumerator. Curl keeps a raw
// pointer to this object, so it must stay at one address; the unique_ptr sees to that.
struct HttpSession::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // The access argument is ignored: readers also lock exclusively, which is stricter than curl
    // asks for.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

// The lock functions and their user pointer are in place before any data kind is shared, so curl
// has them from the first use.
HttpSession::HttpSession() : shared_(std::make_unique<Shared>()) {
    initialiseCurl();
    shared_->share = curl_share_init();
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

// Cleaned up here, while the mutexes still exist, because curl may call the lock functions during
// the cleanup. No send may still be running on this session.
HttpSession::~HttpSession() { curl_share_cleanup(shared_->share); }

std::expected<int, HttpError> HttpSession::send(const HttpRequest& request, const OnBody& onBody,
                                                std::stop_token stop) const {
    if (stop.stop_requested()) {
        return std::unexpected(HttpError{HttpError::Kind::cancelled, "stopped before sending"});
    }
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        return std::unexpected(HttpError{HttpError::Kind::other, "the HTTP client could not start"});
    }
    Transfer transfer;
    transfer.onBody = &onBody;
    transfer.easy = easy.get();
    transfer.loopbackOnly = request.loopbackOnly;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    const auto addHeader = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        // Appending to a non-empty list returns the same head, so the old pointer is released
        // first; a plain reset would free the list it is about to keep.
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    for (const auto& [name, value] : request.headers) {
        addHeader(name + ": " + value);
    }
    addHeader("Expect:"); // no 100-continue round trip before a request body

    char detail[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    // Curl copies string options, so this temporary may end with the statement. The error buffer,
    // the header list and the body are not copied and must outlive the transfer.
    curl_easy_setopt(e, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for time-outs, which would be unsafe with several sending
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(e, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &transfer);
    // Set for both kinds of time-out; the total kind adds a limit on the whole exchange, while the
    // idle kind is watched in the loop below.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.timeoutKind == HttpRequest::Timeout::total) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    if (request.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        // The explicit size lets a body contain zero bytes. POSTFIELDS also selects POST, so
        // another method, such as PUT, only replaces the word in the request line.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }

    curl_multi_add_handle(multi.get(), e);
    bool cancelled = false;
    bool idleTimedOut = false;
    {
        // A stop request wakes the wait below at once.
        const std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
        // The wake callback is confined to this block: its destructor waits for a call in
        // progress, so no wake-up can reach the multi handle once the block is left.
        int running = 1;
        transfer.lastActivity = Clock::now();
        while (running) {
            // Completion is tested before the stop request and the idle limit, so an exchange that
            // finished in this pass keeps its result.
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK || !running) {
                break;
            }
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
            if (request.timeoutKind == HttpRequest::Timeout::idle &&
                Clock::now() - transfer.lastActivity > request.timeout) {
                idleTimedOut = true;
                break;
            }
            curl_multi_poll(multi.get(), nullptr, 0, pollMilliseconds, nullptr);
        }
    }

    // The result must be read before the handle is removed, because removal discards its message.
    // With one handle there is at most one finished transfer.
    CURLcode code = CURLE_OK;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
        if (message->msg == CURLMSG_DONE) {
            code = message->data.result;
        }
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi.get(), e);

    if (cancelled) {
        return std::unexpected(HttpError{HttpError::Kind::cancelled, "stopped"});
    }
    if (idleTimedOut) {
        return std::unexpected(HttpError{HttpError::Kind::timedOut, "no data within the time-out"});
    }
    // Must precede the check of the code, which holds a write error in this case.
    if (transfer.stoppedByCaller) {
        return static_cast<int>(status);
    }
    if (code != CURLE_OK) {
        return std::unexpected(failure(code, transfer, e, detail));
    }
    return static_cast<int>(status);
}

} // namespace orvel
