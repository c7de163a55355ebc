#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/StoreError.h"
#include "OrvelTransfer/AppNames.h"
#include "OrvelTransfer/ForeignDatabase.h"
#include "OrvelTransfer/ImportSource.h"
#include "OrvelTransfer/ImportSummary.h"
#include "OrvelTransfer/ImportedClip.h"
#include "OrvelTransfer/PasteReader.h"
#include "OrvelTransfer/TransferError.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

// Reads our own archives and the histories of two other clipboard managers, and writes what was
// read into the store with its use dates, pins and protection. Synchronous, on the caller's thread.
namespace Importer {

// Called with a share done, 0 to 1, on the working thread. A callback that throws
// TransferCancelled stops the read or the import (see each).
using Progress = std::function<void(double fraction)>;

// The archive reader: location, password, the most clips wanted, the read's progress.
using ArchiveReader = std::function<std::expected<std::vector<ImportedClip>, TransferError>(
    const std::filesystem::path& location, const std::optional<std::string>& password, std::optional<int> limit,
    const Progress& progress)>;

// The archive reader the application uses.
ArchiveReader archiveReader();

// What a read depends on beyond its arguments; the defaults are the real ones.
struct ReadOptions {
    ArchiveReader archive = archiveReader();
    DraftBuilder::AppNames::Lookup appNames = DraftBuilder::AppNames::desktopEntries();
    const Clock* clock = &Clock::system();
    ForeignDatabase::Options database;
    std::optional<std::filesystem::path> home; // none: homeFolder()
    std::size_t pasteInflateLimit = PasteReader::inflateLimit; // the most one stored value expands to
    // The share of the read done where the read can measure it: a sealed archive's decryption,
    // which reports 1 once the plain archive is complete. Throwing TransferCancelled from it ends
    // the read with nothing left behind.
    Progress progress;
};

// The user's home folder: the password database's entry for the real user, else $HOME.
std::filesystem::path homeFolder();

// Where each source keeps its database, most likely first; none for the archive.
std::vector<std::filesystem::path> candidateLocations(ImportSource source, const std::filesystem::path& home);
std::vector<std::filesystem::path> candidateLocations(ImportSource source);
// The first candidate that exists, else the first candidate; none for the archive.
std::optional<std::filesystem::path> defaultLocation(ImportSource source, const std::filesystem::path& home);
std::optional<std::filesystem::path> defaultLocation(ImportSource source);

// The other managers with a database in one of their places.
std::vector<ImportSource> detectInstalledSources(const std::filesystem::path& home);
std::vector<ImportSource> detectInstalledSources();

// The given location, else the default one; a folder gets the database's file name appended.
// noLocation when there is neither.
std::expected<std::filesystem::path, ImportError> resolveLocation(ImportSource source,
                                                                 const std::optional<std::filesystem::path>& given,
                                                                 const std::filesystem::path& home);

// The clips of a source. A limit below 1 answers an empty list without touching any file.
// Secret entries come back without items and marker types are dropped, whatever the source.
std::expected<std::vector<ImportedClip>, TransferError> read(ImportSource source,
                                                             const std::optional<std::filesystem::path>& location,
                                                             const std::optional<std::string>& password,
                                                             std::optional<int> limit,
                                                             const ReadOptions& options = {});

std::expected<std::vector<ImportedClip>, TransferError> readMaccy(const std::filesystem::path& database,
                                                                  std::optional<int> limit,
                                                                  const ReadOptions& options = {});
std::expected<std::vector<ImportedClip>, TransferError> readPaste(const std::filesystem::path& database,
                                                                  std::optional<int> limit,
                                                                  const ReadOptions& options = {});

// Writes one clip into the store: classifies the draft, inserts it and applies what the history's
// rules for a clip on its way in add (a secret's flag, masked title and expiry, a lock rule's
// seal). The insert's result with the header as stored; nothing when the rules keep the clip
// out; or the store's error. Called on the import's thread, inside its open batch.
using ClipWriter =
    std::function<StoreResult<std::optional<ClipStore::InsertResult>>(ClipStore& store, const ClipDraft& draft)>;

// Classifies and inserts, with no rules of the history: for callers that have none.
ClipWriter plainWriter();

// Writes the clips, oldest capture first, with the share of clips done between store calls: new ones are inserted, known ones bumped; empty ones
// skipped, and so are those `write` keeps out. Dates later than the start of the import count as that moment. Pins are applied
// after the last clip, in pinned order; nothing is unpinned or unprotected. The writes go to the
// store in short batches, each one transaction. A store error ends the import: clips written
// before it stay (unless the commit of their batch is what failed), gathered pins are not
// applied. A progress callback that throws TransferCancelled ends it too, but the clips it added
// are deleted again before the exception goes on, with their asset files (clips it found already
// stored keep their new use date and copy count, except those in the batch still open).
std::expected<ImportSummary, StoreError> import(std::vector<ImportedClip> clips, ClipStore& store,
                                                const Progress& progress = {},
                                                const Clock& clock = Clock::system(),
                                                const ClipWriter& write = plainWriter());

} // namespace Importer

} // namespace orvel
