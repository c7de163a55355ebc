/*
 * Drives Exporter::run against an in-memory store and real temporary folders, and checks the
 * returned summary or failure, the bytes on disk and the names left beside the destination. A run
 * goes from option checks to header selection, then reads clip by clip while reporting progress,
 * and puts the finished file in place at the end. Failures are forced at each stage: a store
 * error, a store that throws, a cancel from the progress callback, a full file and a killed
 * process. The shared expectation is that the destination then keeps its earlier content, or stays
 * absent, and that no scratch folder remains. The helpers fix time zone, export time and random
 * seeds, so whole documents can be compared byte for byte.
 */
#include "OrvelTransfer/Exporter.h"

#include "ExportTestSupport.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelTransfer/ArchiveEnvelope.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelTransfer/OrvelArchive.h"
#include "OrvelTransfer/ScratchDirectory.h"
#include "OrvelTransfer/TextExport.h"
#include "OrvelTransfer/TransferCancelled.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <random>

namespace orvel {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Both dates grow with the id, so a later clip is also the more recently used one: id 3 is created
// at 3000 and last used at 3001.
ClipHeader header(std::int64_t id, bool pinned = false) {
    ClipHeader h;
    h.id = id;
    h.kind = ClipKind::text;
    h.title = "clip " + std::to_string(id);
    h.isPinned = pinned;
    h.createdAt = Date{1000.0 * id};
    h.lastUsedAt = Date{1000.0 * id + 1};
    return h;
}

// Builds clips 1 to count with the even ids pinned. Items and texts carry the same words, so an
// archive and a text document of one store have the same content; a count of 0 gives an empty
// store.
FakeExportStore storeOf(int count) {
    FakeExportStore store;
    for (int id = 1; id <= count; ++id) {
        store.headers.push_back(header(id, id % 2 == 0));
        store.items[id] = {item({{std::string(PasteboardTypes::string), bytesOf("text " + std::to_string(id))}})};
        store.texts[id] = "text " + std::to_string(id);
    }
    return store;
}

// The zone and the moment are fixed because rendered documents contain dates; with the machine's
// own clock or zone the expected bytes would change from run to run.
const Calendar utc = *Calendar::make("UTC");
const Date exportTime = *Date::fromIso8601("2025-03-04T05:06:07Z");

// Supplies the fixed time and zone to each export here. Comparisons with a direct TextExport
// rendering hold only because that rendering gets the same two values.
std::expected<ExportSummary, ExportFailure> run(const ExportableClipStore& store, const fs::path& destination,
                                                ExportOptions options, const ExportProgress& progress = {}) {
    return Exporter::run(store, destination, options, progress, exportTime, utc);
}

// A refused password must be noticed before any work: the failing cases check that the store was
// not read and that nothing appeared at the destination.
TEST(Exporter, PasswordRulesComeFirst) {
    struct Case {
        ExportFormat format;
        std::optional<std::string> password;
        std::optional<ExportError> error;
    };
    // The format is judged before the password's content, so an empty password with CSV reports
    // that an archive is required, not that the password is empty. A single space counts as a
    // password, since only the empty string is refused.
    const Case cases[] = {
        {ExportFormat::json, "secret", ExportError::passwordRequiresArchive()},
        {ExportFormat::csv, "", ExportError::passwordRequiresArchive()},
        {ExportFormat::orvelArchive, "", ExportError::emptyPassword()},
        {ExportFormat::orvelArchive, " ", std::nullopt},
        {ExportFormat::markdown, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.format)) + " / " + c.password.value_or("(none)"));
        TempFolder folder;
        FakeExportStore store = storeOf(1);
        const auto result = run(store, folder / "out", {c.format, {}, false, c.password});
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), ExportFailure(*c.error));
            EXPECT_TRUE(store.itemReads.empty() && store.textReads.empty());
            EXPECT_FALSE(fs::exists(folder / "out"));
        } else {
            // The message is built only if the expectation fails, so error() is not called on a
            // successful result.
            EXPECT_TRUE(result) << description(result.error());
        }
    }
}

// The id list and the pinned flag narrow the selection together, and the result follows the
// store's order, whatever order the ids were given in.
TEST(Exporter, SelectsByIdsAndPinsInStoreOrder) {
    const FakeExportStore store = storeOf(6); // even ids pinned
    struct Case {
        std::optional<std::vector<std::int64_t>> ids;
        bool pinnedOnly;
        std::vector<std::int64_t> expected;
    };
    // No list means every clip, while an empty list means none. Asking for 5, 1, 5, 99 yields 1,
    // 5: the repeated id counts once and the unknown 99 is dropped without an error. With ids 1,
    // 2, 3 and pinned only, just clip 2 passes both tests.
    const Case cases[] = {
        {std::nullopt, false, {1, 2, 3, 4, 5, 6}},
        {std::vector<std::int64_t>{}, false, {}},
        {std::vector<std::int64_t>{5, 1, 5, 99}, false, {1, 5}},
        {std::nullopt, true, {2, 4, 6}},
        {std::vector<std::int64_t>{1, 2, 3}, true, {2}},
        {std::vector<std::int64_t>{1, 3}, true, {}},
    };
    for (const auto& c : cases) {
        const auto selected = Exporter::selectHeaders(store, {ExportFormat::csv, c.ids, c.pinnedOnly, {}});
        ASSERT_TRUE(selected);
        std::vector<std::int64_t> ids;
        for (const auto& h : *selected)
            ids.push_back(h.id);
        EXPECT_EQ(ids, c.expected);
    }
}

// Pins the exact reports for each kind of output, including the case without clips, where no
// division by the clip count may leak into the values.
TEST(Exporter, ProgressSequences) {
    struct Case {
        ExportFormat format;
        int clips;
        std::vector<double> expected;
    };
    // In an archive the clips share 0.8 of the bar, so clip 3 of 4 reports 3/4 * 0.8 = 0.6,
    // followed by 0.9 and 1. In a text document they share 0.95, so the first of two clips reports
    // 0.475. With no clips only the fixed values remain.
    const Case cases[] = {
        {ExportFormat::orvelArchive, 0, {0, 0.9, 1}},
        {ExportFormat::orvelArchive, 4, {0, 0.2, 0.4, 0.6, 0.8, 0.9, 1}},
        {ExportFormat::json, 2, {0, 0.475, 0.95, 1}},
        {ExportFormat::plainText, 0, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.format)) + " x" + std::to_string(c.clips));
        TempFolder folder;
        const FakeExportStore store = storeOf(c.clips);
        std::vector<double> seen;
        ASSERT_TRUE(run(store, folder / "out", {c.format, {}, false, {}}, [&](double f) { seen.push_back(f); }));
        // This has to stop the test on a mismatch, because the loop below indexes the expected
        // values with positions from the seen ones.
        ASSERT_EQ(seen.size(), c.expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_NEAR(seen[i], c.expected[i], 1e-12) << i;
    }
}

// Runs over new and existing destinations, plain and sealed, since each combination has its own
// files to clean up when the store fails halfway.
TEST(Exporter, FailureAtTheThirdClipLeavesTheDestinationAlone) {
    for (const bool existing : {false, true}) {
        for (const std::optional<std::string>& password : {std::optional<std::string>{}, std::optional<std::string>{"pw"}}) {
            SCOPED_TRACE(std::string(existing ? "existing" : "new") + (password ? " sealed" : " plain"));
            PrivateTemporaryFolder temporary;
            TempFolder folder;
            const fs::path destination = folder / "history.tavraarchive";
            if (existing) {
                writeFile(destination, std::string_view("the previous export"));
            }
            FakeExportStore store = storeOf(5);
            // The fake store fails on clip 3 of 5, so two clips have already been handled when the
            // error arrives.
            store.failingItems = 3;
            const auto result = run(store, destination, {ExportFormat::orvelArchive, {}, false, password});
            ASSERT_FALSE(result);
            EXPECT_TRUE(std::holds_alternative<StoreError>(result.error()));
            // The failing read is the last one: clips 4 and 5 are not asked for once the store has
            // reported an error.
            EXPECT_EQ(store.itemReads, (std::vector<std::int64_t>{1, 2, 3}));
            if (existing) {
                EXPECT_EQ(asText(readFile(destination)), "the previous export");
            }
            // The whole set of names is compared, not just the destination, so a partial file
            // under any other name would show up too.
            EXPECT_EQ(namesIn(folder.path()),
                      existing ? std::set<std::string>{"history.tavraarchive"} : std::set<std::string>{})
                << "no hidden file beside the destination";
            EXPECT_TRUE(temporary.leftovers().empty()) << "no scratch folder";
        }
    }
}

// Cancelling is a throw from the progress callback partway: every format, sealed or not (also
// once the sealed archive is complete but not yet in place), over a destination that exists or
// not, leaves the folder as it was and no scratch folder.
TEST(Exporter, CancelledPartwayLeavesNothingBehind) {
    struct Case {
        ExportFormat format;
        std::optional<std::string> password;
        bool atTheEnd = false; // else at the third report
    };
    const Case cases[] = {{ExportFormat::orvelArchive, std::nullopt}, {ExportFormat::orvelArchive, "pw"},
                          {ExportFormat::orvelArchive, "pw", true},   {ExportFormat::json, std::nullopt},
                          {ExportFormat::csv, std::nullopt},          {ExportFormat::markdown, std::nullopt},
                          {ExportFormat::plainText, std::nullopt}};
    for (const Case& c : cases) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(rawValue(c.format)) + (c.password ? " sealed" : "") +
                         (c.atTheEnd ? " at the end" : "") + (existing ? " over an earlier file" : ""));
            PrivateTemporaryFolder temporary;
            TempFolder folder;
            const fs::path destination = folder / "history.out";
            if (existing) {
                writeFile(destination, std::string_view("the previous export"));
            }
            // With 40 clips the third report comes early: a plain archive has then reached 2/40 *
            // 0.8 = 0.04 and a JSON document 2/40 * 0.95 = 0.0475, so most of the work is still
            // ahead when the cancel comes.
            const FakeExportStore store = storeOf(40);
            int calls = 0;
            bool thrown = false;
            try {
                (void)run(store, destination, {c.format, {}, false, c.password}, [&](double done) {
                    ++calls;
                    // The clips of an archive end at 0.8, so the first value of at least 0.9 is
                    // the report made once they are all done. The value 1 is excluded because the
                    // export has finished by then and there is nothing left to cancel.
                    if (done < 1 && (c.atTheEnd ? done >= 0.9 : calls == 3))
                        throw TransferCancelled{};
                });
            } catch (const TransferCancelled&) {
                thrown = true;
            }
            // Without this check, an export that swallowed the exception and returned an ordinary
            // failure would pass the checks below as well.
            EXPECT_TRUE(thrown) << "the cancel reaches the caller";
            if (existing) {
                EXPECT_EQ(asText(readFile(destination)), "the previous export");
            }
            EXPECT_EQ(namesIn(folder.path()), existing ? std::set<std::string>{"history.out"} : std::set<std::string>{});
            EXPECT_TRUE(temporary.leftovers().empty()) << "no scratch folder";
        }
    }
}

// Files below the folders whose bytes hold the text, as it is or in Base64 (as "clips.json" holds it).
std::vector<std::string> filesHolding(std::string_view text, std::initializer_list<fs::path> folders) {
    // The text must be longer than three bytes. One Base64 group is dropped below, so a shorter
    // text would leave an empty prefix, which is found in every file. The 23 bytes of "readable
    // history text !" encode to 32 characters, of which the first 28 are searched for; they cover
    // the first 21 bytes, and the last group, which depends on what follows the text, is left out.
    const std::string encoded = Base64::encode(asBytes(text));
    // A whole number of Base64 groups, the same wherever the text begins a representation.
    const std::string prefix = encoded.substr(0, encoded.size() / 4 * 4 - 4);
    std::vector<std::string> found;
    for (const auto& folder : folders)
        for (const auto& [name, bytes] : tree(folder))
            if (bytes.find(text) != std::string::npos || bytes.find(prefix) != std::string::npos)
                found.push_back((folder / name).string());
    return found;
}

// A process killed in the middle of an export leaves no readable copy of a sealed export's
// history anywhere, and the next start's sweep of the staging folder removes everything the
// export left: its staged files and the half-written file beside the destination.
TEST(Exporter, AKilledExportLeavesNothingInClearThatTheNextStartKeeps) {
    struct Case {
        ExportFormat format;
        std::optional<std::string> password;
    };
    const Case cases[] = {{ExportFormat::orvelArchive, "pw"}, {ExportFormat::orvelArchive, std::nullopt},
                          {ExportFormat::json, std::nullopt}};
    constexpr std::string_view marker = "readable history text ";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.format)) + (c.password ? " sealed" : ""));
        PrivateTemporaryFolder temporary;
        TempFolder data;
        TempFolder out;
        // The staging folder lies under its own data folder, apart from the output, so that the
        // checks below can look at each place separately.
        const fs::path staging = stagingFolderIn(data.path());
        const fs::path destination = out / "history.export";
        FakeExportStore store;
        for (int id = 1; id <= 40; ++id) {
            store.headers.push_back(header(id));
            // Each clip holds the same marker as item and as text, so whichever of the two a
            // format reads, any copy in clear can be found by one search.
            store.items[id] = {item({{std::string(PasteboardTypes::string), bytesOf(std::string(marker) + "!")}})};
            store.texts[id] = std::string(marker) + "!";
        }
        // The export runs in a child process because it has to die without any clean-up. The child
        // starts with a copy of the store and the paths, and the parent stays alive to inspect the
        // folders.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The staging folder is set after the fork, so the setting exists in the child alone
            // and the parent's later tests are not affected.
            setStagingFolder(staging);
            (void)run(store, destination, {c.format, {}, false, c.password}, [](double done) {
                // SIGKILL cannot be caught, so no destructor or handler runs. The archive passes
                // 0.5 around clip 25 of 40, since 25/40 * 0.8 = 0.5, and JSON at clip 22, where
                // 22/40 * 0.95 = 0.5225; both are well before the file is put in place.
                if (done >= 0.5)
                    ::raise(SIGKILL);
            });
            ::_exit(0); // not reached
        }
        int status = 0;
        // Waiting makes sure that the child is gone before the folders are examined; otherwise the
        // names could still change during the checks.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed in the middle";

        EXPECT_EQ(namesIn(out.path()).size(), 1u) << "the half-written file beside the destination";
        EXPECT_FALSE(fs::exists(destination));
        // Only the sealed export promises this. A plain archive or a JSON document holds the text
        // in readable form, so a half-written one may contain it.
        if (c.password) {
            EXPECT_EQ(filesHolding(std::string(marker) + "!", {staging, temporary.path(), out.path()}),
                      std::vector<std::string>{});
        }

        // Called from the parent, as a later start of the program would do it, when the process
        // that owned the staged files has ended.
        sweepStagingFolder(staging);
        EXPECT_EQ(namesIn(out.path()), std::set<std::string>{});
        EXPECT_EQ(namesIn(staging), std::set<std::string>{});
        EXPECT_TRUE(temporary.leftovers().empty());
    }
}

// The sweep leaves alone a transfer that is still running, here in this process, and what it
// recorded.
TEST(Exporter, TheSweepPassesOverARunningExport) {
    PrivateTemporaryFolder temporary;
    TempFolder data;
    TempFolder out;
    const fs::path staging = stagingFolderIn(data.path());
    // This setting outlives the export, so it has to be undone before the test ends.
    setStagingFolder(staging);
    const FakeExportStore store = storeOf(8);
    bool swept = false;
    const auto exported = run(store, out / "history.tavraarchive", {ExportFormat::orvelArchive, {}, false, "pw"},
                              [&](double done) {
                                  // With 8 clips each one adds 0.1, so the sweep happens by clip 4
                                  // at the latest (4/8 * 0.8 = 0.4), with files already staged and
                                  // the archive unfinished. The flag keeps later reports from
                                  // sweeping again.
                                  if (done > 0.3 && !swept) {
                                      swept = true;
                                      sweepStagingFolder(staging);
                                  }
                              });
    // Reset before the first ASSERT, because a failing ASSERT returns from the test at once and
    // would leave the setting in place for the tests that follow.
    setStagingFolder(std::nullopt);
    ASSERT_TRUE(swept);
    ASSERT_TRUE(exported) << description(exported.error());
    // Reading the archive back shows that the sweep took nothing the running export still needed,
    // which a successful return value alone would not prove.
    EXPECT_TRUE(OrvelArchive::read(out / "history.tavraarchive", "pw").has_value());
    EXPECT_EQ(namesIn(out.path()), std::set<std::string>{"history.tavraarchive"});
    EXPECT_EQ(namesIn(staging), std::set<std::string>{});
}

// A sealed archive derives its key first, reporting as it goes without a share of the bar (so
// that a cancel can stop it), then runs the bar as a plain archive does, reaching 1 only at the end.
TEST(Exporter, SealedArchiveProgressStartsWithTheKey) {
    PrivateTemporaryFolder temporary;
    TempFolder folder;
    std::vector<double> seen;
    ASSERT_TRUE(run(storeOf(4), folder / "sealed.tavraarchive", {ExportFormat::orvelArchive, {}, false, "pw"},
                    [&](double f) { seen.push_back(f); }));
    // The run of zeros during the key derivation must come first; a zero after the clips have
    // started would make the bar jump back.
    EXPECT_TRUE(std::ranges::is_sorted(seen));
    // At least one report is due for each full stretch of roundsPerReport iterations. The count is
    // a lower bound because the bar's own starting 0 is among the zeros as well.
    EXPECT_GE(std::ranges::count(seen, 0.0), ArchiveEnvelope::defaultIterations / ArchiveEnvelope::roundsPerReport);
    // Drops the zeros, whose number depends on the iteration count, and keeps the part that can be
    // listed exactly.
    const std::vector<double> after(std::ranges::find_if(seen, [](double f) { return f > 0; }), seen.end());
    // These are compared exactly, not within a tolerance, so the expected values are written as
    // the same calculation, i / 4.0 * 0.8; a literal such as 0.6 could differ in its last bit.
    EXPECT_EQ(after, (std::vector<double>{1 / 4.0 * 0.8, 2 / 4.0 * 0.8, 3 / 4.0 * 0.8, 4 / 4.0 * 0.8, 0.9, 1.0}));
    EXPECT_TRUE(OrvelArchive::read(folder / "sealed.tavraarchive", "pw").has_value());
}

// Selecting nothing is not an error: the summary counts 0 clips and the CSV consists of its header
// row, ended by CR LF.
TEST(Exporter, EmptySelectionStillWritesTheDocument) {
    TempFolder folder;
    // The empty vector is spelled out because plain braces would make the optional empty, and that
    // selects every clip.
    const auto summary = run(storeOf(3), folder / "none.csv", {ExportFormat::csv, std::vector<std::int64_t>{}, false, {}});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->clipCount, 0);
    EXPECT_EQ(asText(readFile(folder / "none.csv")), "id,kind,title,text,app,url,created,lastUsed,pinned\r\n");
}

// The format comes from the options and not from the file name: plain text is written here to a
// path that ends in .csv.
TEST(Exporter, TextDocumentReplacesTheDestination) {
    TempFolder folder;
    const fs::path destination = folder / "history.csv";
    // The old content is longer than the new, so writing over it in place without cutting it off
    // would leave its tail behind and fail the comparison.
    writeFile(destination, std::string_view("an older and much longer export file than the new one"));
    // Starts from a mode that others can read, so the 0600 expected below shows that the new file
    // does not take over the old file's permissions.
    fs::permissions(destination, fs::perms(0644));
    const FakeExportStore store = storeOf(1);
    const auto summary = run(store, destination, {ExportFormat::plainText, {}, false, {}});
    ASSERT_TRUE(summary);
    EXPECT_EQ(asText(readFile(destination)), "text 1\n");
    // The text "text 1" has six bytes and the line feed makes seven.
    EXPECT_EQ(summary->byteCount, 7);
    EXPECT_EQ(summary->clipCount, 1);
    EXPECT_EQ(summary->url, Url::fileUrl(destination.string()));
    EXPECT_EQ(permissions(destination), 0600u);
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"history.csv"});
}

TEST(Exporter, DestinationThatCannotBeCreatedFailsWithItsPath) {
    // A folder that does not exist, and (when not root) one that can't be written.
    std::vector<std::pair<std::string, std::errc>> folders{{"missing", std::errc::no_such_file_or_directory}};
    // Root is not held back by the folder's mode, so under root the export would succeed and the
    // case would fail.
    if (::geteuid() != 0)
        folders.emplace_back("locked", std::errc::permission_denied);
    for (const auto& [name, code] : folders) {
        for (const auto format : {ExportFormat::csv, ExportFormat::orvelArchive}) {
            SCOPED_TRACE(name + " " + std::string(rawValue(format)));
            PrivateTemporaryFolder temporary;
            TempFolder folder;
            if (name == "locked") {
                fs::create_directory(folder / name);
                // Mode 0500 allows listing and entering the folder but not creating entries, so
                // the failure comes from creating the file and not from finding the folder.
                fs::permissions(folder / name, fs::perms(0500));
            }
            const fs::path destination = folder / name / "out";
            const auto result = run(storeOf(2), destination, {format, {}, false, {}});
            ASSERT_FALSE(result);
            const auto* error = std::get_if<FileError>(&result.error());
            ASSERT_TRUE(error);
            // The error names the path the user chose, even though the export writes to a hidden
            // file beside it first.
            EXPECT_EQ(error->path, destination.string());
            EXPECT_EQ(error->code, code);
            EXPECT_TRUE(temporary.leftovers().empty());
        }
    }
}

// Clip 2 keeps its items and text in the store, so reading it would succeed unnoticed; the logs of
// reads are what shows that the exporter did not ask for it.
TEST(Exporter, LockedClipsAreNeverRead) {
    TempFolder folder;
    FakeExportStore store = storeOf(2);
    store.headers[1].isLocked = true;
    store.headers[1].title = "Locked clip";
    for (const auto format : {ExportFormat::orvelArchive, ExportFormat::json}) {
        // One store serves both formats, so the logs are emptied to judge each export by its own
        // reads.
        store.itemReads.clear();
        store.textReads.clear();
        ASSERT_TRUE(run(store, folder / "out", {format, {}, false, {}}));
        EXPECT_EQ(std::ranges::count(store.itemReads, 2), 0);
        EXPECT_EQ(std::ranges::count(store.textReads, 2), 0);
    }
}

// The formats that produce one text document, filled from the store's texts and not from its
// items.
constexpr ExportFormat textFormats[] = {ExportFormat::json, ExportFormat::csv, ExportFormat::markdown,
                                        ExportFormat::plainText};

// Clips whose texts hold everything the formats escape, last used out of selection order and
// with ties, so Markdown's order differs from the selection's.
FakeExportStore largeStore(int count, std::size_t textBytes) {
    FakeExportStore store;
    // A fixed seed gives the same texts on each run, so a difference found once can be found
    // again.
    std::mt19937 random(7);
    // Characters are drawn byte by byte. The last two take two and three bytes in UTF-8, so their
    // bytes get scattered and the texts hold incomplete sequences too, which the piecewise and the
    // single rendering must treat alike.
    constexpr std::string_view alphabet = "abc ,\"\r\n`*_[]<>#\\/\u00e9\u20ac";
    for (int id = 1; id <= count; ++id) {
        ClipHeader h = header(id, id % 5 == 0);
        // Multiplying modulo 997 scatters the times: clip 1 gets 940 minutes and clip 2 gets 883.
        // The values repeat every 997 ids, so clip 998 ties with clip 1, and a store of 9,000
        // clips has nine or ten clips for each time.
        h.lastUsedAt = Date{60.0 * static_cast<double>((id * 7919) % 997)};
        h.kind = id % 7 == 0 ? ClipKind::code : ClipKind::text;
        std::string text;
        while (text.size() < textBytes)
            text.push_back(alphabet[random() % alphabet.size()]);
        store.headers.push_back(h);
        store.texts[id] = text;
    }
    return store;
}

// Compares the file written piece by piece with the string that one TextExport call returns for
// the same clips, so an error at the seam between two pieces would show.
TEST(Exporter, LargeTextDocumentsReachTheFileWithTheBytesOfOneRendering) {
    // About 10 MB each: written in pieces, and handed to the disk in stretches, on the way.
    const FakeExportStore store = largeStore(9'000, 1'000);
    std::vector<TextExport::Clip> clips;
    for (const auto& h : store.headers)
        clips.push_back({h, store.texts.at(h.id)});
    for (const auto format : textFormats) {
        SCOPED_TRACE(std::string(rawValue(format)));
        TempFolder folder;
        std::vector<double> seen;
        ASSERT_TRUE(run(store, folder / "out", {format, {}, false, {}}, [&](double f) { seen.push_back(f); }));
        std::string whole;
        switch (format) {
        case ExportFormat::json: whole = TextExport::json(clips, exportTime); break;
        case ExportFormat::csv: whole = TextExport::csv(clips); break;
        case ExportFormat::markdown: whole = TextExport::markdown(clips, exportTime, utc); break;
        default: whole = TextExport::plainText(clips); break;
        }
        // Guards the test itself: a rendering below 8 MiB might not exercise the piecewise
        // writing. The raw texts alone make up 9,000,000 bytes.
        ASSERT_GT(whole.size(), std::size_t{8} << 20);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of several
        // megabytes.
        EXPECT_TRUE(asText(readFile(folder / "out")) == whole) << "the file differs from the single rendering";
        // One report for the start, one for each clip and one for the end make 9,002 values; the
        // second is the first clip's share and the last but one is the last clip's.
        ASSERT_EQ(seen.size(), store.headers.size() + 2);
        EXPECT_NEAR(seen[1], 0.95 / 9'000, 1e-12);
        EXPECT_NEAR(seen[seen.size() - 2], 0.95, 1e-12);
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"out"});
    }
}

TEST(Exporter, TextFailureAfterWrittenPiecesLeavesTheDestinationAlone) {
    for (const auto format : textFormats) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(rawValue(format)) + (existing ? " existing" : " new"));
            TempFolder folder;
            const fs::path destination = folder / "history.out";
            if (existing)
                writeFile(destination, std::string_view("the previous export"));
            // Two megabytes are written into the hidden file before the third text fails.
            FakeExportStore store = largeStore(5, 700'000);
            // Clip 1 gets -1000 and clip 2 gets -2000, so the order from the latest use to the
            // earliest is the same as the order of the ids.
            for (auto& h : store.headers)
                h.lastUsedAt = Date{-h.createdAt.secondsSinceReferenceDate}; // Markdown reads 1, 2, 3 too
            store.failingText = 3;
            const auto result = run(store, destination, {format, {}, false, {}});
            ASSERT_FALSE(result);
            EXPECT_TRUE(std::holds_alternative<StoreError>(result.error()));
            EXPECT_EQ(store.textReads, (std::vector<std::int64_t>{1, 2, 3}));
            if (existing) {
                EXPECT_EQ(asText(readFile(destination)), "the previous export");
            }
            EXPECT_EQ(namesIn(folder.path()),
                      existing ? std::set<std::string>{"history.out"} : std::set<std::string>{})
                << "no hidden file beside the destination";
        }
    }
}

TEST(Exporter, AWriteThatFailsReportsTheDestinationAndLeavesNothing) {
    for (const auto format : {ExportFormat::orvelArchive, ExportFormat::csv}) {
        SCOPED_TRACE(std::string(rawValue(format)));
        PrivateTemporaryFolder temporary;
        TempFolder folder;
        const fs::path destination = folder / "history.out";
        // Six texts of 2,000,000 bytes bring the CSV far beyond the limit of 1 MiB set below.
        FakeExportStore store = largeStore(6, 2'000'000); // texts for the CSV
        std::mt19937 random(3);
        for (const auto& h : store.headers) {
            // Six assets of 400,000 random bytes make 2.4 MB, and as they hardly shrink, the
            // archive passes 1 MiB too; regular data could compress to less and let the export
            // succeed.
            Bytes noise(400'000); // assets that do not compress, for the archive
            for (auto& byte : noise)
                byte = static_cast<std::uint8_t>(random());
            store.items[h.id] = {item({{std::string(PasteboardTypes::png), noise}})};
        }
        std::expected<ExportSummary, ExportFailure> result;
        {
            // The limit object lives for the export alone. Checks and messages come after the
            // block, so they are not made under the limit.
            const FileSizeLimit limit(1 << 20);
            result = run(store, destination, {format, {}, false, {}});
        }
        ASSERT_FALSE(result);
        const auto* error = std::get_if<FileError>(&result.error());
        ASSERT_TRUE(error) << description(result.error());
        EXPECT_EQ(error->path, destination.string());
        EXPECT_EQ(error->code, std::errc::file_too_large);
        EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{});
        EXPECT_TRUE(temporary.leftovers().empty());
    }
}


// Reading the store, hashing and encoding run on a thread of their own ahead of the compression;
// an asset larger than the whole read-ahead, and more asset bytes than it holds, still arrive
// whole and in order, a shared one once.
TEST(Exporter, ArchiveCarriesAssetsBeyondTheReadAhead) {
    PrivateTemporaryFolder temporary;
    TempFolder folder;
    FakeExportStore store = storeOf(6);
    std::mt19937 random(5);
    std::vector<Bytes> images;
    // The first image is the one beyond the read-ahead, and the next three together exceed 9 MB.
    // Their sizes differ by one byte each, so images that were swapped or cut short could not
    // compare equal.
    for (const std::size_t size : {std::size_t{9} << 20, std::size_t{3'000'000}, std::size_t{3'000'001},
                                   std::size_t{3'000'002}, std::size_t{1} << 20}) {
        Bytes noise(size);
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(random());
        images.push_back(std::move(noise));
    }
    images.push_back(images[0]); // the sixth clip shares the first one's image
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto id = static_cast<std::int64_t>(i + 1);
        // Each clip gets its own text next to its image, so a clip that arrived with another
        // clip's image would be noticed.
        store.items[id] = {item({{std::string(PasteboardTypes::string), bytesOf("text " + std::to_string(id))}}),
                           item({{std::string(PasteboardTypes::png), images[i]}})};
    }
    const fs::path destination = folder / "history.tavraarchive";
    std::vector<double> seen;
    ASSERT_TRUE(run(store, destination, {ExportFormat::orvelArchive, {}, false, {}}, [&](double f) { seen.push_back(f); }));
    EXPECT_EQ(seen.size(), 9u) << "0, one value per clip, 0.9 and 1";

    const auto clips = OrvelArchive::read(destination);
    ASSERT_TRUE(clips) << description(clips.error());
    ASSERT_EQ(clips->size(), images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& items = (*clips)[i].draft.items;
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(asText(items[0].representations.at(0).data), "text " + std::to_string(i + 1));
        // Compared inside EXPECT_TRUE because a failed EXPECT_EQ would print the images' bytes.
        EXPECT_TRUE(items[1].representations.at(0).data == images[i]);
    }
    EXPECT_TRUE(temporary.leftovers().empty());
}

// When the archive cannot be written the reading stops too, also while it waits for the
// compression to catch up, and nothing is left behind.
TEST(Exporter, ArchiveWriteFailureStopsTheReading) {
    PrivateTemporaryFolder temporary;
    TempFolder folder;
    // 64 assets of 400,000 bytes are 25.6 MB, while the limit is reached after about three of
    // them, which leaves plenty unread when the write fails.
    constexpr std::size_t clipCount = 64;
    FakeExportStore store = storeOf(static_cast<int>(clipCount));
    std::mt19937 random(9);
    for (const auto& h : store.headers) {
        Bytes noise(400'000);
        for (auto& byte : noise)
            byte = static_cast<std::uint8_t>(random());
        store.items[h.id] = {item({{std::string(PasteboardTypes::png), noise}})};
    }
    const fs::path destination = folder / "history.tavraarchive";
    std::expected<ExportSummary, ExportFailure> result;
    {
        const FileSizeLimit limit(1 << 20);
        result = run(store, destination, {ExportFormat::orvelArchive, {}, false, {}});
    }
    ASSERT_FALSE(result);
    const auto* error = std::get_if<FileError>(&result.error());
    ASSERT_TRUE(error) << description(result.error());
    EXPECT_EQ(error->code, std::errc::file_too_large);
    // The log is examined without a lock, so this relies on the reading thread having ended by the
    // time run returns.
    EXPECT_LT(store.itemReads.size(), clipCount) << "the reading stopped with the writing";
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{});
    EXPECT_TRUE(temporary.leftovers().empty());
}

// A store that throws while the archive is being read reaches the caller as it would from one
// thread, with nothing left behind.
TEST(Exporter, ArchiveReadThatThrowsReachesTheCaller) {
    // Forwards to a fake store of four clips but throws on clip 2. Unlike a returned StoreError,
    // this is an exception that no result type carries.
    struct ThrowingStore final : ExportableClipStore {
        FakeExportStore inner = storeOf(4);
        StoreResult<std::vector<ClipHeader>> exportHeaders() const override { return inner.headers; }
        StoreResult<std::vector<ClipItem>> exportItems(std::int64_t id) const override {
            if (id == 2)
                throw std::runtime_error("store gone");
            return inner.exportItems(id);
        }
        StoreResult<std::optional<std::string>> exportText(std::int64_t id) const override {
            return inner.exportText(id);
        }
    };
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing" : "new");
        PrivateTemporaryFolder temporary;
        TempFolder folder;
        const fs::path destination = folder / "history.tavraarchive";
        if (existing)
            writeFile(destination, std::string_view("the previous export"));
        const ThrowingStore store;
        // An exception that leaves a thread's function ends the whole program, so it has to be
        // caught on the reading thread and thrown again on the caller's. The type is checked to
        // show that it arrives unchanged.
        EXPECT_THROW((void)run(store, destination, {ExportFormat::orvelArchive, {}, false, {}}), std::runtime_error);
        EXPECT_EQ(namesIn(folder.path()),
                  existing ? std::set<std::string>{"history.tavraarchive"} : std::set<std::string>{});
        if (existing) {
            EXPECT_EQ(asText(readFile(destination)), "the previous export");
        }
        EXPECT_TRUE(temporary.leftovers().empty());
    }
}

} // namespace
} // namespace orvel
