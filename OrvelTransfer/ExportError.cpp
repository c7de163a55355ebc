/*
 * Builds the user's sentence for an export error from its case; only archiveFailed appends the
 * stored text, the other sentences are fixed.
 */
#include "OrvelTransfer/ExportError.h"

namespace orvel {

std::string ExportError::errorDescription() const {
    switch (kind) {
    case Case::archiveFailed:
        return "Couldn't create the archive: " + text;
    case Case::passwordRequiresArchive:
        return "Only Tavra Archives can be password-protected.";
    case Case::emptyPassword:
        return "The password can't be empty.";
    }
    return text;
}

} // namespace orvel
