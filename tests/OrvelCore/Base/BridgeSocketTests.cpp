/*
 * Checks how a folder becomes the Unix socket address of the bridge, and that a path too long for
 * sun_path is refused with ENAMETOOLONG instead of being cut short. Called without a folder, the
 * address comes from ORVEL_DATA_DIR.
 */
#include "OrvelCore/Base/BridgeSocket.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace orvel {
namespace {

using test::ScopedEnv;

// A data folder whose socket path is `length` bytes long.
std::string folderFor(std::size_t length) {
    // The suffix takes 12 bytes and the leading slash one, so 107 gives 94 letters: 1 + 94 + 12 =
    // 107. A length under 13 would wrap the unsigned subtraction.
    return "/" + std::string(length - std::strlen("/bridge.sock") - 1, 'd');
}

TEST(BridgeSocket, AddressHoldsTheWholePathOrNothing) {
    struct Case {
        std::string folder;
        std::optional<std::string> path;  // nothing: refused as too long
    };
    const Case cases[] = {
        {"/run/user/1000/tavra", "/run/user/1000/tavra/bridge.sock"},
        {"relative", "relative/bridge.sock"},
        {folderFor(107), folderFor(107) + "/bridge.sock"},  // 107 bytes and the zero fill sun_path
        {folderFor(108), std::nullopt},
        {folderFor(200), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto address = BridgeSocket::address(c.folder);
        if (!c.path) {
            ASSERT_FALSE(address) << c.folder.size();
            EXPECT_EQ(address.error(), ENAMETOOLONG);
            continue;
        }
        ASSERT_TRUE(address) << c.folder;
        EXPECT_EQ(address->path.string(), *c.path);
        EXPECT_EQ(address->address.sun_family, AF_UNIX);
        EXPECT_EQ(std::string(address->address.sun_path), *c.path);
        // The length counts the closing zero, hence the + 1: relative/bridge.sock uses 21 bytes of
        // sun_path.
        EXPECT_EQ(address->length, offsetof(sockaddr_un, sun_path) + c.path->size() + 1);
    }
}

TEST(BridgeSocket, DefaultsToTheDataFolder) {
    ScopedEnv data("ORVEL_DATA_DIR", "/tmp/tavra-data");
    const auto address = BridgeSocket::address();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->path.string(), "/tmp/tavra-data/bridge.sock");
}

} // namespace
} // namespace orvel
