#pragma once

#include <string>

namespace orvel {

// Why an export failed, with the sentence shown to the user. Equal when the cases are equal
// and, for archiveFailed, their texts too.
struct ExportError {
    enum class Case { archiveFailed, passwordRequiresArchive, emptyPassword };

    Case kind = Case::archiveFailed;
    std::string text; // archiveFailed: a short technical text

    static ExportError archiveFailed(std::string text) { return {Case::archiveFailed, std::move(text)}; }
    static ExportError passwordRequiresArchive() { return {Case::passwordRequiresArchive, {}}; }
    static ExportError emptyPassword() { return {Case::emptyPassword, {}}; }

    std::string errorDescription() const;

    friend bool operator==(const ExportError& a, const ExportError& b) {
        return a.kind == b.kind && (a.kind != Case::archiveFailed || a.text == b.text);
    }
};

} // namespace orvel
