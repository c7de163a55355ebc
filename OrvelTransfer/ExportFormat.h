#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <expected>
#include <optional>
#include <string_view>

namespace orvel {

// What an export writes. Declaration order is the order the formats are offered in.
enum class ExportFormat { orvelArchive, json, csv, markdown, plainText };

std::string_view rawValue(ExportFormat format);
// Exact, case-sensitive match of one of the five raw values.
std::optional<ExportFormat> exportFormatFromRaw(std::string_view raw);
std::string_view title(ExportFormat format);
std::string_view fileExtension(ExportFormat format);
// Only the archive keeps every representation, and only it can be sealed with a password.
constexpr bool isFullFidelity(ExportFormat format) { return format == ExportFormat::orvelArchive; }
constexpr bool supportsPassword(ExportFormat format) { return isFullFidelity(format); }

extern const std::array<ExportFormat, 5> allExportFormats;

// JSON form: the raw value as a string.
void to_json(nlohmann::json& json, ExportFormat format);
std::expected<ExportFormat, DecodingError> decodeExportFormat(const nlohmann::json& json);

} // namespace orvel
