#pragma once

#include "OrvelTransfer/ExportError.h"
#include "OrvelTransfer/ExportFormat.h"
#include "OrvelTransfer/ImportError.h"
#include "OrvelTransfer/ImportSource.h"

#include <QString>

// The words for what export and import name and fail with: the transfer library hands back
// values, the user reads these.
namespace orvel::TransferWords {

QString title(ExportFormat format);
QString title(ImportSource source);
QString failure(const ImportError& error);
QString failure(const ExportError& error);

} // namespace orvel::TransferWords
