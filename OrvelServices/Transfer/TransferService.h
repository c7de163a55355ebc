#pragma once

#include <QObject>
#include <QString>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelTransfer/ExportOptions.h"
#include "OrvelTransfer/ExportSummary.h"
#include "OrvelTransfer/ImportSource.h"
#include "OrvelTransfer/ImportSummary.h"
#include "OrvelTransfer/ImportedClip.h"
#endif

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace orvel {

class ClipLibrary;

// Exports the history to a file and imports another history into it, one run at a time. An
// export reads the store on a thread of its own; an import reads its source there, then writes
// through the library's write queue, which publishes what comes in as it is committed. Windows
// read the run's progress when they like and hear `finished` on the main thread. Cancelling stops
// a run at the next clip: an export leaves no file, an import takes back the clips it added. The
// password is held only until the run has read it and is then overwritten. Main thread only; the
// library must outlive the service.
class TransferService final : public QObject {
    Q_OBJECT
public:
    enum class Kind { exporting, importing };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    // The error's sentence for the user.
    struct Failed {
        QString message;
    };
    using Outcome = std::variant<Cancelled, Failed, ExportSummary, ImportSummary>;

    explicit TransferService(ClipLibrary& library, QObject* parent = nullptr);
    // Cancels a run still going and waits for its end (terminate()).
    ~TransferService() override;

    // Each returns false, starting nothing, while a run goes.
    bool startExport(std::filesystem::path destination, ExportOptions options);
    // Each clip goes into the history by the rules a copied one meets now.
    bool startImport(ImportSource source, std::filesystem::path location, std::optional<std::string> password);

    // From a start until `finished` has been sent.
    bool isRunning() const { return running_; }
    // Of the last run started.
    Kind kind() const { return kind_; }
    const std::filesystem::path& file() const { return file_; }
    // The share done, 0 to 1; none while the work has no measure (reading the source, and an
    // import's preparation before its first write).
    std::optional<double> fraction() const;
    void cancel();
    bool isCancelling() const;
    // The last run's end, once `finished` has been sent; none while it runs.
    const std::optional<Outcome>& outcome() const { return outcome_; }

    // Cancels a run still going and waits until none of its work runs any more: at quit, before
    // the library and what its writes use go. `finished` is not sent then.
    void terminate();

    // Tests: called on the run's thread with each progress step, before a cancel is looked at,
    // so that a test can hold a run in the middle. Empty: nothing.
    static void setStepHook(std::function<void(double fraction)> hook);

signals:
    void finished();

private:
    struct Run;
    void begin(Kind kind, std::filesystem::path file);
    void end(Outcome outcome);
    void writeImport(const std::shared_ptr<Run>& run, std::vector<ImportedClip> clips);

    ClipLibrary& library_;
    Kind kind_ = Kind::exporting;
    std::filesystem::path file_;
    bool running_ = false;
    std::shared_ptr<Run> run_;
    std::thread thread_; // the export, or the import's read
    std::optional<Outcome> outcome_;
};

} // namespace orvel
