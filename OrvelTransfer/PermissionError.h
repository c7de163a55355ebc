#pragma once

#include "OrvelStore/FileError.h"

#include <exception>
#include <system_error>

namespace orvel {

// Whether a failure is a file permission failure (EACCES or EPERM), so an import can ask the
// user to choose the file instead of saying it is missing.
bool isPermissionError(const std::error_code& code);
bool isPermissionError(const FileError& error);
// A system_error (filesystem_error included) anywhere in the chain of nested exceptions
// (std::throw_with_nested) counts.
bool isPermissionError(const std::exception& error);
bool isPermissionError(const std::exception_ptr& error);

} // namespace orvel
