#pragma once

#include "OrvelStore/FileError.h"
#include "OrvelStore/StoreError.h"
#include "OrvelTransfer/ExportError.h"

#include <string>
#include <variant>

namespace orvel {

// What an export fails with: its own error, the store's error while reading the history, or the
// file system's error while putting the result at the destination, each passed on unchanged.
using ExportFailure = std::variant<ExportError, StoreError, FileError>;

// The sentence for the user: the export error's own, else the layer's one-line description.
std::string description(const ExportFailure& failure);

} // namespace orvel
