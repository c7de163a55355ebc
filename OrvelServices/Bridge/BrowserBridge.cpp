#include "OrvelServices/Bridge/BrowserBridge.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/BridgeSocket.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"

#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {
namespace {

constexpr Logger log("bridge");

// Owner only; the server also closes every peer of another user unread.
constexpr mode_t socketMode = 0600;

nlohmann::json errorReply() {
    return {{"v", 1}, {"type", "error"}, {"code", "bad_request"}, {"message", "unknown type"}};
}

const std::string* stringMember(const nlohmann::json& map, std::string_view key) {
    const auto found = map.find(key);
    return found != map.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::optional<double> numberMember(const nlohmann::json& map, std::string_view key) {
    const auto found = map.find(key);
    if (found == map.end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

// Compact JSON; nothing when the map holds text that is not UTF-8.
std::optional<std::string> encode(const nlohmann::json& reply) {
    try {
        return reply.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// A socket file left by an earlier run stands in the way of bind. Anything else at that
// path is not ours to remove: bind then fails and says so.
void removeStaleSocket(const std::filesystem::path& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
        ::unlink(path.c_str());
    }
}

} // namespace

// The right to answer one request. Whoever holds it last without answering closes the
// connection without a reply, so a handler that drops it cannot stall the bridge.
struct BrowserBridge::PendingReply {
    QPointer<BrowserBridge> bridge;
    std::uint64_t connection = 0;
    bool answered = false;

    // An encoding failure (nothing) closes the connection without a reply.
    void answer(const nlohmann::json& reply) {
        if (!std::exchange(answered, true) && bridge) {
            bridge->finish(connection, encode(reply));
        }
    }
    ~PendingReply() {
        if (!answered && bridge) {
            bridge->finish(connection, {});
        }
    }
};

BrowserBridge::BrowserBridge(Preferences& preferences, NativeHostManifests::Settings manifestSettings,
                             const Clock& clock, QObject* parent)
    : QObject(parent), preferences_(preferences), clock_(clock), manifests_(std::move(manifestSettings)),
      status_([] { return nlohmann::json::object(); }) {
    refreshBrowsers();
}

BrowserBridge::~BrowserBridge() {
    // First, so that the server thread posts nothing more; it answers "{}" for every request
    // still waiting here.
    server_.reset();
    if (listenFD_ >= 0) {
        ::unlink(socketPath_.c_str());
    }
}

void BrowserBridge::setLibrary(ClipLibrary* library) {
    library_ = library;
}

// ---- Socket ----

void BrowserBridge::start() {
    if (listenFD_ >= 0) {
        return;
    }
    const auto address = BridgeSocket::address();
    if (!address) {
        log.error("bridge socket failed: {}", address.error());
        return;
    }
    removeStaleSocket(address->path);
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.isOpen()) {
        return;
    }
    // bind gives the new file the socket's own mode (less the umask), so it is never open to
    // others, not even until the chmod below.
    ::fchmod(listener.get(), socketMode);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0) {
        log.error("bridge socket failed: {}", errno);
        return;
    }
    if (::chmod(address->path.c_str(), socketMode) != 0 || ::listen(listener.get(), listenBacklog) != 0) {
        const int error = errno;
        ::unlink(address->path.c_str());
        log.error("bridge socket failed: {}", error);
        return;
    }
    if (!server_) {
        // Requests arrive on the server's thread and are handled on the main thread.
        server_ = std::make_unique<BridgeServer>([reply = MainThreadReply(this)](BridgeServer::Request request) {
            reply.post([request = std::make_shared<BridgeServer::Request>(std::move(request))](BrowserBridge& bridge) {
                bridge.pending_.push_back(std::move(*request));
                bridge.handleNext();
            });
        });
    }
    listenFD_ = listener.get();
    socketPath_ = address->path;
    server_->listen(std::move(listener));
}

void BrowserBridge::stop() {
    if (listenFD_ >= 0) {
        server_->stopListening();
        ::unlink(socketPath_.c_str());
    }
    listenFD_ = -1;
}

// ---- Requests ----

void BrowserBridge::handleNext() {
    while (!busy_ && !pending_.empty()) {
        BridgeServer::Request request = std::move(pending_.front());
        pending_.pop_front();
        busy_ = true;
        auto pending = std::make_shared<PendingReply>();
        pending->bridge = this;
        pending->connection = request.connection;
        handle(request.body, request.peer, [pending](nlohmann::json reply) { pending->answer(reply); });
    }
}

void BrowserBridge::finish(std::uint64_t connection, std::optional<std::string> encoded) {
    if (server_) {
        server_->reply(connection, std::move(encoded));
    }
    busy_ = false;
    // Later, from the event loop: the reply may have been decided deep inside a handler.
    QMetaObject::invokeMethod(this, &BrowserBridge::handleNext, Qt::QueuedConnection);
}

void BrowserBridge::handle(const nlohmann::json& request, const BridgePeer& peer, ReplyHandler reply) {
    setLastMessageAt(clock_.now());
    const std::string* type = stringMember(request, "type");
    if (type == nullptr) {
        reply(errorReply());
    } else if (*type == "status") {
        reply(statusReply());
    } else if (*type == "copy") {
        reply(copyReply(request));
    } else if (type->starts_with("mcp.")) {
        if (handleMCP_) {
            handleMCP_(request, peer, std::move(reply));
        } else {
            reply({{"error", "unavailable"}});
        }
    } else {
        reply(errorReply());
    }
}

nlohmann::json BrowserBridge::statusReply() const {
    nlohmann::json reply{
        {"v", 1},
        {"type", "status"},
        {"appRunning", true},
        {"appVersion", AppPaths::appVersion()},
    };
    if (status_) {
        const nlohmann::json extra = status_();
        if (extra.is_object()) {
            for (const auto& [key, value] : extra.items()) {
                reply[key] = value;
            }
        }
    }
    return reply;
}

nlohmann::json BrowserBridge::copyReply(const nlohmann::json& request) const {
    const std::string* id = stringMember(request, "id");
    const auto acknowledge = [&](bool matched) {
        return nlohmann::json{{"v", 1}, {"type", "ack"}, {"id", id ? *id : std::string()}, {"matched", matched}};
    };
    if (!preferences_.useChromeSourceInfo()) {
        return acknowledge(false);
    }
    const std::string* textHash = stringMember(request, "textSha256");
    const auto copiedAt = numberMember(request, "copiedAt");
    if (textHash == nullptr || !copiedAt) {
        return acknowledge(false);
    }
    ClipLibrary::SourceHint hint{
        .textSHA256 = Text::lowercased(*textHash),
        .copiedAt = Date::fromUnixSeconds(*copiedAt / 1000.0),
        .url = {},
        .title = {},
        .faviconURL = {},
    };
    if (const std::string* url = stringMember(request, "url")) {
        hint.url = webURL(*url);
    }
    if (const std::string* title = stringMember(request, "title")) {
        hint.title = std::string(Text::prefixCharacters(*title, titleLimit));
    }
    if (const std::string* favicon = stringMember(request, "faviconUrl"); favicon && favicon->starts_with(webSchemePrefix)) {
        hint.faviconURL = std::string(Text::prefixCharacters(*favicon, faviconLimit));
    }
    const bool matched = library_ && library_->receive(std::move(hint));
    return acknowledge(matched);
}

std::optional<Url> BrowserBridge::webURL(std::string_view text) {
    auto url = Url::parse(text);
    if (!url || !text.starts_with(webSchemePrefix)) {
        return std::nullopt;
    }
    return url;
}

void BrowserBridge::setLastMessageAt(Date date) {
    if (lastMessageAt_ == date) {
        return;
    }
    lastMessageAt_ = date;
    emit lastMessageAtChanged();
}

// ---- Manifests ----

void BrowserBridge::refreshBrowsers() {
    browsers_ = manifests_.detectBrowsers();
    emit browsersChanged();
}

void BrowserBridge::writeManifests() {
    for (const Browser& browser : browsers_) {
        manifests_.write(browser);  // a browser whose folder cannot take it stays not installed
    }
    refreshBrowsers();
}

void BrowserBridge::installManifests() {
    const bool removedLegacy = manifests_.removeLegacyManifests();
    if (!removedLegacy) {
        const auto rows = manifests_.rows();
        const bool anyCurrent =
            std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return manifests_.manifestExists(row); });
        if (!anyCurrent) {
            return;  // the first manifest is written by --install-browser-hosts, never by itself
        }
    }
    if (std::all_of(browsers_.begin(), browsers_.end(), [](const Browser& browser) { return browser.installed; })) {
        return;
    }
    writeManifests();
}

} // namespace orvel
