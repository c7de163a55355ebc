#pragma once

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelTransfer/ExportFailure.h"
#include "OrvelTransfer/ExportOptions.h"
#include "OrvelTransfer/ExportProgress.h"
#include "OrvelTransfer/ExportSummary.h"
#include "OrvelTransfer/ExportableClipStore.h"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// The one entry point that writes the history to a file: checks the password rules, selects
// the clips, hands them to the archive writer or the text renderer, and puts the result at the
// destination in one rename. Synchronous; runs on the calling thread.
namespace orvel::Exporter {

// The build's version text, "dev" without one; recorded in the archive manifest.
std::string appVersion();

// The headers of exportHeaders() whose id is in clipIDs (as a set; store order kept), then only
// the pinned ones when includePinnedOnly is set. Locked and protected clips are kept.
StoreResult<std::vector<ClipHeader>> selectHeaders(const ExportableClipStore& store, const ExportOptions& options);

// The export (`run`, since `export` is a C++ keyword). Progress: 0, the writer's or renderer's
// values, then 1. `now` and `calendar` are the export time and calendar of the text formats.
std::expected<ExportSummary, ExportFailure> run(const ExportableClipStore& store,
                                                const std::filesystem::path& destination,
                                                const ExportOptions& options, const ExportProgress& progress,
                                                Date now, const Calendar& calendar);
// The same at the current time in the user's calendar.
std::expected<ExportSummary, ExportFailure> run(const ExportableClipStore& store,
                                                const std::filesystem::path& destination,
                                                const ExportOptions& options, const ExportProgress& progress = {});

} // namespace orvel::Exporter
