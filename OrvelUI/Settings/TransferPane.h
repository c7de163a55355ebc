#pragma once

#include <QWidget>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Base/Date.h"
#include "OrvelTransfer/ExportFormat.h"
#include "OrvelTransfer/ExportSummary.h"
#include "OrvelTransfer/ImportSource.h"
#include "OrvelTransfer/ImportSummary.h"
#endif

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QProgressBar;
class QTimer;

namespace orvel {

class LinkButton;
class PopupPicker;
class PrimaryButton;
class SecondaryButton;
class ThemedLabel;
class TransferService;
struct SettingsContext;

// The Import & Export pane: the history to a file in one of the export formats, or another
// history brought in, each on a thread of its own with a progress bar and Cancel.
class TransferPane final : public QWidget {
    Q_OBJECT
public:
    // How often the bar reads the run's progress.
    static constexpr int progressIntervalMs = 100;

    explicit TransferPane(SettingsContext& context, QWidget* parent = nullptr);
    ~TransferPane() override;

    // "Tavra 2025-03-01.tavraarchive": the UTC day of `now` and the format's extension.
    static std::string suggestedFileName(ExportFormat format, Date now);
    static std::string exportedText(const ExportSummary& summary);
    static std::string importedText(const ImportSummary& summary);
    // The open dialog's caption for a source; it names the file the other manager keeps.
    static std::string chooseSourceText(ImportSource source);

    // Views for tests and snapshots.
    PopupPicker& formatPicker() const { return *format_; }
    QLineEdit& passwordField() const { return *password_; }
    PrimaryButton& exportButton() const { return *export_; }
    SecondaryButton& importButton(ImportSource source) const;
    QProgressBar& progressBar() const { return *bar_; }
    SecondaryButton& cancelButton() const { return *cancel_; }
    LinkButton& revealButton() const { return *reveal_; }
    QString statusText() const;
    bool isBusy() const;

    void startExport();
    void startImport(ImportSource source);

private:
    ExportFormat chosenFormat() const;
    void showFormat();
    void attach();
    void showProgress();
    void finish();
    void setBusy(bool busy);
    void setStatus(const std::optional<QString>& text, bool revealable = false);

    SettingsContext& context_;
    PopupPicker* format_ = nullptr;
    QWidget* passwordRow_ = nullptr;
    QLineEdit* password_ = nullptr;
    PrimaryButton* export_ = nullptr;
    std::vector<SecondaryButton*> imports_;
    QWidget* progressRow_ = nullptr;
    QProgressBar* bar_ = nullptr;
    SecondaryButton* cancel_ = nullptr;
    ThemedLabel* status_ = nullptr;
    LinkButton* reveal_ = nullptr;
    QTimer* poll_ = nullptr;
    // Whether the pane shows the service's runs (one started here, or going when it was made).
    bool attached_ = false;
};

} // namespace orvel
