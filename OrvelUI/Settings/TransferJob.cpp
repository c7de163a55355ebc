#include "OrvelUI/Settings/TransferJob.h"

#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/ExportFailure.h"
#include "OrvelTransfer/Exporter.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelTransfer/StoreExportSource.h"
#include "OrvelTransfer/TransferCancelled.h"
#include "OrvelTransfer/TransferError.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <mutex>

namespace orvel {

namespace {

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

void TransferJob::setStepHook(std::function<void(double)> hook) {
    const std::lock_guard lock(hookMutex);
    stepHook() = std::move(hook);
}

struct TransferJob::Shared {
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
};

TransferJob::TransferJob(Kind kind, std::filesystem::path file)
    : kind_(kind), file_(std::move(file)), shared_(std::make_shared<Shared>()) {}

// The thread keeps its own reference to the shared state: a pane that goes away while it runs
// does not wait for it, and the run still finishes and cleans up.
TransferJob::~TransferJob() = default;

std::optional<double> TransferJob::fraction() const {
    const double done = shared_->fraction.load(std::memory_order_relaxed);
    return done < 0 ? std::nullopt : std::optional(done);
}

void TransferJob::cancel() { shared_->cancelled = true; }

bool TransferJob::isCancelling() const { return shared_->cancelled && !outcome_; }

void TransferJob::start(std::function<Outcome(Shared&)> work) {
    QPointer<TransferJob> self(this);
    QThreadPool::globalInstance()->start([shared = shared_, self, work = std::move(work)]() mutable {
        Outcome outcome = Cancelled{};
        try {
            outcome = work(*shared);
        } catch (const TransferCancelled&) {
            outcome = Cancelled{};
        }
        work = {}; // the password goes with the closure, on this thread
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcome = std::move(outcome)]() mutable {
                if (self) {
                    self->outcome_ = std::move(outcome);
                    emit self->finished();
                }
            },
            Qt::QueuedConnection);
    });
}

std::shared_ptr<TransferJob> TransferJob::startExport(std::shared_ptr<ClipStore> store,
                                                      std::filesystem::path destination, ExportOptions options) {
    std::shared_ptr<TransferJob> job(new TransferJob(Kind::exporting, destination));
    job->start([store = std::move(store), destination, options = std::move(options)](Shared& shared) mutable
               -> Outcome {
        const WipedOnExit wiped(options.password);
        const StoreExportSource source(*store);
        auto exported = Exporter::run(source, destination, options, [&shared](double done) { shared.report(done); });
        if (!exported) {
            return Failed{description(exported.error())};
        }
        return *exported;
    });
    return job;
}

std::shared_ptr<TransferJob> TransferJob::startImport(std::shared_ptr<ClipStore> store, ImportSource source,
                                                      std::filesystem::path location,
                                                      std::optional<std::string> password, ClipIntake intake) {
    std::shared_ptr<TransferJob> job(new TransferJob(Kind::importing, location));
    job->start([store = std::move(store), source, location, password = std::move(password),
                intake = std::move(intake)](Shared& shared) mutable -> Outcome {
        auto clips = [&] {
            const WipedOnExit wiped(password);
            Importer::ReadOptions reading;
            reading.progress = [&shared](double done) { shared.reportReading(done); };
            return Importer::read(source, location, password, std::nullopt, reading);
        }();
        if (!clips) {
            return Failed{description(clips.error())};
        }
        shared.startWriting();
        const Importer::ClipWriter write = [&intake](ClipStore& into, const ClipDraft& draft)
            -> StoreResult<std::optional<ClipStore::InsertResult>> {
            ClipIntake::Written written = intake.write(into, draft);
            if (written.error) {
                return std::unexpected(std::move(*written.error));
            }
            return std::move(written.inserted);
        };
        auto imported = Importer::import(
            std::move(*clips), *store, [&shared](double done) { shared.report(done); }, Clock::system(), write);
        if (!imported) {
            return Failed{imported.error().description()};
        }
        return *imported;
    });
    return job;
}

} // namespace orvel
