#include "OrvelTransfer/Exporter.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelTransfer/DestinationFile.h"
#include "OrvelTransfer/OrvelArchive.h"
#include "OrvelTransfer/TextExport.h"

#include <sys/stat.h>

#include <unordered_set>

namespace orvel::Exporter {

namespace fs = std::filesystem;

std::string appVersion() { return AppPaths::appVersion(); }

StoreResult<std::vector<ClipHeader>> selectHeaders(const ExportableClipStore& store, const ExportOptions& options) {
    auto headers = store.exportHeaders();
    if (!headers)
        return headers;
    if (options.clipIDs) {
        const std::unordered_set<std::int64_t> wanted(options.clipIDs->begin(), options.clipIDs->end());
        std::erase_if(*headers, [&](const ClipHeader& h) { return !wanted.contains(h.id); });
    }
    if (options.includePinnedOnly)
        std::erase_if(*headers, [](const ClipHeader& h) { return !h.isPinned; });
    return headers;
}

std::expected<ExportSummary, ExportFailure> run(const ExportableClipStore& store, const fs::path& destination,
                                                const ExportOptions& options, const ExportProgress& progress,
                                                Date now, const Calendar& calendar) {
    if (options.password && options.format != ExportFormat::orvelArchive)
        return std::unexpected(ExportError::passwordRequiresArchive());
    if (options.password && options.password->empty())
        return std::unexpected(ExportError::emptyPassword());

    // Headers and every clip read from one view of the history: a clip changed or deleted
    // during the export is written as it was when the export began.
    auto snapshot = store.exportSnapshot();
    if (!snapshot)
        return std::unexpected(snapshot.error());
    const ExportableClipStore& source = *snapshot ? **snapshot : store;

    auto headers = selectHeaders(source, options);
    if (!headers)
        return std::unexpected(headers.error());
    if (progress)
        progress(0);

    if (options.format == ExportFormat::orvelArchive) {
        if (auto written = OrvelArchive::write(*headers, source, destination, options.password, progress); !written)
            return std::unexpected(written.error());
    } else {
        // The document goes to a hidden ".<name>.XXXXXX" beside the destination as it is made, and
        // is renamed over it once on disk: a crash or a reader never meets half a file under the
        // destination's name, and a failure leaves the destination as it was.
        auto file = DestinationFile::create(destination);
        if (!file)
            return std::unexpected(file.error());
        std::optional<FileError> failedWrite;
        auto written = TextExport::write(options.format, *headers, source, now, calendar, progress,
                                         [&](std::string_view piece) {
                                             auto appended = file->append(asBytes(piece));
                                             if (!appended)
                                                 failedWrite = appended.error();
                                             return appended.has_value();
                                         });
        if (!written)
            return std::unexpected(written.error());
        if (failedWrite)
            return std::unexpected(*failedWrite);
        if (auto committed = file->commit(); !committed)
            return std::unexpected(committed.error());
    }
    if (progress)
        progress(1);

    ExportSummary summary;
    summary.clipCount = static_cast<int>(headers->size());
    struct stat info {};
    summary.byteCount = ::stat(destination.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    summary.url = Url::fileUrl(fs::absolute(destination).string());
    return summary;
}

std::expected<ExportSummary, ExportFailure> run(const ExportableClipStore& store, const fs::path& destination,
                                                const ExportOptions& options, const ExportProgress& progress) {
    // Only Markdown writes local times; finding the host's zone and calendar costs more than
    // rendering a small export in another format.
    if (options.format == ExportFormat::markdown)
        return run(store, destination, options, progress, Date::now(), Calendar::current());
    static const Calendar unused = *Calendar::make("UTC");
    return run(store, destination, options, progress, Date::now(), unused);
}

} // namespace orvel::Exporter
