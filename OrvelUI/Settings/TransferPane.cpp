/*
 * Builds the settings page that sends the history to a file or brings another one in, and follows
 * the run to its result. startExport() and startImport() collect a path and perhaps a password and
 * hand them to the context's transfer service; once it accepts, attach() listens for its finished
 * signal and starts a timer that polls the progress. finish() then turns the outcome into a status
 * sentence. The run belongs to the service and not to the pane, so a pane built in the middle of
 * one attaches to it in its constructor. The pane keeps a reference to the context, which must
 * outlive it, and uses the service without a null check: makeTransferPane() does that check first.
 */
#include "OrvelUI/Settings/TransferPane.h"

#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelTransfer/ArchiveEnvelope.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelServices/Transfer/TransferService.h"
#include "OrvelServices/Transfer/TransferWords.h"
#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Shared/ControlField.h"
#include "OrvelUI/Shared/FileDialogs.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/PopupPicker.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <limits>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using ui::Tr;

constexpr int pickerWidth = 200;
constexpr int passwordWidth = 240;
constexpr int fieldHeight = 28;
// The bar counts in whole numbers, so a share is shown in thousandths: 0.25 becomes 250.
constexpr int barSteps = 1000;

QString q(std::string_view text) { return SettingsText::q(text); }

// sizePolicy() returns a copy, so the changed policy has to be set back to take effect.
void keepPlaceWhenHidden(QWidget& view) {
    QSizePolicy policy = view.sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    view.setSizePolicy(policy);
}

// Narrows a count to the int that picks a plural form: -1 gives 0, and 3,000,000,000 gives
// 2,147,483,647. Only the grammar rests on it, as the number shown is formatted from the full
// value.
int countOf(std::int64_t count) {
    return static_cast<int>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<int>::max()));
}

// No file stays no path, which the callers take as the user backing out.
std::optional<fs::path> chosenPath(const std::optional<QString>& file) {
    if (!file) {
        return std::nullopt;
    }
    return fs::path(file->toStdString());
}

std::optional<fs::path> defaultExportFile(QWidget* parent, const std::string& suggestedName) {
    return chosenPath(FileDialogs::saveFile(parent, Tr::tr("Export History"),
                                            QDir(FileDialogs::startFolder()).filePath(q(suggestedName))));
}

// Starts in the folder the caller found, or else in the dialogs' usual one.
std::optional<fs::path> defaultImportFile(QWidget* parent, ImportSource source, const std::optional<fs::path>& startIn) {
    const QString start = startIn ? QString::fromStdString(startIn->string()) : FileDialogs::startFolder();
    return chosenPath(FileDialogs::openFile(parent, q(TransferPane::chooseSourceText(source)), start));
}

// A password field in the look of the pane's other controls: the rounded field of the pickers.
class PasswordField final : public QLineEdit {
public:
    static constexpr double radius = 7;

    explicit PasswordField(QWidget* parent) : QLineEdit(parent) {
        setEchoMode(QLineEdit::Password);
        setFrame(false);
        setTextMargins(8, 0, 8, 0);
        setFixedSize(passwordWidth, fieldHeight);
        // The field is painted below; the line edit's own base would cover it.
        QPalette clear = palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before the line edit paints: two painters may not
            // be active on one widget at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            paintControlField(painter, *this, radius);
        }
        QLineEdit::paintEvent(event);
    }
};

// The archive's password: a secure field under a short question, "Import" and "Cancel".
class ArchivePasswordDialog final : public QDialog {
public:
    explicit ArchivePasswordDialog(QWidget* parent) : QDialog(parent) {
        setWindowTitle(Tr::tr("Archive password"));
        setModal(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 16);
        column->setSpacing(8);
        column->addWidget(new ThemedLabel(Tr::tr("Archive password"), 13, Theme::textPrimary, QFont::DemiBold));
        column->addWidget(new ThemedLabel(Tr::tr("This archive is encrypted. Enter the password it was exported with."), 12,
                                          Theme::textSecondary));
        // Kept as a member because ask() reads the text after the dialog has closed.
        field_ = new PasswordField(this);
        field_->setAccessibleName(Tr::tr("Archive password"));
        column->addWidget(field_);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new SecondaryButton(Tr::tr("Cancel"), this);
        auto* import = new PrimaryButton(Tr::tr("Import"), this);
        import->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(import);
        // The button row was made without a parent; adding it here hands it to the column.
        column->addLayout(buttons);
        // accept and reject end exec() with the result that ask() tests.
        connect(import, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    // The typed password, the field emptied; none when cancelled.
    std::optional<std::string> ask() {
        // Blocks in an event loop of its own until the dialog closes. An accepted empty field
        // comes back as an empty string and not as none, so the caller can tell "no password" from
        // "cancelled".
        const bool accepted = exec() == QDialog::Accepted;
        std::string typed = field_->text().toStdString();
        // The text is copied out first, and the field is emptied on both ways out.
        field_->clear();
        if (!accepted) {
            return std::nullopt;
        }
        return typed;
    }

private:
    QLineEdit* field_;
};

std::optional<std::string> defaultArchivePassword(QWidget* parent) {
    ArchivePasswordDialog dialog(parent);
    return dialog.ask();
}

} // namespace

std::string TransferPane::suggestedFileName(ExportFormat format, Date now) {
    using namespace std::chrono;
    // Rounds down and not toward zero, so a moment before 1970 stays in its own day: -0.5 becomes
    // -1, which is 1969-12-31, where a plain cast would give 1970-01-01.
    const auto seconds = static_cast<std::int64_t>(std::floor(now.unixSeconds()));
    // Counts whole UTC days since 1970 and turns them into a calendar date: 1740787200 seconds are
    // 20148 days, which is 2025-03-01. The local time zone plays no part, so near midnight the
    // name can differ from the user's own date.
    const year_month_day day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
    // Ten characters and the terminator fit a four-digit year; snprintf never writes past the end.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    return "Tavra " + std::string(text) + "." + std::string(fileExtension(format));
}

std::string TransferPane::exportedText(const ExportSummary& summary) {
    // The count passed to tr only chooses the plural form. Both values go into a single arg call,
    // so a percent sign in one is not taken for a placeholder of the other.
    return Tr::tr("Exported %1 item(s) (%2).", nullptr, countOf(summary.clipCount))
        .arg(q(NumberFormat::integer(summary.clipCount)), q(byteCountText(summary.byteCount)))
        .toStdString();
}

// Each mix of counts has a whole sentence of its own, and a count of zero is left out: 12
// imported, 3 duplicates and 0 skipped take the second branch. The plural form follows the
// imported count alone.
std::string TransferPane::importedText(const ImportSummary& summary) {
    const int count = summary.imported;
    const QString imported = q(NumberFormat::integer(count));
    const QString duplicates = QString::number(summary.duplicates);
    const QString skipped = QString::number(summary.skipped);
    QString text;
    if (summary.duplicates >= 1 && summary.skipped >= 1) {
        text = Tr::tr("Imported %1 item(s), %2 already here, %3 skipped.", nullptr, count).arg(imported, duplicates, skipped);
    } else if (summary.duplicates >= 1) {
        text = Tr::tr("Imported %1 item(s), %2 already here.", nullptr, count).arg(imported, duplicates);
    } else if (summary.skipped >= 1) {
        text = Tr::tr("Imported %1 item(s), %2 skipped.", nullptr, count).arg(imported, skipped);
    } else {
        text = Tr::tr("Imported %1 item(s).", nullptr, count).arg(imported);
    }
    return text.toStdString();
}

std::string TransferPane::chooseSourceText(ImportSource source) {
    switch (source) {
    case ImportSource::orvelArchive:
        return Tr::tr("Choose a Tavra archive").toStdString();
    // The other managers keep their history on another system: the user brings a copy over.
    case ImportSource::maccy:
    case ImportSource::paste: {
        // Only the last part of the first candidate path is used, so the home folder given here is
        // a mere placeholder and is not looked up. With no candidate the name in the caption is
        // empty.
        const auto where = Importer::candidateLocations(source, "~");
        const std::string file = where.empty() ? std::string() : where.front().filename().string();
        return Tr::tr("Choose %1\u2019s history (its %2 file, copied from the other computer)")
            .arg(TransferWords::title(source), q(file))
            .toStdString();
    }
    }
    // Reached only by a value that none of the cases names.
    return {};
}

// The order matters at the end: showFormat() and attach() use the widgets and the timer, so they
// run after all of these exist.
TransferPane::TransferPane(SettingsContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* pane = new SettingsPaneView(this);
    outer->addWidget(pane);

    SettingsGroup* exporting = pane->addGroup(
        Tr::tr("Export"), Tr::tr("A Tavra archive keeps everything (images, files, pins) and can be encrypted with a "
                                 "password. The other formats are text only."));
    format_ = new PopupPicker(pickerWidth, Tr::tr("Format"));
    for (const ExportFormat format : allExportFormats) {
        // The raw value travels with the item as its data, and chosenFormat() reads it back from
        // there; the title is only for display.
        format_->addItem(TransferWords::title(format), q(rawValue(format)));
    }
    format_->fitChoices();
    format_->showIndex(0);
    exporting->add(new SettingRow(Tr::tr("Format"), std::nullopt, format_));

    // The field sits in a row of its own so that showFormat() can hide the whole line.
    passwordRow_ = new QWidget;
    auto* passwordLine = new QHBoxLayout(passwordRow_);
    passwordLine->setContentsMargins(0, 0, 0, 0);
    password_ = new PasswordField(passwordRow_);
    password_->setPlaceholderText(Tr::tr("Password (optional)"));
    password_->setAccessibleName(Tr::tr("Archive password"));
    passwordLine->addWidget(password_);
    passwordLine->addStretch(1);
    exporting->add(passwordRow_);

    auto* exportLine = new QWidget;
    auto* exportRow = new QHBoxLayout(exportLine);
    exportRow->setContentsMargins(0, 0, 0, 0);
    export_ = new PrimaryButton(Tr::tr("Export\u2026"), exportLine);
    exportRow->addWidget(export_);
    exportRow->addStretch(1);
    exporting->add(exportLine);
    // Connected after the first choice is set; the showFormat() call at the end of the constructor
    // brings the password row in line with that choice.
    connect(format_, &QComboBox::currentIndexChanged, this, [this] { showFormat(); });
    connect(export_, &QPushButton::clicked, this, [this] { startExport(); });

    SettingsGroup* importing = pane->addGroup(
        Tr::tr("Import"), Tr::tr("Bring your history from another clipboard manager. Nothing is removed from the other app."));
    auto* importLine = new QWidget;
    auto* importRow = new QHBoxLayout(importLine);
    importRow->setContentsMargins(0, 0, 0, 0);
    for (const ImportSource source : allImportSources) {
        auto* button = new SecondaryButton(Tr::tr("From %1\u2026").arg(TransferWords::title(source)), importLine);
        // The source is captured by value, since the loop variable is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, source] { startImport(source); });
        importRow->addWidget(button);
        // importButton() uses a source's enum value as the index here, so allImportSources must
        // list the sources in enum order, starting at zero.
        imports_.push_back(button);
    }
    importRow->addStretch(1);
    importing->add(importLine);
    importing->add(SettingsText::note(
        Tr::tr("Maccy and Paste keep their history on the computer they run on. Copy Maccy\u2019s Storage.sqlite or "
               "Paste\u2019s db.sqlite to this computer and choose it here.")));

    // The run: its bar and Cancel, then the status line (with the exported file's folder).
    progressRow_ = new QWidget;
    auto* progressLine = new QHBoxLayout(progressRow_);
    progressLine->setContentsMargins(SettingsGroup::textInset, 0, 0, 0);
    bar_ = new QProgressBar(progressRow_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setAccessibleName(Tr::tr("Progress"));
    cancel_ = new SecondaryButton(Tr::tr("Cancel"), progressRow_);
    progressLine->addWidget(bar_, 1);
    progressLine->addWidget(cancel_);
    // The row keeps its place while hidden: a run that starts or ends lays nothing out again.
    keepPlaceWhenHidden(*progressRow_);
    progressRow_->hide();
    pane->add(progressRow_);
    // A cancel is only a request: the pane stays busy until the service reports the end through
    // finish(). The button goes dead meanwhile, and attach() enables it again for the next run.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (isBusy()) {
            context_.transfer->cancel();
            cancel_->setEnabled(false);
            setStatus(context_.transfer->kind() == TransferService::Kind::exporting
                          ? Tr::tr("Cancelling the export\u2026")
                          : Tr::tr("Cancelling the import\u2026"));
        }
    });

    auto* statusLine = new QWidget;
    auto* statusRow = new QHBoxLayout(statusLine);
    statusRow->setContentsMargins(SettingsGroup::textInset, 0, 0, 0);
    status_ = new ThemedLabel({}, 12.5, Theme::textSecondary, QFont::Normal, statusLine);
    status_->setWordWrap(true);
    status_->hide();
    reveal_ = new LinkButton(Tr::tr("Show in Folder"), statusLine);
    // With its place kept, the link does not change the width left for the status text when it
    // comes or goes.
    keepPlaceWhenHidden(*reveal_);
    reveal_->hide();
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(reveal_, 0, Qt::AlignTop);
    pane->add(statusLine);
    // The path is read at the click and not when the link appears. setBusy() hides the link when a
    // run starts, because the service's file may then be that of the new run.
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (attached_ && context_.revealFile) {
            context_.revealFile(context_.transfer->file());
        }
    });

    // The timer is made stopped; attach() starts it and finish() stops it, so an idle pane does
    // not poll.
    poll_ = new QTimer(this);
    poll_->setInterval(progressIntervalMs);
    connect(poll_, &QTimer::timeout, this, [this] { showProgress(); });

    showFormat();
    // A run started before this pane was made (the section chosen again) is shown as it goes.
    if (context_.transfer->isRunning()) {
        attach();
    }
}

TransferPane::~TransferPane() = default;

// A source without a button makes at() throw std::out_of_range.
SecondaryButton& TransferPane::importButton(ImportSource source) const {
    return *imports_.at(static_cast<std::size_t>(source));
}

// Asks whether the label itself was hidden, not whether it is on screen, so the text can be read
// even before the window is shown.
QString TransferPane::statusText() const { return status_->isHidden() ? QString() : status_->text(); }

// A run the pane has not attached to does not count, even while the service is running it.
bool TransferPane::isBusy() const { return attached_ && context_.transfer->isRunning(); }

ExportFormat TransferPane::chosenFormat() const {
    // A raw value that names no format falls back to the archive.
    return exportFormatFromRaw(format_->currentData().toString().toStdString()).value_or(ExportFormat::orvelArchive);
}

void TransferPane::showFormat() {
    // A password belongs to the archive alone: it goes with the field, never to another format.
    const bool archive = supportsPassword(chosenFormat());
    // Switching to a text format drops what was typed, so switching back finds an empty field.
    if (!archive) {
        password_->clear();
    }
    passwordRow_->setVisible(archive);
}

void TransferPane::startExport() {
    // Tested before the file dialog, so the user is not asked for a path that could not be used.
    if (context_.transfer->isRunning()) {
        return;
    }
    // Read once, so that the suggested extension, the password rule and the options all speak of
    // the same format.
    const ExportFormat format = chosenFormat();
    const std::string name = suggestedFileName(format, Date::now());
    // A chooser set in the context takes the place of the built-in dialog.
    const auto destination =
        context_.chooseExportFile ? context_.chooseExportFile(window(), name) : defaultExportFile(window(), name);
    if (!destination) {
        return;
    }
    ExportOptions options;
    options.format = format;
    // An empty field leaves the password unset instead of setting an empty one.
    if (supportsPassword(format) && !password_->text().isEmpty()) {
        options.password = password_->text().toStdString();
    }
    // Emptied only after a destination is chosen: backing out of the dialog keeps the typed
    // password for another try, while a start the service turns down does not.
    password_->clear();
    if (context_.transfer->startExport(*destination, std::move(options))) {
        attach();
    }
}

void TransferPane::startImport(ImportSource source) {
    if (context_.transfer->isRunning()) {
        return;
    }
    const std::optional<fs::path> known = Importer::defaultLocation(source);
    std::optional<fs::path> location;
    // Another manager's history that is readable at its known place is taken without asking. An
    // archive is always chosen by hand, and so is a history that is missing or unreadable.
    if (source != ImportSource::orvelArchive && known && ::access(known->c_str(), R_OK) == 0) {
        location = known;
    } else {
        std::optional<fs::path> startIn;
        std::error_code error;
        // The error_code form reports a failure as false instead of throwing, and the dialog then
        // opens in its usual folder.
        if (known && fs::is_directory(known->parent_path(), error)) {
            startIn = known->parent_path();
        }
        location = context_.chooseImportFile ? context_.chooseImportFile(window(), source, startIn)
                                             : defaultImportFile(window(), source, startIn);
        if (!location) {
            return;
        }
    }
    std::optional<std::string> password;
    // Only a sealed archive has a password to ask for; its first bytes say so.
    if (source == ImportSource::orvelArchive && ArchiveEnvelope::isSealedFile(*location)) {
        auto typed = context_.askArchivePassword ? context_.askArchivePassword(window()) : defaultArchivePassword(window());
        if (!typed) {
            return;
        }
        // Cancelling the question ends the import above; accepting an empty answer goes on with no
        // password set.
        if (!typed->empty()) {
            password = std::move(typed);
        }
    }
    if (context_.transfer->startImport(source, *location, std::move(password))) {
        attach();
    }
}

void TransferPane::attach() {
    TransferService& transfer = *context_.transfer;
    // The connection outlasts a run and serves the later ones too. Connecting again on each start
    // would call finish() several times for one signal.
    if (!attached_) {
        attached_ = true;
        connect(&transfer, &TransferService::finished, this, [this] { finish(); });
    }
    // Shown while the pane's layout still holds: the status line's new text lays it out again in
    // a later turn, not in this one.
    setBusy(true);
    // A run found already going may have been cancelled before this pane existed.
    if (transfer.isCancelling()) {
        setStatus(Tr::tr("Cancelling\u2026"));
    } else if (transfer.kind() == TransferService::Kind::importing) {
        setStatus(Tr::tr("Importing\u2026"));
    }
    // Undoes the disabling left by an earlier cancel, unless this run is being cancelled too.
    cancel_->setEnabled(!transfer.isCancelling());
    // Shows the current state at once instead of after the timer's first interval.
    showProgress();
    poll_->start();
}

void TransferPane::showProgress() {
    if (!attached_) {
        return;
    }
    // A progress bar repaints at once when its value changes, and with it whatever else of the
    // window waits for paint; with updates held it only asks for the next paint, like any widget.
    bar_->setUpdatesEnabled(false);
    if (const auto done = context_.transfer->fraction()) {
        // Set on every pass because an unmeasured stretch, which leaves the range at 0 to 0, can
        // come before a measured one.
        bar_->setRange(0, barSteps);
        // The clamp keeps a stray value within the range, and rounding goes to the nearest step:
        // 0.4237 becomes 423.7 and shows as 424.
        bar_->setValue(static_cast<int>(std::lround(std::clamp(*done, 0.0, 1.0) * barSteps)));
    } else {
        bar_->setRange(0, 0); // reading the source: a moving bar without a measure
    }
    // Enabling updates again asks for a repaint by itself, so no update() call is needed.
    bar_->setUpdatesEnabled(true);
}

void TransferPane::finish() {
    poll_->stop();
    // Done before the outcome is looked at, so the buttons come back even if there is none to
    // report.
    setBusy(false);
    if (!attached_ || !context_.transfer->outcome()) {
        return;
    }
    const bool exporting = context_.transfer->kind() == TransferService::Kind::exporting;
    // Refers to the service's own outcome, so it is used within this call and not kept.
    const TransferService::Outcome& outcome = *context_.transfer->outcome();
    if (std::holds_alternative<TransferService::Cancelled>(outcome)) {
        setStatus(exporting ? Tr::tr("Export cancelled.") : Tr::tr("Import cancelled. Nothing new was added."));
    } else if (const auto* failed = std::get_if<TransferService::Failed>(&outcome)) {
        setStatus((exporting ? Tr::tr("Export failed: %1") : Tr::tr("Import failed: %1")).arg(failed->message));
    } else if (const auto* exported = std::get_if<ExportSummary>(&outcome)) {
        // Only a finished export offers the folder link, and only if the context can open one.
        setStatus(q(exportedText(*exported)), static_cast<bool>(context_.revealFile));
    } else if (const auto* imported = std::get_if<ImportSummary>(&outcome)) {
        setStatus(q(importedText(*imported)));
    }
}

// Locks the buttons that start a run, while the format and password controls stay usable. The end
// of a run does not bring the link back: setStatus() decides that along with the result.
void TransferPane::setBusy(bool busy) {
    export_->setEnabled(!busy);
    for (SecondaryButton* button : imports_) {
        button->setEnabled(!busy);
    }
    progressRow_->setVisible(busy);
    if (busy) {
        reveal_->hide();
    }
}

// No text hides the label, and the link with it. Every message that does not ask for the link
// takes it away, so it cannot linger beside a later status.
void TransferPane::setStatus(const std::optional<QString>& text, bool revealable) {
    status_->setVisible(text.has_value());
    status_->setText(text.value_or(QString()));
    reveal_->setVisible(text && revealable);
}

// Returns null when the context has no transfer service, so the caller must be ready for no pane.
// The pane is made without a parent and is the caller's to place or delete.
QWidget* makeTransferPane(SettingsContext& context) {
    return context.transfer != nullptr ? new TransferPane(context) : nullptr;
}

} // namespace orvel
