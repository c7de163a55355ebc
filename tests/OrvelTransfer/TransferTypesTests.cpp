#include "OrvelTransfer/ExportError.h"
#include "OrvelTransfer/ExportFormat.h"
#include "OrvelTransfer/ImportError.h"
#include "OrvelTransfer/ImportSource.h"
#include "OrvelTransfer/ImportedClip.h"
#include "OrvelTransfer/TransferError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvel {
namespace {

TEST(ExportFormat, RawValuesTitlesAndExtensionsInDeclarationOrder) {
    struct Case { ExportFormat format; std::string_view raw, title, extension; bool full; };
    const Case cases[] = {
        {ExportFormat::orvelArchive, "orvelArchive", "Tavra Archive", "tavraarchive", true},
        {ExportFormat::json, "json", "JSON", "json", false},
        {ExportFormat::csv, "csv", "CSV", "csv", false},
        {ExportFormat::markdown, "markdown", "Markdown", "md", false},
        {ExportFormat::plainText, "plainText", "Plain Text", "txt", false},
    };
    ASSERT_EQ(allExportFormats.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(allExportFormats[i], c.format);
        EXPECT_EQ(rawValue(c.format), c.raw);
        EXPECT_EQ(title(c.format), c.title);
        EXPECT_EQ(fileExtension(c.format), c.extension);
        EXPECT_EQ(isFullFidelity(c.format), c.full);
        EXPECT_EQ(supportsPassword(c.format), c.full);
        EXPECT_EQ(exportFormatFromRaw(c.raw), c.format);
        EXPECT_EQ(nlohmann::json(c.format), nlohmann::json(std::string(c.raw)));
    }
    for (std::string_view other : {"JSON", "archive", "plaintext", " json", ""})
        EXPECT_EQ(exportFormatFromRaw(other), std::nullopt) << other;
    EXPECT_EQ(decodeExportFormat(nlohmann::json("md")).error(), DecodingError::dataCorrupted);
    EXPECT_EQ(decodeExportFormat(nlohmann::json(1)).error(), DecodingError::typeMismatch);
}

TEST(ImportSource, CasesTitlesAndIdentifiers) {
    struct Case { ImportSource source; std::string_view raw, title; std::optional<std::string_view> bundle; };
    const Case cases[] = {
        {ImportSource::orvelArchive, "orvelArchive", "Tavra Archive", std::nullopt},
        {ImportSource::maccy, "maccy", "Maccy", "org.p0deje.Maccy"},
        {ImportSource::paste, "paste", "Paste", "com.wiheads.paste"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(allImportSources[i], cases[i].source);
        EXPECT_EQ(rawValue(cases[i].source), cases[i].raw);
        EXPECT_EQ(title(cases[i].source), cases[i].title);
        EXPECT_EQ(bundleIdentifier(cases[i].source), cases[i].bundle);
        EXPECT_EQ(importSourceFromRaw(cases[i].raw), cases[i].source);
    }
    EXPECT_EQ(importSourceFromRaw("Maccy"), std::nullopt);
}

TEST(TransferErrors, MessagesAndEquality) {
    const Url file = Url::fileUrl("/home/a/Library/Storage.sqlite");
    struct Case { TransferError error; std::string_view message; };
    const Case cases[] = {
        {ImportError::fileNotFound(file), "Storage.sqlite wasn't found."},
        {ImportError::permissionDenied(file),
         "Tavra isn't allowed to read Storage.sqlite. Choose the file to grant access."},
        {ImportError::unsupportedSchema("Unexpected database layout (x)."), "Unexpected database layout (x)."},
        {ImportError::corruptArchive("The encrypted archive is truncated."), "The encrypted archive is truncated."},
        {ImportError::noLocation(ImportSource::paste), "Choose a Paste file to import."},
        {ImportError::passwordRequired(), "This archive is password-protected."},
        {ImportError::wrongPassword(), "The password is incorrect."},
        {ExportError::archiveFailed("disk full"), "Couldn't create the archive: disk full"},
        {ExportError::passwordRequiresArchive(), "Only Tavra Archives can be password-protected."},
        {ExportError::emptyPassword(), "The password can't be empty."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(description(c.error), c.message);

    EXPECT_NE(ImportError::fileNotFound(file), ImportError::fileNotFound(Url::fileUrl("/other/Storage.sqlite")));
    EXPECT_NE(ImportError::fileNotFound(file), ImportError::permissionDenied(file));
    EXPECT_NE(ImportError::noLocation(ImportSource::paste), ImportError::noLocation(ImportSource::maccy));
    EXPECT_NE(ExportError::archiveFailed("a"), ExportError::archiveFailed("b"));
    EXPECT_EQ(ExportError::emptyPassword(), ExportError::emptyPassword());
}

TEST(ImportedClip, EmptyWhenNoItemHasARepresentation) {
    ImportedClip clip;
    EXPECT_TRUE(clip.isEmpty());
    clip.draft.items = {ClipItem{}, ClipItem{}};
    EXPECT_TRUE(clip.isEmpty());
    clip.draft.items.push_back(ClipItem{{ClipRepresentation{"public.utf8-plain-text", {}}}});
    EXPECT_FALSE(clip.isEmpty());
}

} // namespace
} // namespace orvel
