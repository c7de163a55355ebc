#pragma once

#include "OrvelCore/Model/DecodingError.h"
#include "OrvelCore/Base/IndirectOptional.h"
#include "OrvelCore/Model/TextSubkind.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

// The facts classification and enrichment learn about a clip; all absent in a new value.
// Every loaded header holds one, so the texts that only some kinds of clip have are kept
// indirectly: absent, they cost a pointer each.
struct ClipMetadata {
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<double> durationSeconds;
    std::optional<std::int64_t> pageCount;
    std::optional<std::int64_t> wordCount;
    std::optional<std::int64_t> characterCount;
    std::optional<std::int64_t> lineCount;
    IndirectOptional<std::string> colorHex;
    IndirectOptional<std::string> codeLanguage;
    IndirectOptional<std::vector<std::string>> fileNames;
    IndirectOptional<std::string> fileType;
    IndirectOptional<std::string> firstFilePath;
    std::optional<std::int64_t> fileSize;
    IndirectOptional<std::string> linkTitle;
    IndirectOptional<std::string> linkDescription;
    IndirectOptional<std::string> linkImageAsset;
    IndirectOptional<std::string> faviconAsset;
    IndirectOptional<std::string> faviconURL;
    IndirectOptional<std::string> sensitiveKind;
    // The one-byte fields last, where they share a word.
    std::optional<TextSubkind> textSubkind;
    std::optional<bool> isRichText;
    std::optional<bool> hasRecognizedText;  // absent until text recognition has run

    // All 22 fields; absent equals only absent, floats compare numerically.
    friend bool operator==(const ClipMetadata& a, const ClipMetadata& b);
};

// JSON form: one object, each present field under its own name, absent fields left out.
// Reading: missing or null keys stay absent, unknown keys are ignored; a wrong JSON type or
// an unknown "textSubkind" fails the whole read.
void to_json(nlohmann::json& json, const ClipMetadata& metadata);
std::expected<ClipMetadata, DecodingError> decodeClipMetadata(const nlohmann::json& json);
void from_json(const nlohmann::json& json, ClipMetadata& metadata); // throws DecodingFailure

} // namespace orvel

template <>
struct std::hash<orvel::ClipMetadata> {
    std::size_t operator()(const orvel::ClipMetadata& metadata) const;
};
