/*
 * Keeps each format's raw value, title and file extension in one table and finds a format again
 * from its raw value. The JSON form goes through the same raw value both ways, so what to_json
 * writes decodes to the same format.
 */
#include "OrvelTransfer/ExportFormat.h"

#include <nlohmann/json.hpp>

namespace orvel {
namespace {

struct FormatInfo {
    std::string_view raw;
    std::string_view title;
    std::string_view fileExtension;
};

// Indexed by the enumeration's value.
constexpr FormatInfo formats[] = {
    {"orvelArchive", "Tavra Archive", "tavraarchive"},
    {"json", "JSON", "json"},
    {"csv", "CSV", "csv"},
    {"markdown", "Markdown", "md"},
    {"plainText", "Plain Text", "txt"},
};

// No range check: the enumeration's value is the index, so rows and enumerators must keep the same
// order. For example, markdown has value 3 and reads the "md" row.
const FormatInfo& info(ExportFormat format) { return formats[static_cast<std::size_t>(format)]; }

} // namespace

const std::array<ExportFormat, 5> allExportFormats = {ExportFormat::orvelArchive, ExportFormat::json,
                                                      ExportFormat::csv, ExportFormat::markdown,
                                                      ExportFormat::plainText};

std::string_view rawValue(ExportFormat format) { return info(format).raw; }
std::string_view title(ExportFormat format) { return info(format).title; }
std::string_view fileExtension(ExportFormat format) { return info(format).fileExtension; }

std::optional<ExportFormat> exportFormatFromRaw(std::string_view raw) {
    for (ExportFormat format : allExportFormats)
        if (rawValue(format) == raw)
            return format;
    return std::nullopt;
}

void to_json(nlohmann::json& json, ExportFormat format) { json = std::string(rawValue(format)); }

std::expected<ExportFormat, DecodingError> decodeExportFormat(const nlohmann::json& json) {
    // Tested first because get_ref throws on another JSON type. The number 1 gives typeMismatch,
    // the unknown string "JSON" dataCorrupted.
    if (!json.is_string())
        return std::unexpected(DecodingError::typeMismatch);
    if (auto format = exportFormatFromRaw(json.get_ref<const std::string&>()))
        return *format;
    return std::unexpected(DecodingError::dataCorrupted);
}

} // namespace orvel
