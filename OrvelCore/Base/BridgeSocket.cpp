/*
 * Builds the Unix socket address for a data folder, checking the path's length before copying it.
 */
#include "OrvelCore/Base/BridgeSocket.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace orvel::BridgeSocket {

std::expected<Address, int> address(const std::filesystem::path& dataDirectory) {
    Address result;
    result.path = dataDirectory / fileName;
    const std::string& text = result.path.native();
    if (text.size() + 1 > sizeof(result.address.sun_path)) {
        return std::unexpected(ENAMETOOLONG);
    }
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, text.data(), text.size());
    // The copy leaves out the terminating zero, which is there because the address starts zeroed;
    // the length counts it.
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
    return result;
}

} // namespace orvel::BridgeSocket
