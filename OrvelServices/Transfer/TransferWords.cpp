/*
 * Turns the formats, sources and errors of a transfer into text for the user. Some failures get a
 * translated sentence, with a file name, a source title or a detail filled in; others pass on the
 * error's own text. Each switch has no default, and the return after it serves a value that
 * matches no case.
 */
#include "OrvelServices/Transfer/TransferWords.h"

#include "OrvelServices/Words/Tr.h"

namespace orvel::TransferWords {

using services::Tr;

QString title(ExportFormat format) {
    switch (format) {
    case ExportFormat::orvelArchive: return Tr::tr("Tavra Archive");
    case ExportFormat::json: return Tr::tr("JSON");
    case ExportFormat::csv: return Tr::tr("CSV");
    case ExportFormat::markdown: return Tr::tr("Markdown");
    case ExportFormat::plainText: return Tr::tr("Plain Text");
    }
    return {};
}

QString title(ImportSource source) {
    switch (source) {
    case ImportSource::orvelArchive: return Tr::tr("Tavra Archive");
    // Other products' names.
    case ImportSource::maccy: return QStringLiteral("Maccy");
    // Kept out of tr(), so product names read the same in every language.
    case ImportSource::paste: return QStringLiteral("Paste");
    }
    return {};
}

QString failure(const ImportError& error) {
    // Prepared for the two cases that name a file; an error without a url gives an empty name.
    const QString file = error.url ? QString::fromStdString(error.url->lastPathComponent()) : QString();
    switch (error.kind) {
    case ImportError::Case::fileNotFound: return Tr::tr("%1 wasn't found.").arg(file);
    case ImportError::Case::permissionDenied:
        return Tr::tr("Tavra isn't allowed to read %1. Choose the file to grant access.").arg(file);
    // The reader's own technical account of what it met.
    case ImportError::Case::unsupportedSchema:
    case ImportError::Case::corruptArchive: return QString::fromStdString(error.text);
    case ImportError::Case::noLocation:
        // For a Maccy source this reads "Choose a Maccy file to import."
        return Tr::tr("Choose a %1 file to import.")
            .arg(error.source ? TransferWords::title(*error.source) : QString());
    case ImportError::Case::passwordRequired: return Tr::tr("This archive is password-protected.");
    case ImportError::Case::wrongPassword: return Tr::tr("The password is incorrect.");
    }
    return QString::fromStdString(error.text);
}

QString failure(const ExportError& error) {
    switch (error.kind) {
    case ExportError::Case::archiveFailed:
        // An error text of "disk full" gives "Couldn't create the archive: disk full".
        return Tr::tr("Couldn't create the archive: %1").arg(QString::fromStdString(error.text));
    case ExportError::Case::passwordRequiresArchive:
        return Tr::tr("Only Tavra Archives can be password-protected.");
    case ExportError::Case::emptyPassword: return Tr::tr("The password can't be empty.");
    }
    return QString::fromStdString(error.text);
}

} // namespace orvel::TransferWords
