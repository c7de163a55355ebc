#include "OrvelServices/Transfer/TransferService.h"

#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Transfer/TransferWords.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/ExportFailure.h"
#include "OrvelTransfer/Exporter.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelTransfer/StoreExportSource.h"
#include "OrvelTransfer/TransferCancelled.h"
#include "OrvelTransfer/TransferError.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace orvel {

namespace {

// The transfer's own errors in the user's words; the store's and the file system's one-line
// accounts as they are.
QString failureText(const ExportFailure& failure) {
    return std::visit(
        [](const auto& cause) -> QString {
            if constexpr (std::is_same_v<std::decay_t<decltype(cause)>, ExportError>)
                return TransferWords::failure(cause);
            else
                return QString::fromStdString(cause.description());
        },
        failure);
}

QString failureText(const TransferError& error) {
    return std::visit(
        [](const auto& cause) -> QString {
            if constexpr (std::is_same_v<std::decay_t<decltype(cause)>, FileError>)
                return QString::fromStdString(cause.description());
            else
                return TransferWords::failure(cause);
        },
        error);
}

// A fraction below zero stands for "no measure yet".
constexpr double unmeasured = -1;
// The part of the bar a sealed archive's decryption fills before an import; the rest of the
// read has no measure, and the writes then run the bar from the start.
constexpr double decryptionShare = 0.1;

// Overwrites a secret's bytes before its memory goes back to the allocator.
void wipe(std::optional<std::string>& secret) {
    if (secret) {
        volatile char* bytes = secret->data();
        for (std::size_t i = 0; i < secret->size(); ++i) {
            bytes[i] = 0;
        }
        secret.reset();
    }
}

// Wipes the secret when the run leaves its scope, a cancel included.
class WipedOnExit {
public:
    explicit WipedOnExit(std::optional<std::string>& secret) : secret_(secret) {}
    ~WipedOnExit() { wipe(secret_); }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

private:
    std::optional<std::string>& secret_;
};

std::mutex hookMutex;
std::function<void(double)>& stepHook() {
    static std::function<void(double)> hook;
    return hook;
}

} // namespace

void TransferService::setStepHook(std::function<void(double)> hook) {
    const std::lock_guard lock(hookMutex);
    stepHook() = std::move(hook);
}

// What a run's threads share with the service: its progress, its cancel, and whether its writes
// still run on the library's write queue.
struct TransferService::Run {
    std::atomic<double> fraction{unmeasured};
    std::atomic<bool> cancelled{false};

    // The progress callback of the run: records the share, and stops the run when cancelled.
    // Never at the end: by then the result is in place, and stopping would only misreport it.
    void report(double done) {
        fraction.store(done, std::memory_order_relaxed);
        runHook(done);
        if (cancelled.load(std::memory_order_relaxed) && done < 1) {
            throw TransferCancelled{};
        }
    }

    // The measured part of an import's read. Nothing is stored yet: a cancel stops it at any step.
    void reportReading(double done) {
        const double shown = done < 1 ? done * decryptionShare : unmeasured;
        fraction.store(shown, std::memory_order_relaxed);
        runHook(done * decryptionShare);
        if (cancelled.load(std::memory_order_relaxed)) {
            throw TransferCancelled{};
        }
    }

    // The read is over and the writes are about to start. The bar keeps moving without a measure
    // until the first clip is written: before it, the import looks through the history it writes
    // into, which has no steps of its own, and a bar held at zero would stand still meanwhile. A
    // cancel by then ends the run before any write.
    void startWriting() {
        fraction.store(unmeasured, std::memory_order_relaxed);
        runHook(0);
        if (cancelled.load(std::memory_order_relaxed)) {
            throw TransferCancelled{};
        }
    }

    static void runHook(double done) {
        std::function<void(double)> hook;
        {
            const std::lock_guard lock(hookMutex);
            hook = stepHook();
        }
        if (hook) {
            hook(done);
        }
    }

    // The import's writes, from their submission to the library until their last store call.
    void writesStarted() {
        const std::lock_guard lock(mutex);
        writing = true;
    }
    void writesEnded() {
        {
            const std::lock_guard lock(mutex);
            writing = false;
        }
        wake.notify_all();
    }
    void waitForWrites() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return !writing; });
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool writing = false;
};

TransferService::TransferService(ClipLibrary& library, QObject* parent) : QObject(parent), library_(library) {}

TransferService::~TransferService() { terminate(); }

std::optional<double> TransferService::fraction() const {
    const double done = run_ ? run_->fraction.load(std::memory_order_relaxed) : unmeasured;
    return done < 0 ? std::nullopt : std::optional(done);
}

void TransferService::cancel() {
    if (run_ && running_) {
        run_->cancelled = true;
    }
}

bool TransferService::isCancelling() const { return running_ && run_ && run_->cancelled; }

void TransferService::terminate() {
    if (!run_) {
        return;
    }
    const std::shared_ptr<Run> run = std::exchange(run_, nullptr);
    run->cancelled = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // The write queue's jobs never wait for this thread, so this wait ends.
    run->waitForWrites();
    running_ = false;
}

void TransferService::begin(Kind kind, std::filesystem::path file) {
    if (thread_.joinable()) {
        thread_.join(); // the last run's thread, past its end
    }
    kind_ = kind;
    file_ = std::move(file);
    running_ = true;
    outcome_.reset();
    run_ = std::make_shared<Run>();
}

void TransferService::end(Outcome outcome) {
    running_ = false;
    outcome_ = std::move(outcome);
    emit finished();
}

bool TransferService::startExport(std::filesystem::path destination, ExportOptions options) {
    if (running_) {
        return false;
    }
    begin(Kind::exporting, destination);
    thread_ = std::thread([this, run = run_, store = library_.sharedStore(), destination = std::move(destination),
                           options = std::move(options)]() mutable {
        Outcome outcome = Cancelled{};
        try {
            const WipedOnExit wiped(options.password);
            const StoreExportSource source(*store);
            auto exported = Exporter::run(source, destination, options, [&run](double done) { run->report(done); });
            if (!exported) {
                outcome = Failed{failureText(exported.error())};
            } else {
                outcome = *exported;
            }
        } catch (const TransferCancelled&) {
            outcome = Cancelled{};
        }
        // Dropped with the service; terminate() waits for this thread first.
        QMetaObject::invokeMethod(
            this,
            [this, run, outcome = std::move(outcome)]() mutable {
                if (run_ == run) {
                    end(std::move(outcome));
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool TransferService::startImport(ImportSource source, std::filesystem::path location,
                                  std::optional<std::string> password) {
    if (running_) {
        return false;
    }
    begin(Kind::importing, location);
    thread_ = std::thread([this, run = run_, source, location = std::move(location),
                           password = std::move(password)]() mutable {
        std::optional<Outcome> failed;
        auto clips = std::make_shared<std::vector<ImportedClip>>();
        try {
            auto read = [&] {
                const WipedOnExit wiped(password);
                Importer::ReadOptions reading;
                reading.progress = [&run](double done) { run->reportReading(done); };
                return Importer::read(source, location, password, std::nullopt, reading);
            }();
            if (!read) {
                failed = Failed{failureText(read.error())};
            } else {
                *clips = std::move(*read);
                run->startWriting();
            }
        } catch (const TransferCancelled&) {
            failed = Cancelled{};
        }
        QMetaObject::invokeMethod(
            this,
            [this, run, clips, failed = std::move(failed)]() mutable {
                if (run_ != run) {
                    return;
                }
                if (failed) {
                    end(std::move(*failed));
                } else {
                    writeImport(run, std::move(*clips));
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TransferService::writeImport(const std::shared_ptr<Run>& run, std::vector<ImportedClip> clips) {
    if (run->cancelled) {
        end(Cancelled{});
        return;
    }
    run->writesStarted();
    ClipLibrary::ImportHooks hooks;
    hooks.progress = [run](double done) { run->report(done); };
    hooks.ended = [run] { run->writesEnded(); };
    hooks.done = [self = QPointer(this), run](ClipLibrary::ImportOutcome outcome) {
        if (!self || self->run_ != run) {
            return;
        }
        if (!outcome) {
            self->end(Cancelled{});
        } else if (!*outcome) {
            self->end(Failed{QString::fromStdString(outcome->error().description())});
        } else {
            self->end(**outcome);
        }
    };
    library_.importClips(std::move(clips), library_.intake(), std::move(hooks));
}

} // namespace orvel
