#pragma once

#include "OrvelCore/Base/AppPaths.h"

#include <expected>
#include <filesystem>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>

// Where the running Tavra listens for its companion programs. The server and the clients
// take the path and the address from this one function, so they cannot disagree.
namespace orvel::BridgeSocket {

inline constexpr std::string_view fileName = "bridge.sock";

struct Address {
    std::filesystem::path path;  // the data folder with fileName appended
    sockaddr_un address{};       // AF_UNIX, the whole path and its terminating zero
    socklen_t length = 0;        // of the used part of `address`, for bind and connect
};

// The socket of the given data folder. A path that does not fit sun_path together with its
// terminating zero (107 bytes) is refused with ENAMETOOLONG rather than cut: a cut path
// names another file, perhaps in another folder.
std::expected<Address, int> address(const std::filesystem::path& dataDirectory = AppPaths::dataDirectory());

} // namespace orvel::BridgeSocket
