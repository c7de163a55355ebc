/*
 * Brings each form of failure down to its error_code and compares that with the two permission
 * conditions. Exceptions are unwrapped from the outside in, one nesting level per recursive call.
 */
#include "OrvelTransfer/PermissionError.h"

namespace orvel {

bool isPermissionError(const std::error_code& code) {
    return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

bool isPermissionError(const FileError& error) { return isPermissionError(error.code); }

bool isPermissionError(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error); system && isPermissionError(system->code()))
        return true;
    // With nothing nested inside, rethrow_if_nested simply returns and control falls through to
    // the final false.
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& underlying) {
        return isPermissionError(underlying);
    } catch (...) {
        return false;
    }
    return false;
}

bool isPermissionError(const std::exception_ptr& error) {
    if (!error)
        return false;
    // Rethrowing is the way to reach the object behind an exception_ptr; anything not derived from
    // std::exception carries no code to test.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return isPermissionError(thrown);
    } catch (...) {
        return false;
    }
}

} // namespace orvel
