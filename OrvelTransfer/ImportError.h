/*
 * Describes a failed import as a case plus the payload belonging to it. The factory functions fill
 * just that payload, and errorDescription() reads it back by case. Equality compares every field,
 * so two fileNotFound errors with different URLs differ.
 */
#pragma once

#include "OrvelCore/Base/Url.h"
#include "OrvelTransfer/ImportSource.h"

#include <optional>
#include <string>

namespace orvel {

// Why an import failed, with the sentence shown to the user. Equal when case and payload are.
struct ImportError {
    enum class Case { fileNotFound, permissionDenied, unsupportedSchema, corruptArchive, noLocation,
                      passwordRequired, wrongPassword };

    // A default-constructed error is a corruptArchive with empty text, so its sentence is empty
    // too.
    Case kind = Case::corruptArchive;
    std::optional<Url> url;              // fileNotFound, permissionDenied
    std::string text;                    // unsupportedSchema, corruptArchive
    std::optional<ImportSource> source;  // noLocation

    // The factories fill the fields by position (kind, url, text, source), so reordering or
    // inserting a field means changing them as well.
    static ImportError fileNotFound(Url url) { return {Case::fileNotFound, std::move(url), {}, {}}; }
    static ImportError permissionDenied(Url url) { return {Case::permissionDenied, std::move(url), {}, {}}; }
    static ImportError unsupportedSchema(std::string text) { return {Case::unsupportedSchema, {}, std::move(text), {}}; }
    static ImportError corruptArchive(std::string text) { return {Case::corruptArchive, {}, std::move(text), {}}; }
    static ImportError noLocation(ImportSource source) { return {Case::noLocation, {}, {}, source}; }
    static ImportError passwordRequired() { return {Case::passwordRequired, {}, {}, {}}; }
    static ImportError wrongPassword() { return {Case::wrongPassword, {}, {}, {}}; }

    std::string errorDescription() const;

    friend bool operator==(const ImportError&, const ImportError&) = default;
};

} // namespace orvel
