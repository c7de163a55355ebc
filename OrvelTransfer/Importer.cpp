/*
 * Finds a source's database, reads its clips and writes clips into the store. For a foreign
 * manager, read turns the optional path into a database file through resolveLocation and passes it
 * to that source's reader; an archive goes through the reader held in the options and is filtered
 * here. import takes a list of clips and drives an ImportRun to its end on the calling thread.
 * Nothing is kept between calls.
 */
#include "OrvelTransfer/Importer.h"

#include "OrvelCore/Detection/Classifier.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/ImportFilter.h"
#include "OrvelTransfer/ImportRun.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace orvel::Importer {

namespace fs = std::filesystem;

fs::path homeFolder() {
    // The password database first: $HOME may point elsewhere under sudo or in a sandbox.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are
    // tested. pw_dir points into buffer and is copied into the returned path before the buffer
    // goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return "/";
}

std::vector<fs::path> candidateLocations(ImportSource source, const fs::path& home) {
    switch (source) {
    case ImportSource::orvelArchive:
        return {};
    case ImportSource::maccy: {
        // The sandbox container's paths precede the plain Application Support one, so the
        // container's database wins when both exist.
        const fs::path container = home / "Library/Containers/org.p0deje.Maccy/Data/Library/Application Support";
        return {container / "Maccy/Storage.sqlite", container / "Storage.sqlite",
                home / "Library/Application Support" / "Maccy/Storage.sqlite"};
    }
    case ImportSource::paste:
        return {home / "Library/Containers/com.wiheads.paste/Data/Library/Application Support/Paste/db.sqlite",
                home / "Library/Application Support" / "com.wiheads.paste-setapp/db.sqlite",
                home / "Library/Application Support" / "Paste/db.sqlite"};
    }
    return {};
}

std::vector<fs::path> candidateLocations(ImportSource source) { return candidateLocations(source, homeFolder()); }

namespace {

// The error_code overload makes a path whose status can't be read count as absent instead of
// throwing.
bool existsAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The database a foreign manager keeps in its folder. An archive is always named as a file; a
// folder given for one is looked into under the name the other readers use.
std::string_view databaseFileName(ImportSource source) {
    switch (source) {
    case ImportSource::maccy:
        return "Storage.sqlite";
    case ImportSource::paste:
    case ImportSource::orvelArchive:
        return "db.sqlite";
    }
    return "db.sqlite";
}

} // namespace

std::optional<fs::path> defaultLocation(ImportSource source, const fs::path& home) {
    const auto candidates = candidateLocations(source, home);
    if (candidates.empty())
        return std::nullopt;
    for (const fs::path& candidate : candidates)
        if (existsAt(candidate))
            return candidate;
    // With no database found the caller still gets a path, which leaves noLocation to sources
    // without candidates.
    return candidates.front();
}

std::optional<fs::path> defaultLocation(ImportSource source) { return defaultLocation(source, homeFolder()); }

std::vector<ImportSource> detectInstalledSources(const fs::path& home) {
    std::vector<ImportSource> out;
    for (const ImportSource source : allImportSources) {
        if (source == ImportSource::orvelArchive)
            continue;
        if (std::ranges::any_of(candidateLocations(source, home), existsAt))
            out.push_back(source);
    }
    return out;
}

std::vector<ImportSource> detectInstalledSources() { return detectInstalledSources(homeFolder()); }

std::expected<fs::path, ImportError> resolveLocation(ImportSource source, const std::optional<fs::path>& given,
                                                    const fs::path& home) {
    std::optional<fs::path> location = given;
    if (!location)
        location = defaultLocation(source, home);
    if (!location)
        return std::unexpected(ImportError::noLocation(source));
    // For example, an existing folder /x/Paste given for paste becomes /x/Paste/db.sqlite. The
    // appended file is not checked for existence, and a path that doesn't exist is returned
    // unchanged.
    if (existsAt(*location) && isFolder(*location))
        return *location / databaseFileName(source);
    return *location;
}

std::expected<std::vector<ImportedClip>, TransferError> read(ImportSource source,
                                                             const std::optional<fs::path>& location,
                                                             const std::optional<std::string>& password,
                                                             std::optional<int> limit, const ReadOptions& options) {
    if (limit && *limit < 1)
        return std::vector<ImportedClip>{};
    const auto readDatabase = [&](auto reader) -> std::expected<std::vector<ImportedClip>, TransferError> {
        // With a location given, resolveLocation never uses the home folder, so an empty path will
        // do and the password database isn't consulted.
        const fs::path home = location ? fs::path() : options.home.value_or(homeFolder());
        const auto database = resolveLocation(source, location, home);
        if (!database)
            return std::unexpected(database.error());
        return reader(*database, limit, options);
    };
    switch (source) {
    case ImportSource::orvelArchive: {
        // An archive has no default place. Its path goes to the reader as given, without
        // resolveLocation's folder handling.
        if (!location)
            return std::unexpected(ImportError::noLocation(source));
        // Calling an empty std::function would throw std::bad_function_call, so a missing reader
        // is answered as an ordinary error.
        if (!options.archive)
            return std::unexpected(ImportError::corruptArchive("Tavra Archives can't be read by this build."));
        auto clips = options.archive(*location, password, limit, options.progress);
        // A concealed clip stays in the list without items, so the list keeps its length and
        // ImportRun later counts that clip as skipped.
        if (clips)
            for (ImportedClip& clip : *clips)
                ImportFilter::screen(clip);
        return clips;
    }
    case ImportSource::maccy:
        return readDatabase(readMaccy);
    case ImportSource::paste:
        return readDatabase(readPaste);
    }
    return std::unexpected(ImportError::noLocation(source)); // no source of another value exists
}

// A successful insert yields a value, never the empty optional, so with this writer ImportRun
// skips only clips that are empty.
ClipWriter plainWriter() {
    return [](ClipStore& store, const ClipDraft& draft) -> StoreResult<std::optional<ClipStore::InsertResult>> {
        auto inserted = store.insert(draft, Classifier::classify(draft));
        if (!inserted)
            return std::unexpected(std::move(inserted).error());
        return std::move(*inserted);
    };
}

std::expected<ImportSummary, StoreError> import(std::vector<ImportedClip> clips, ClipStore& store,
                                                const Progress& progress, const Clock& clock,
                                                const ClipWriter& write) {
    ImportRun run(std::move(clips), clock, write);
    // Must come before the first step: writeClip uses the loaded dates to keep a newer use date on
    // a known clip, and the loaded pins to avoid pinning a clip twice.
    if (auto prepared = run.prepare(store); !prepared)
        return std::unexpected(prepared.error());
    // A step returns true after a batch commit while clips remain. If no batch reaches its time
    // limit, 600 clips commit at 256 and 512; the third step writes the last 88, then the pins,
    // and returns false.
    for (;;) {
        auto more = run.step(store, progress);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            return run.summary();
    }
}

} // namespace orvel::Importer
