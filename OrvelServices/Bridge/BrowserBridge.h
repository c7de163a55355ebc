#pragma once

#include <QObject>
#include <QPointer>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelServices/Bridge/BridgePeer.h"
#include "OrvelServices/Bridge/BridgeServer.h"
#include "OrvelServices/Bridge/NativeHostManifests.h"

#include <nlohmann/json.hpp>
#endif

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class ClipLibrary;
class Preferences;

// Tavra's end of the bridge socket, through which the browser extension's host program and
// AI tools reach the running application, and the browser manifests that name the host.
//
// The socket's connections are served on a thread of their own (BridgeServer); each request
// is handed to the main thread, where the dispatcher decides its reply. Requests are handled
// one at a time in arrival order: the next starts only once the last one's reply is decided,
// also while a handler waits in a nested event loop (a dialog). Main thread only.
class BrowserBridge final : public QObject {
    Q_OBJECT

public:
    using Browser = NativeHostManifests::Browser;
    // Decides a request's reply. Main thread; call it once.
    using ReplyHandler = std::function<void(nlohmann::json reply)>;
    // The application's answer to AI-tool requests ("mcp." types); it may answer later, for
    // example after a dialog, and gets the request map unchanged with the client's process.
    using MCPHandler = std::function<void(const nlohmann::json& request, const BridgePeer& peer, ReplyHandler reply)>;
    // Extra entries of the status reply.
    using StatusProvider = std::function<nlohmann::json()>;

    static constexpr int listenBacklog = 8;
    static constexpr std::size_t titleLimit = 300;         // characters of a copy report's title
    static constexpr std::size_t faviconLimit = 2000;      // characters of its icon address
    static constexpr std::string_view webSchemePrefix = "http";

    explicit BrowserBridge(Preferences& preferences,
                           NativeHostManifests::Settings manifestSettings = NativeHostManifests::Settings::current(),
                           const Clock& clock = Clock::system(), QObject* parent = nullptr);
    // Answers the requests it has not handled with "{}" and closes every connection.
    ~BrowserBridge() override;

    // ---- State ----

    const std::vector<Browser>& browsers() const { return browsers_; }
    const std::optional<Date>& lastMessageAt() const { return lastMessageAt_; }
    Preferences& preferences() const { return preferences_; }
    // The listening socket, -1 while closed.
    int listenFD() const { return listenFD_; }

    void setHandleMCP(MCPHandler handler) { handleMCP_ = std::move(handler); }
    void setStatus(StatusProvider provider) { status_ = std::move(provider); }
    void setLibrary(ClipLibrary* library);

    // ---- Socket ----

    // Listens on the data folder's bridge.sock (mode 0600). Does nothing while listening;
    // a failure is logged and leaves the bridge closed.
    void start();
    // Stops listening and removes the socket file. Requests already accepted still get replies.
    void stop();

    // ---- Requests ----

    // The dispatcher: decides the reply of one request map. Main thread.
    void handle(const nlohmann::json& request, const BridgePeer& peer, ReplyHandler reply);
    // A page address given as text: the URL when it parses and its scheme, as written,
    // begins with "http".
    static std::optional<Url> webURL(std::string_view text);

    // ---- Manifests ----

    // At launch: removes manifests left under the old name and, when Tavra's manifest is
    // already in some browser (or an old one was just removed), rewrites every browser's
    // manifest unless all are current. Never writes the first manifest by itself.
    void installManifests();
    // Writes the manifest into every browser of browsers(), then refreshes the list.
    void writeManifests();
    void refreshBrowsers();
    const NativeHostManifests& manifests() const { return manifests_; }

signals:
    void browsersChanged();
    void lastMessageAtChanged();

private:
    struct PendingReply;

    void setLastMessageAt(Date date);
    nlohmann::json statusReply() const;
    nlohmann::json copyReply(const nlohmann::json& request) const;
    void handleNext();
    void finish(std::uint64_t connection, std::optional<std::string> encoded);

    Preferences& preferences_;
    const Clock& clock_;
    NativeHostManifests manifests_;
    std::vector<Browser> browsers_;
    std::optional<Date> lastMessageAt_;
    MCPHandler handleMCP_;
    StatusProvider status_;
    QPointer<ClipLibrary> library_;
    int listenFD_ = -1;
    std::filesystem::path socketPath_;
    std::unique_ptr<BridgeServer> server_;
    std::deque<BridgeServer::Request> pending_;
    bool busy_ = false;
};

} // namespace orvel
