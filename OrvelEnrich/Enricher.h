#pragma once

#include "OrvelCore/Base/Url.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelEnrich/LinkFetchSettings.h"
#include "OrvelPlatform/Recognition/NormalizedRect.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

class QImage;

namespace orvel {

class ClipStore;
class PowerSaverMonitor;
class TextRecognizer;

// Adds what a stored clip does not say by itself: link previews, the text in images, and file
// facts. One worker thread takes clip ids first in, first out, one job at a time, with a pause
// after each; enqueue(), backfill() and setOptions() only change the queue under a lock and
// return at once, so the main thread never waits for a job.
class Enricher {
public:
    struct Options {
        bool ocr = true;
        bool linkPreviews = false;
        friend bool operator==(const Options&, const Options&) = default;
    };
    using UpdateHandler = std::function<void(const ClipHeader&)>;

    // Pause after each processed clip, and the extra wait before every job in power-saver mode.
    static constexpr std::chrono::milliseconds pauseAfterJob{80};
    static constexpr std::chrono::milliseconds lowPowerWait{2000};
    // Longest side of the image text recognition reads.
    static constexpr int recognitionMaxPixelSize = 3000;

    // What the worker asks of the machine and waits on; tests replace them. Empty members keep
    // the real behaviour.
    struct Environment {
        // Waits for the duration, returning early once `stop` is requested.
        std::function<void(std::chrono::milliseconds, std::stop_token stop)> pause;
        // Power-saver mode at this moment. Default: the power-profiles daemon on the system bus,
        // watched from the thread that constructs the worker (which needs a Qt event loop).
        std::function<bool()> isLowPowerMode;
        // Text recognition; default TesseractTextRecognizer::shared().
        const TextRecognizer* recognizer = nullptr;
        LinkFetchSettings link;
        // Replacements of the three jobs, for tests of the queue alone.
        std::function<void(const ClipHeader&, const std::string& path)> collectFileFacts;
        std::function<void(std::int64_t id, const std::filesystem::path& image)> recognizeText;
        std::function<void(std::int64_t id, const Url& url)> fetchLinkPreview;
    };

    Enricher(std::shared_ptr<ClipStore> store, Options options, UpdateHandler onUpdate);
    Enricher(std::shared_ptr<ClipStore> store, Options options, UpdateHandler onUpdate, Environment environment);
    // Stops the worker: a pause or transfer in flight is cut short, the job ends without
    // writing what it had not written yet, queued ids are dropped.
    ~Enricher();
    Enricher(const Enricher&) = delete;
    Enricher& operator=(const Enricher&) = delete;

    Options options() const;
    // Jobs read the switches when they run; the queue is left as it is.
    void setOptions(Options options);
    // Queues the clip when it is not locked and needs work.
    void enqueue(const ClipHeader& header);
    // Queues, in list order, the first `limit` headers that need work (locked ones take a place
    // and are then refused).
    void backfill(std::span<const ClipHeader> headers, std::size_t limit);

    static bool needsWork(const ClipHeader& header, const Options& options);

    // The text of an image, one recognized line per line; empty when there is none.
    static std::string recognize(const QImage& image, const TextRecognizer& recognizer);
    static std::string recognize(const QImage& image);
    // Each recognized line's words with their boxes, then the whole line with its box.
    static std::vector<std::pair<std::string, NormalizedRect>> textRegions(const QImage& image,
                                                                           const TextRecognizer& recognizer);
    static std::vector<std::pair<std::string, NormalizedRect>> textRegions(const QImage& image);
    // The image recognition reads: the file's first image, turned upright, longest side at most
    // recognitionMaxPixelSize. Null when the file cannot be read as an image.
    static QImage recognitionThumbnail(const std::filesystem::path& file);

    // For tests: true once the queue is empty and no job runs; false when `timeout` passed first.
    bool waitUntilIdle(std::chrono::milliseconds timeout) const;
    std::size_t queuedCount() const;

private:
    void run(std::stop_token stop);
    void process(const ClipHeader& header, std::stop_token stop);
    void collectFileFacts(const ClipHeader& header, const std::string& path, std::stop_token stop);
    void recognizeText(std::int64_t id, const std::filesystem::path& image);
    void fetchLinkPreview(std::int64_t id, const Url& url, std::stop_token stop);
    void publish(const std::optional<ClipHeader>& header) const;
    bool isLowPowerMode() const;
    void pause(std::chrono::milliseconds duration, std::stop_token stop) const;
    // Under mutex_.
    void enqueueLocked(const ClipHeader& header);

    std::shared_ptr<ClipStore> store_;
    UpdateHandler onUpdate_;
    Environment environment_;
    std::unique_ptr<PowerSaverMonitor> powerSaver_;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    Options options_;
    std::deque<std::int64_t> queue_;
    std::unordered_set<std::int64_t> queued_;
    bool running_ = false; // a job is being handled

    std::jthread worker_; // last: started once everything above exists
};

} // namespace orvel
