#pragma once

#include "OrvelStore/FileError.h"
#include "OrvelTransfer/ExportError.h"
#include "OrvelTransfer/ImportError.h"

#include <string>
#include <variant>

namespace orvel {

// The few operations that can fail in more than one vocabulary (opening a sealed archive can
// fail its key derivation, a snapshot can fail to make its folder) hand back which one it was.
using TransferError = std::variant<ImportError, ExportError, FileError>;

// The sentence for the user (or the file error's one-line description).
std::string description(const TransferError& error);

} // namespace orvel
