#pragma once

#include <string>
#include <system_error>

namespace orvel {

// A failed file-system call: the system's error and the path it was about.
struct FileError {
    std::error_code code;
    std::string path;

    static FileError fromErrno(int error, std::string path) {
        return {std::error_code(error, std::generic_category()), std::move(path)};
    }

    // "Permission denied: /home/a/.local/share/Tavra"
    std::string description() const { return path.empty() ? code.message() : code.message() + ": " + path; }

    friend bool operator==(const FileError&, const FileError&) = default;
};

} // namespace orvel
