#pragma once

#include <QObject>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelServices/History/ClipIntake.h"
#include "OrvelTransfer/ExportOptions.h"
#include "OrvelTransfer/ExportSummary.h"
#include "OrvelTransfer/ImportSource.h"
#include "OrvelTransfer/ImportSummary.h"
#endif

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvel {

class ClipStore;

// One export or import on a thread of its own. The pane reads its progress when it likes and
// hears `finished` on the main thread. Cancelling stops it at the next clip: an export leaves no
// file, an import takes back the clips it added. The password is held only until the run has
// read it and is then overwritten.
class TransferJob final : public QObject {
    Q_OBJECT
public:
    enum class Kind { exporting, importing };
    struct Cancelled {
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    // The error's sentence for the user.
    struct Failed {
        std::string message;
    };
    using Outcome = std::variant<Cancelled, Failed, ExportSummary, ImportSummary>;

    static std::shared_ptr<TransferJob> startExport(std::shared_ptr<ClipStore> store, std::filesystem::path destination,
                                                    ExportOptions options);
    // Each clip goes into the store by `intake`'s rules, as a copied one would.
    static std::shared_ptr<TransferJob> startImport(std::shared_ptr<ClipStore> store, ImportSource source,
                                                    std::filesystem::path location,
                                                    std::optional<std::string> password, ClipIntake intake);
    ~TransferJob() override;

    Kind kind() const { return kind_; }
    // The share done, 0 to 1; none while the work has no measure (reading the source, and an
    // import's preparation before its first write).
    std::optional<double> fraction() const;
    void cancel();
    bool isCancelling() const;
    bool isRunning() const { return !outcome_; }
    // Present once `finished` has been sent.
    const std::optional<Outcome>& outcome() const { return outcome_; }
    const std::filesystem::path& file() const { return file_; }

    // Tests: called on the run's thread with each progress step, before a cancel is looked at,
    // so that a test can hold a run in the middle. Empty: nothing.
    static void setStepHook(std::function<void(double fraction)> hook);

signals:
    void finished();

private:
    struct Shared;
    TransferJob(Kind kind, std::filesystem::path file);
    void start(std::function<Outcome(Shared&)> work);

    Kind kind_;
    std::filesystem::path file_;
    std::shared_ptr<Shared> shared_;
    std::optional<Outcome> outcome_;
};

} // namespace orvel
