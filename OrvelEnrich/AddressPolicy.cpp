/*
 * Decides whether a socket address lies outside a fixed list of non-public ranges. IPv4 addresses
 * go straight to a range table, and IPv4-mapped IPv6 addresses are unwrapped and put through the
 * same table. Other IPv6 addresses are tested on their leading bytes, and those matching no listed
 * range count as public.
 */
#include "OrvelEnrich/AddressPolicy.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orvel {

namespace {

bool isPublicIPv4(std::uint32_t a) { // host byte order
    const auto in = [a](std::uint32_t network, int bits) {
        const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        return (a & mask) == network;
    };
    return !(in(0x00000000, 8)       // this network, unspecified
             || in(0x0A000000, 8)    // private
             || in(0x64400000, 10)   // shared address space
             || in(0x7F000000, 8)    // loopback
             || in(0xA9FE0000, 16)   // link-local
             || in(0xAC100000, 12)   // private
             || in(0xC0A80000, 16)   // private
             || in(0xE0000000, 4)    // multicast
             || in(0xF0000000, 4));  // reserved and broadcast
}

} // namespace

bool isPublicAddress(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        sockaddr_in v4;
        // Copying avoids alignment and aliasing trouble, but the caller's storage must hold a full
        // sockaddr_in.
        std::memcpy(&v4, &address, sizeof v4);
        return isPublicIPv4(ntohl(v4.sin_addr.s_addr));
    }
    if (address.sa_family != AF_INET6) {
        return false;
    }
    sockaddr_in6 v6;
    std::memcpy(&v6, &address, sizeof v6);
    std::array<std::uint8_t, 16> b;
    std::memcpy(b.data(), &v6.sin6_addr, 16);
    const bool zeroPrefix = std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; });
    if (zeroPrefix && b[10] == 0xFF && b[11] == 0xFF) { // IPv4-mapped
        // Bytes 12 to 15 are joined most significant first, which already gives host order, so
        // ntohl is not needed.
        return isPublicIPv4(std::uint32_t(b[12]) << 24 | std::uint32_t(b[13]) << 16 | std::uint32_t(b[14]) << 8 | b[15]);
    }
    if (zeroPrefix && b[10] == 0 && b[11] == 0) { // ::, ::1 and the old IPv4-compatible form
        return false;
    }
    if ((b[0] & 0xFE) == 0xFC) { // unique local
        return false;
    }
    // Ten bits are compared, so the second byte may run from 0x80 to 0xBF.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) { // link-local
        return false;
    }
    if (b[0] == 0xFF) { // multicast
        return false;
    }
    return true;
}

} // namespace orvel
