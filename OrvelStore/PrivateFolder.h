#pragma once

#include "OrvelStore/FileError.h"

#include <expected>
#include <filesystem>
#include <optional>

// Folders only their owner may enter.
namespace orvel::PrivateFolder {

// Creates the folder and its missing parents, each with mode 0700 whatever the umask. An existing
// folder is accepted and keeps its mode; something else under the name is an error.
std::expected<void, FileError> create(const std::filesystem::path& folder);

// Takes group and others' rights away from a folder the user owns; the mode it had when it
// changed, nothing when it was private already or belongs to someone else.
std::expected<std::optional<unsigned>, FileError> narrow(const std::filesystem::path& folder);

} // namespace orvel::PrivateFolder
