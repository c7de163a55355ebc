/*
 * Turns a store error into text by using the wording of whichever layer's error it holds.
 */
#include "OrvelStore/StoreError.h"

namespace orvel {

std::string StoreError::description() const {
    // std::visit does not compile if an alternative of Cause has no matching overload here.
    struct Describe {
        std::string operator()(const SQLiteError& error) const { return error.description(); }
        std::string operator()(const FileError& error) const { return error.description(); }
        std::string operator()(DecodingError error) const { return std::string(message(error)); }
        std::string operator()(CipherError error) const { return std::string(message(error)); }
    };
    return std::visit(Describe{}, cause);
}

} // namespace orvel
