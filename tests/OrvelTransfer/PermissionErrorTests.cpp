/*
 * Checks that an error counts as a permission problem exactly when a permission code sits
 * somewhere in its chain of nested exceptions. The helpers build such chains as exception
 * pointers, and a table runs them through isPermissionError.
 */
#include "OrvelTransfer/PermissionError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace orvel {
namespace {

// Rethrows the inner error so that it is the current exception when throw_with_nested captures it.
// Each call adds one outer layer.
std::exception_ptr wrapped(std::exception_ptr inner, const std::string& outer) {
    try {
        try {
            std::rethrow_exception(inner);
        } catch (...) {
            std::throw_with_nested(std::runtime_error(outer));
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::exception_ptr systemError(int code) {
    return std::make_exception_ptr(std::system_error(code, std::generic_category(), "open"));
}

TEST(PermissionError, FindsEaccesAndEpermThroughTheChain) {
    struct Case { std::string_view name; std::exception_ptr error; bool permission; };
    // The code decides, not the wording: a runtime error saying "Permission denied" does not
    // count. A thrown int and a null pointer must give false without failing.
    const Case cases[] = {
        {"EACCES", systemError(EACCES), true},
        {"EPERM", systemError(EPERM), true},
        {"ENOENT", systemError(ENOENT), false},
        {"EACCES two levels down", wrapped(wrapped(systemError(EACCES), "copy failed"), "import failed"), true},
        {"ENOENT under a wrapper", wrapped(systemError(ENOENT), "copy failed"), false},
        {"filesystem error", std::make_exception_ptr(std::filesystem::filesystem_error(
                                 "copy", std::make_error_code(std::errc::permission_denied))), true},
        {"system category", std::make_exception_ptr(std::system_error(EPERM, std::system_category())), true},
        {"plain runtime error", std::make_exception_ptr(std::runtime_error("Permission denied")), false},
        {"not an exception", std::make_exception_ptr(13), false},
        {"nothing", nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPermissionError(c.error), c.permission) << c.name;

    // A FileError can also be passed directly, without an exception pointer.
    EXPECT_TRUE(isPermissionError(FileError::fromErrno(EACCES, "/x")));
    EXPECT_FALSE(isPermissionError(FileError::fromErrno(EISDIR, "/x")));
}

} // namespace
} // namespace orvel
