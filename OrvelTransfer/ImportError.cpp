/*
 * Words an import error for the user from its case and the payload that case carries.
 */
#include "OrvelTransfer/ImportError.h"

namespace orvel {

std::string ImportError::errorDescription() const {
    // The field is public and optional, so a missing url yields an empty name instead of an
    // invalid access.
    const auto fileName = [this] { return url ? url->lastPathComponent() : std::string(); };
    switch (kind) {
    case Case::fileNotFound:
        return fileName() + " wasn't found.";
    case Case::permissionDenied:
        return "Tavra isn't allowed to read " + fileName() + ". Choose the file to grant access.";
    // The text is the whole sentence, so whoever creates these errors must word it for the user.
    case Case::unsupportedSchema:
    case Case::corruptArchive:
        return text;
    case Case::noLocation:
        return "Choose a " + std::string(source ? title(*source) : std::string_view()) + " file to import.";
    case Case::passwordRequired:
        return "This archive is password-protected.";
    case Case::wrongPassword:
        return "The password is incorrect.";
    }
    return text;
}

} // namespace orvel
