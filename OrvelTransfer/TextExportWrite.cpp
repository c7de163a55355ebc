// A text document written from the store. The calling thread reads each clip's text (an
// export's snapshot is one connection) and hands runs of clips to formatting threads, each with
// a writer of its own; the runs' texts are passed on in order, so the bytes are those of one
// writer taking clip after clip. Only a few runs are in hand at a time, so memory stays bounded
// whatever the size of the history.
#include "OrvelTransfer/TextDocumentWriter.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace orvel::TextExport {
namespace {

// A run ends after this many clips or once its texts reach this size: large enough that handing
// it over costs little beside formatting it, small enough that a few in hand stay small.
constexpr std::size_t runClips = 256;
constexpr std::size_t runTextBytes = std::size_t{1} << 20;
// A few formatting threads keep up with the reads; more would only wait for them.
constexpr unsigned formattingThreadsAtMost = 3;
constexpr std::size_t runsInHandPerThread = 2;
// The sink gets pieces at least this large (but the last): few writes, none of them copied twice.
constexpr std::size_t pieceSize = std::size_t{1} << 18;

struct Run {
    std::size_t position = 0; // of its first clip, in the document's order
    const ClipHeader* previous = nullptr;
    std::vector<const ClipHeader*> headers;
    std::vector<std::optional<std::string>> texts;
    std::size_t textBytes = 0;
    std::string document;
    bool formatted = false;
    std::exception_ptr failure;

    // Empty again, keeping what it allocated: runs are used over, so each one's document is
    // written into memory already touched.
    void clear() {
        position = 0;
        previous = nullptr;
        headers.clear();
        texts.clear();
        textBytes = 0;
        document.clear();
        formatted = false;
        failure = nullptr;
    }
};

// A writer of its own and the text it writes into.
struct Formatter {
    std::string out;
    std::unique_ptr<TextDocumentWriter> writer;

    void format(Run& run) {
        try {
            out.clear();
            writer->resume(run.position, run.previous);
            for (std::size_t i = 0; i < run.headers.size(); ++i) {
                Clip clip{*run.headers[i], std::move(run.texts[i])};
                writer->clip(clip);
                // Back to the run: the calling thread allocated the text and frees it too, so the
                // threads do not wait on each other's allocator locks.
                run.texts[i] = std::move(clip.text);
            }
            std::swap(run.document, out);
        } catch (...) {
            run.failure = std::current_exception();
        }
    }
};

// One thread per formatter, each taking the oldest run not yet taken. Stopped and joined when it
// goes, on every way out of the writing.
class FormattingThreads {
public:
    // Throws std::system_error when a thread can't be started, with those already started joined.
    explicit FormattingThreads(std::vector<Formatter>& formatters) {
        try {
            for (auto& formatter : formatters)
                threads_.emplace_back([this, &formatter] { work(formatter); });
        } catch (...) {
            close();
            throw;
        }
    }
    ~FormattingThreads() { close(); }
    FormattingThreads(const FormattingThreads&) = delete;
    FormattingThreads& operator=(const FormattingThreads&) = delete;

    void add(Run& run) {
        {
            const std::lock_guard lock(mutex_);
            waiting_.push_back(&run);
        }
        runAdded_.notify_one();
    }
    bool isFormatted(const Run& run) {
        const std::lock_guard lock(mutex_);
        return run.formatted;
    }
    void waitFor(const Run& run) {
        std::unique_lock lock(mutex_);
        runFormatted_.wait(lock, [&] { return run.formatted; });
    }

private:
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            waiting_.clear();
        }
        runAdded_.notify_all();
        for (auto& thread : threads_)
            thread.join();
        threads_.clear();
    }

    void work(Formatter& formatter) {
        for (;;) {
            Run* run = nullptr;
            {
                std::unique_lock lock(mutex_);
                runAdded_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
                if (waiting_.empty())
                    return;
                run = waiting_.front();
                waiting_.pop_front();
            }
            formatter.format(*run);
            {
                const std::lock_guard lock(mutex_);
                run->formatted = true;
            }
            runFormatted_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable runAdded_;
    std::condition_variable runFormatted_;
    std::deque<Run*> waiting_;
    bool closed_ = false;
    std::vector<std::thread> threads_;
};

// Hands pieces to the sink on a thread of its own, in order, so that writing the file (and any
// wait for the disk) goes on while the store is read. A few pieces wait at most; their strings
// come back emptied, to be filled again.
class PieceWriter {
public:
    explicit PieceWriter(const Sink& sink) : sink_(sink), thread_([this] { work(); }) {}
    ~PieceWriter() { stop(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // Queues the piece, leaving an empty string in its place; false once the sink has refused one,
    // and what it threw is thrown here.
    bool add(std::string& piece) {
        std::unique_lock lock(mutex_);
        roomMade_.wait(lock, [&] { return pieces_.size() < piecesAtMost || stopped_; });
        if (failure_)
            std::rethrow_exception(failure_);
        if (stopped_)
            return false;
        pieces_.push_back(std::move(piece));
        if (spare_.empty()) {
            piece = std::string();
        } else {
            piece = std::move(spare_.back());
            spare_.pop_back();
        }
        pieceAdded_.notify_one();
        return true;
    }

    // Waits until every piece is written: false if the sink refused one; what it threw is thrown here.
    bool finish() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        pieceAdded_.notify_one();
        thread_.join();
        if (failure_)
            std::rethrow_exception(failure_);
        return !stopped_;
    }

private:
    static constexpr std::size_t piecesAtMost = 4;

    // Drops what waits: the writing has failed on the calling thread.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            closed_ = true;
            pieces_.clear();
        }
        pieceAdded_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    void work() {
        for (;;) {
            std::string piece;
            {
                std::unique_lock lock(mutex_);
                pieceAdded_.wait(lock, [&] { return closed_ || !pieces_.empty(); });
                if (pieces_.empty())
                    return;
                piece = std::move(pieces_.front());
                pieces_.pop_front();
            }
            bool kept = false;
            std::exception_ptr failure;
            try {
                kept = sink_(piece);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex_);
                failure_ = failure;
                if (!kept) {
                    stopped_ = true;
                    pieces_.clear();
                }
                piece.clear();
                spare_.push_back(std::move(piece));
            }
            roomMade_.notify_all();
            if (!kept)
                return;
        }
    }

    const Sink& sink_;
    std::mutex mutex_;
    std::condition_variable pieceAdded_;
    std::condition_variable roomMade_;
    std::deque<std::string> pieces_;
    std::vector<std::string> spare_;
    bool closed_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: it starts once the rest is made
};

unsigned formattingThreads(std::size_t clipCount) {
    // A document of one run is formatted on the calling thread: a thread would cost more.
    if (clipCount <= runClips)
        return 0;
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    return std::min(cores - 1, formattingThreadsAtMost);
}

} // namespace

StoreResult<bool> write(ExportFormat format, std::span<const ClipHeader> headers, const ExportableClipStore& store,
                        Date now, const Calendar& calendar, const ExportProgress& progress, const Sink& sink) {
    std::string buffer;
    const auto writer = makeWriter(format, buffer, now, calendar);
    if (!writer)
        return true;
    // Markdown lists clips by last use; taking them in that order lets each go as soon as it is written.
    std::vector<std::size_t> order;
    if (format == ExportFormat::markdown)
        order = newestFirst(headers.size(), [&](std::size_t i) { return headers[i].lastUsedAt; });
    const auto header = [&](std::size_t position) -> const ClipHeader& {
        return headers[order.empty() ? position : order[position]];
    };

    unsigned threadCount = formattingThreads(headers.size());
    std::vector<Formatter> formatters(std::max(threadCount, 1u));
    for (auto& formatter : formatters)
        formatter.writer = makeWriter(format, formatter.out, now, calendar);
    // Declared before the threads, so that they are joined before the runs they format go.
    std::deque<std::unique_ptr<Run>> inHand;
    std::vector<std::unique_ptr<Run>> spare;
    std::optional<FormattingThreads> threads;
    if (threadCount > 0) {
        try {
            threads.emplace(formatters);
        } catch (const std::system_error&) {
            threadCount = 0; // no thread to be had: the calling thread formats too
        }
    }
    const std::size_t inHandAtMost = std::max<std::size_t>(1, threadCount * runsInHandPerThread);
    // With formatting threads, the sink gets the pieces on a thread of its own too.
    std::optional<PieceWriter> pieces;
    if (threads) {
        try {
            pieces.emplace(sink);
        } catch (const std::system_error&) {
            // the calling thread writes
        }
    }
    const auto hand = [&](std::string& piece) {
        if (pieces)
            return pieces->add(piece);
        const bool kept = sink(piece);
        piece.clear();
        return kept;
    };
    // Passes the piece on, gathered with what came before into pieces of pieceSize at least.
    const auto pass = [&](std::string& piece) {
        if (buffer.empty() && piece.size() >= pieceSize)
            return hand(piece);
        buffer.append(piece);
        if (buffer.size() < pieceSize)
            return true;
        return hand(buffer);
    };
    // Passes on the oldest run once formatted; `wait` false passes it only if it already is.
    const auto passOldest = [&](bool wait) {
        Run& oldest = *inHand.front();
        if (threads) {
            if (!wait && !threads->isFormatted(oldest))
                return std::optional<bool>();
            threads->waitFor(oldest);
        }
        if (oldest.failure)
            std::rethrow_exception(oldest.failure);
        const bool kept = pass(oldest.document);
        oldest.clear();
        spare.push_back(std::move(inHand.front()));
        inHand.pop_front();
        return std::optional<bool>(kept);
    };

    writer->begin(headers.size());
    auto run = std::make_unique<Run>();
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const ClipHeader& clip = header(i);
        auto gathered = text(clip, store);
        if (!gathered)
            return std::unexpected(gathered.error());
        run->textBytes += *gathered ? (*gathered)->size() : 0;
        run->headers.push_back(&clip);
        run->texts.push_back(std::move(*gathered));
        if (progress)
            progress(static_cast<double>(i + 1) / static_cast<double>(headers.size()) * gatheringShare);
        if (run->headers.size() < runClips && run->textBytes < runTextBytes && i + 1 < headers.size())
            continue;

        run->previous = run->position > 0 ? &header(run->position - 1) : nullptr;
        if (threads) {
            threads->add(*run);
        } else {
            formatters.front().format(*run);
            run->formatted = true;
        }
        inHand.push_back(std::move(run));
        if (spare.empty()) {
            run = std::make_unique<Run>();
        } else {
            run = std::move(spare.back());
            spare.pop_back();
        }
        run->position = i + 1;
        // Runs already formatted go at once; with too many in hand the reading waits for the oldest.
        while (!inHand.empty()) {
            const auto passed = passOldest(inHand.size() > inHandAtMost);
            if (!passed)
                break;
            if (!*passed)
                return false;
        }
    }
    while (!inHand.empty())
        if (!*passOldest(true))
            return false;
    writer->end();
    if (!buffer.empty() && !hand(buffer))
        return false;
    return !pieces || pieces->finish();
}

} // namespace orvel::TextExport
