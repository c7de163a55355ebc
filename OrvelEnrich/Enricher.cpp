/*
 * Runs enrichment jobs for stored clips on one worker thread. Callers put clip ids into a queue
 * under a mutex; the worker takes one id, reads the clip's current header from the store, and
 * picks the jobs by clip kind. A job writes its result to the store and then hands the updated
 * header to the update handler on the worker thread. The mutex guards the queue, the options and
 * the running flag, and is not held while a job runs. The static functions at the end turn image
 * files into recognized text and text boxes.
 */
#include "OrvelEnrich/Enricher.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "OrvelEnrich/FileFacts.h"
#include "OrvelEnrich/LinkPreviewFetcher.h"
#include "OrvelEnrich/PowerSaverMonitor.h"
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"
#include "OrvelStore/ClipStore.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace orvel {

namespace {

const Logger enrichLog("enrich");

bool hasTitlePrefix(const IndirectOptional<std::string>& title, std::string_view prefix) {
    return title && title->starts_with(prefix);
}

} // namespace

Enricher::Enricher(std::shared_ptr<ClipStore> store, Options options, UpdateHandler onUpdate)
    : Enricher(std::move(store), options, std::move(onUpdate), Environment()) {}

Enricher::Enricher(std::shared_ptr<ClipStore> store, Options options, UpdateHandler onUpdate,
                   Environment environment)
    : store_(std::move(store)), onUpdate_(std::move(onUpdate)), environment_(std::move(environment)),
      options_(options) {
    // The monitor must exist before the worker starts, because isLowPowerMode() dereferences it
    // whenever the environment supplies no replacement.
    if (!environment_.isLowPowerMode) {
        powerSaver_ = std::make_unique<PowerSaverMonitor>();
    }
    worker_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

// Joining in the body means the worker has ended before the destruction of any member it uses
// begins.
Enricher::~Enricher() {
    worker_.request_stop();
    changed_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

// Returns a copy taken under the lock. Code that already holds mutex_ must read options_ directly,
// as enqueueLocked() does, because the mutex is not recursive.
Enricher::Options Enricher::options() const {
    const std::lock_guard lock(mutex_);
    return options_;
}

void Enricher::setOptions(Options options) {
    const std::lock_guard lock(mutex_);
    options_ = options;
}

// Judges only by metadata already present, so a finished job stops its clip from qualifying once
// the field it fills is set. A link whose title starts with "Redirecting" qualifies even with a
// favicon; otherwise both title and favicon must be missing. An image can qualify through missing
// text or, if it came from a file, through a missing file size.
bool Enricher::needsWork(const ClipHeader& header, const Options& options) {
    const ClipMetadata& m = header.metadata;
    switch (header.kind) {
    case ClipKind::link:
        return options.linkPreviews &&
               (hasTitlePrefix(m.linkTitle, "Redirecting") || (!m.linkTitle && !m.faviconAsset));
    case ClipKind::image:
    case ClipKind::screenshot:
        return (options.ocr && !m.hasRecognizedText) || (m.firstFilePath && !m.fileSize);
    case ClipKind::video:
        return !m.durationSeconds;
    case ClipKind::file:
        return !m.fileSize;
    case ClipKind::text:
    case ClipKind::email:
    case ClipKind::color:
    case ClipKind::code:
        return false;
    }
    return false;
}

void Enricher::enqueueLocked(const ClipHeader& header) {
    if (header.isLocked || !needsWork(header, options_)) {
        return;
    }
    // The set mirrors the ids waiting in queue_, so a second request for a waiting clip is dropped
    // and the clip keeps its first place.
    if (!queued_.insert(header.id).second) {
        return;
    }
    queue_.push_back(header.id);
    // The worker and waitUntilIdle() callers share this condition variable. Waking a single waiter
    // could pick a caller and leave the worker asleep.
    changed_.notify_all();
}

void Enricher::enqueue(const ClipHeader& header) {
    const std::lock_guard lock(mutex_);
    enqueueLocked(header);
}

void Enricher::backfill(std::span<const ClipHeader> headers, std::size_t limit) {
    const std::lock_guard lock(mutex_);
    std::size_t taken = 0;
    for (const ClipHeader& header : headers) {
        if (taken == limit) {
            break;
        }
        if (needsWork(header, options_)) {
            // Counted before enqueueLocked() decides, so a clip that is already queued also uses
            // up a place.
            ++taken;
            enqueueLocked(header);
        }
    }
}

std::size_t Enricher::queuedCount() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

bool Enricher::waitUntilIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Both conditions are needed: the queue is already empty while the last job is still running.
    // The pause after a job counts as running too.
    return changed_.wait_for(lock, timeout, [this] { return queue_.empty() && !running_; });
}

bool Enricher::isLowPowerMode() const {
    return environment_.isLowPowerMode ? environment_.isLowPowerMode() : powerSaver_->isActive();
}

void Enricher::pause(std::chrono::milliseconds duration, std::stop_token stop) const {
    if (environment_.pause) {
        environment_.pause(duration, stop);
        return;
    }
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is constantly false, so a spurious wakeup does not end the wait; only the
    // elapsed duration or a stop request does.
    cv.wait_for(lock, stop, duration, [] { return false; });
}

// Each round marks the worker idle, waits for an id, waits longer in power-saver mode, then
// handles the clip and pauses. Stop is checked after each step that can take long.
void Enricher::run(std::stop_token stop) {
    while (true) {
        std::int64_t id = 0;
        {
            std::unique_lock lock(mutex_);
            // Resetting the flag here covers each way back to the top, including the early
            // continue below, and the notification lets waitUntilIdle() test its condition again.
            running_ = false;
            changed_.notify_all();
            // The wait returns false only when stop was requested with an empty queue. With ids
            // left it returns true even after a stop, and the check further down ends the loop.
            if (!changed_.wait(lock, stop, [this] { return !queue_.empty(); })) {
                return;
            }
            id = queue_.front();
            queue_.pop_front();
            queued_.erase(id); // from here the same clip may be queued again
            // Set under the same lock that removed the id, so waitUntilIdle() cannot see an empty
            // queue and no running job in between.
            running_ = true;
        }
        if (isLowPowerMode()) {
            pause(lowPowerWait, stop);
        }
        if (stop.stop_requested()) {
            return;
        }
        // Only the id was queued, so the header is read afresh: the clip may have been deleted or
        // locked while it waited. A failed read, a missing clip and a locked clip are all skipped
        // without the pause after a job.
        const auto header = store_->header(id);
        if (!header || !*header || (*header)->isLocked) {
            continue;
        }
        process(**header, stop);
        if (stop.stop_requested()) {
            return;
        }
        pause(pauseAfterJob, stop);
    }
}

void Enricher::process(const ClipHeader& header, std::stop_token stop) {
    const ClipMetadata& m = header.metadata;
    switch (header.kind) {
    case ClipKind::image:
    case ClipKind::screenshot: {
        // File facts come first because they are collected even when recognition is switched off
        // or held back by power-saver mode.
        if (m.firstFilePath && !m.fileSize) {
            collectFileFacts(header, *m.firstFilePath, stop);
        }
        // Options and power mode are read again here, since either may have changed after queueing
        // or during the file job. The header is the one read before that job.
        if (!options().ocr || m.hasRecognizedText || isLowPowerMode() || stop.stop_requested()) {
            return;
        }
        std::optional<std::filesystem::path> image;
        // The stored preview is preferred; the original file is read only when the clip has no
        // preview asset. With neither, no recognition takes place.
        if (header.previewAsset) {
            image = store_->assets().path(*header.previewAsset);
        } else if (m.firstFilePath) {
            image = std::filesystem::path(*m.firstFilePath);
        }
        if (image) {
            recognizeText(header.id, *image);
        }
        return;
    }
    case ClipKind::video:
    case ClipKind::file:
        if (m.firstFilePath) {
            collectFileFacts(header, *m.firstFilePath, stop);
        }
        return;
    case ClipKind::link:
        if (options().linkPreviews) {
            if (const auto url = LinkPreviewFetcher::linkURL(header)) {
                fetchLinkPreview(header.id, *url, stop);
            }
        }
        return;
    case ClipKind::text:
    case ClipKind::email:
    case ClipKind::color:
    case ClipKind::code:
        return;
    }
}

// An empty header means there is nothing to report. The handler is called without mutex_ held, so
// it may call enqueue() itself.
void Enricher::publish(const std::optional<ClipHeader>& header) const {
    if (header && onUpdate_) {
        onUpdate_(*header);
    }
}

// ---- Jobs ----

void Enricher::fetchLinkPreview(std::int64_t id, const Url& url, std::stop_token stop) {
    if (environment_.fetchLinkPreview) {
        environment_.fetchLinkPreview(id, url);
        return;
    }
    LinkPreviewFetcher fetcher(*store_, environment_.link, std::move(stop));
    publish(fetcher.fetchLinkPreview(id, url));
}

void Enricher::collectFileFacts(const ClipHeader& header, const std::string& path, std::stop_token stop) {
    if (environment_.collectFileFacts) {
        environment_.collectFileFacts(header, path);
        return;
    }
    const std::optional<FileFacts> facts = FileFacts::collect(path, stop);
    const auto updated = store_->updateMetadata(header.id, [&](ClipMetadata& m) {
        if (!facts) {
            // A set value, even -1, makes the missing-size test in needsWork() false, so a
            // vanished file is not queued again for its size.
            m.fileSize = -1; // gone: marks the clip as looked at
            return;
        }
        m.fileSize = facts->fileSize;
        // Infinite or NaN durations are dropped, leaving the stored value untouched.
        if (facts->durationSeconds && std::isfinite(*facts->durationSeconds)) {
            m.durationSeconds = facts->durationSeconds;
        }
        if (facts->pageCount) {
            m.pageCount = facts->pageCount;
        }
        // Width stands for the pair: both sides are written together, and dimensions already known
        // are kept.
        if (facts->pixelSize && !m.pixelWidth) {
            m.pixelWidth = facts->pixelSize->first;
            m.pixelHeight = facts->pixelSize->second;
        }
    });
    if (updated) {
        publish(*updated);
    }
}

void Enricher::recognizeText(std::int64_t id, const std::filesystem::path& image) {
    if (environment_.recognizeText) {
        environment_.recognizeText(id, image);
        return;
    }
    const QImage thumbnail = recognitionThumbnail(image);
    if (thumbnail.isNull()) {
        return;
    }
    const TextRecognizer& recognizer =
        environment_.recognizer ? *environment_.recognizer : TesseractTextRecognizer::shared();
    const std::string text = recognize(thumbnail, recognizer);
    if (!text.empty()) {
        if (const auto stored = store_->setRecognizedText(id, text); !stored) {
            enrichLog.error("ocr store failed: {}", stored.error().description());
            return;
        }
        // Read back after the write so that the handler receives the header as the store now holds
        // it.
        const auto header = store_->header(id);
        if (!header) {
            enrichLog.error("ocr store failed: {}", header.error().description());
            return;
        }
        publish(*header);
        return;
    }
    const auto updated = store_->updateMetadata(id, [](ClipMetadata& m) { m.hasRecognizedText = false; });
    if (!updated) {
        enrichLog.error("ocr store failed: {}", updated.error().description());
        return;
    }
    publish(*updated);
}

// ---- Recognition ----

QImage Enricher::recognitionThumbnail(const std::filesystem::path& file) {
    QFile device;
    // Regular files only: a FIFO or device would block the worker or never end.
    const std::optional<int> fd = FileFacts::openRegularFile(file);
    if (!fd || !device.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // QFile takes over the descriptor only when open() succeeds; after a failure it must be
        // closed here or it would leak.
        if (fd) {
            ::close(*fd);
        }
        return {};
    }
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    // Asking for the size before decoding lets the reader scale during the read: 6000 by 4000
    // becomes 3000 by 2000. Smaller images are not enlarged.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > recognitionMaxPixelSize) {
        reader.setScaledSize(size.scaled(recognitionMaxPixelSize, recognitionMaxPixelSize, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    // Catches images still too large after decoding, for example when the reader could not tell
    // the size beforehand.
    if (!image.isNull() && std::max(image.width(), image.height()) > recognitionMaxPixelSize) {
        image = image.scaled(recognitionMaxPixelSize, recognitionMaxPixelSize, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    }
    return image;
}

std::string Enricher::recognize(const QImage& image, const TextRecognizer& recognizer) {
    std::string out;
    // A flag rather than a test for empty output, so an empty first line still gets its line
    // break: "" and "a" give a break followed by "a".
    bool first = true;
    for (const RecognizedLine& line : recognizer.recognize(image)) {
        if (!first) {
            out += '\n';
        }
        out += line.text;
        first = false;
    }
    return out;
}

std::string Enricher::recognize(const QImage& image) { return recognize(image, TesseractTextRecognizer::shared()); }

std::vector<std::pair<std::string, NormalizedRect>> Enricher::textRegions(const QImage& image,
                                                                          const TextRecognizer& recognizer) {
    std::vector<std::pair<std::string, NormalizedRect>> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    for (const RecognizedLine& line : recognizer.recognize(image)) {
        // If the word iterator could not be created, words is not touched and only whole lines are
        // returned.
        if (U_SUCCESS(status)) {
            // Word boundaries over UTF-16, mapped back to the line's UTF-8 offsets.
            const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line.text);
            // The iterator refers to this string instead of owning a copy, so text must outlive
            // the loop below.
            words->setText(text);
            std::size_t utf8Begin = 0;
            int32_t begin = words->first();
            // ICU counts UTF-16 units while boundingBox() takes byte offsets, so each piece's
            // UTF-8 length is added up. For "né x" the units 0-2, 2-3 and 3-4 become bytes 0-3,
            // 3-4 and 4-5.
            for (int32_t end = words->next(); end != icu::BreakIterator::DONE; begin = end, end = words->next()) {
                std::string piece;
                text.tempSubString(begin, end - begin).toUTF8String(piece);
                const std::size_t utf8End = utf8Begin + piece.size();
                // Spaces and punctuation carry the "none" status and yield no region, yet their
                // bytes must still advance utf8Begin below or later words would get wrong boxes.
                if (words->getRuleStatus() != UBRK_WORD_NONE) {
                    if (const auto box = line.boundingBox({utf8Begin, utf8End})) {
                        out.emplace_back(std::move(piece), *box);
                    }
                }
                utf8Begin = utf8End;
            }
        }
        out.emplace_back(line.text, line.box);
    }
    return out;
}

std::vector<std::pair<std::string, NormalizedRect>> Enricher::textRegions(const QImage& image) {
    return textRegions(image, TesseractTextRecognizer::shared());
}

} // namespace orvel
