#pragma once

#include "OrvelCore/Model/DecodingError.h"
#include "OrvelCore/Secrets/SensitivePattern.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvel {

// The publisher's signed rules file: extra secret patterns (and a few fields kept for later).
// Loads the last accepted copy at construction, downloads and verifies a fresh copy once per
// launch on a worker thread, and caches accepted bytes in "remote-config.json" in the data
// folder. Lives on the main thread; onChange and refreshFinished come there too.
class RemoteConfig : public QObject {
    Q_OBJECT

public:
    struct Payload {
        struct Announcement {
            std::string id;
            std::string title;
            std::string body;
            std::optional<std::string> url;
            std::optional<double> until;
        };

        std::int64_t v = 0;
        double issuedAt = 0;
        std::optional<std::string> minimumVersion;
        std::optional<std::map<std::string, bool>> flags;
        std::optional<std::vector<SensitivePattern>> sensitivePatterns;
        std::optional<std::vector<std::string>> tlds;
        std::optional<std::vector<Announcement>> announcements;
    };

    static constexpr std::string_view cacheFileName = "remote-config.json";
    // Bodies above these sizes are refused without being read whole.
    static constexpr std::size_t rulesByteLimit = 1024 * 1024;
    static constexpr std::size_t signatureByteLimit = 1024;
    static constexpr std::chrono::seconds rulesTimeout{10};
    static constexpr std::chrono::seconds signatureTimeout{60};

    // The build's rules URL and public key, and the data folder.
    explicit RemoteConfig(QObject* parent = nullptr);
    // `rulesPublicKey`: the raw 32-byte Ed25519 key in standard Base64. An unusable URL or key
    // makes refresh() do nothing.
    RemoteConfig(std::string rulesURL, std::string rulesPublicKey, std::filesystem::path dataDirectory,
                 QObject* parent = nullptr);
    ~RemoteConfig() override;

    RemoteConfig(const RemoteConfig&) = delete;
    RemoteConfig& operator=(const RemoteConfig&) = delete;

    // The payload in force: the cached copy, or the last one accepted by refresh().
    const std::optional<Payload>& current() const { return current_; }

    // Called on the main thread for every newly accepted payload, after it is cached and current.
    std::function<void(const Payload&)> onChange;

    // Whether refresh() downloads anything: the URL is usable and allowed and the key is usable.
    // A build without a key (the default) never goes online for rules.
    bool goesOnline() const;
    // Starts the one download of this launch and returns at once; later calls do nothing.
    // refreshFinished() follows on the main thread whatever the outcome.
    void refresh();

    // Only https, or plain http to a loopback address (127.0.0.0/8, [::1]).
    static bool isAllowedURL(std::string_view url);
    // The signature's address: ".sig" added to the last path segment, the query kept.
    static std::string signatureURL(std::string_view rulesURL);

signals:
    void refreshFinished();

private:
    struct Job;
    static std::optional<Payload> download(const Job& job);

    std::string rulesURL_;
    std::string rulesPublicKey_;
    std::filesystem::path dataDirectory_;
    std::optional<Payload> current_;
    bool refreshStarted_ = false;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::thread worker_;
};

// The payload from the bytes of a rules file; the error's message is the description logged.
std::expected<RemoteConfig::Payload, DecodingError> decodeRemotePayload(std::string_view bytes);

} // namespace orvel
