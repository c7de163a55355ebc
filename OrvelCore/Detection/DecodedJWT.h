#pragma once

#include "OrvelCore/Base/Date.h"

#include <optional>
#include <string>

namespace orvel {

// A JSON Web Token opened for display; the signature is not verified.
struct DecodedJWT {
    std::string header;                 // indented JSON, or the decoded text when it cannot be indented
    std::string payload;
    std::optional<Date> expiresAt;      // payload "exp"
    std::optional<Date> issuedAt;       // payload "iat"
    bool isExpired = false;             // expiresAt present and not later than the decoder's `now`

    friend bool operator==(const DecodedJWT&, const DecodedJWT&) = default;
};

} // namespace orvel
