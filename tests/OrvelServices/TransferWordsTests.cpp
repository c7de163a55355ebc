/*
 * Compares, as exact strings, the wording that TransferWords gives for errors, formats and sources
 * with the wording the transfer library gives for the same values; no expected text is spelled out
 * here, so a change on one side alone fails.
 */
#include "OrvelServices/Transfer/TransferWords.h"

#include "OrvelTransfer/TransferError.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// The window words each error case as the transfer library's own account (kept for its logs)
// reads, so the two cannot drift apart.
TEST(TransferWords, EachErrorReadsAsTheLibrarysAccount) {
    const Url file = Url::fileUrl("/home/a/.local/share/Storage.sqlite");
    const ImportError imports[] = {
        ImportError::fileNotFound(file),
        ImportError::permissionDenied(file),
        ImportError::unsupportedSchema("Unexpected database layout (x)."),
        ImportError::corruptArchive("The encrypted archive is truncated."),
        ImportError::noLocation(ImportSource::paste),
        ImportError::noLocation(ImportSource::orvelArchive),
        ImportError::passwordRequired(),
        ImportError::wrongPassword(),
    };
    for (const ImportError& error : imports) {
        EXPECT_EQ(TransferWords::failure(error).toStdString(), error.errorDescription());
    }
    const ExportError exports[] = {ExportError::archiveFailed("disk full"),
                                   ExportError::passwordRequiresArchive(), ExportError::emptyPassword()};
    for (const ExportError& error : exports) {
        EXPECT_EQ(TransferWords::failure(error).toStdString(), error.errorDescription());
    }
}

TEST(TransferWords, FormatsAndSourcesAreNamedAsTheLibraryNamesThem) {
    // Inside these loops the unqualified title() is the library's own function and
    // TransferWords::title() the one under test; looping over allExportFormats brings any format
    // added to that list under the check.
    for (const ExportFormat format : allExportFormats) {
        EXPECT_EQ(TransferWords::title(format).toStdString(), title(format));
    }
    for (const ImportSource source : allImportSources) {
        EXPECT_EQ(TransferWords::title(source).toStdString(), title(source));
    }
}

} // namespace
} // namespace orvel
