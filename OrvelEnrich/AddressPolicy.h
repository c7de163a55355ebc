#pragma once

struct sockaddr;

namespace orvel {

// False for the addresses a web page must not make Tavra reach: loopback, private (10/8,
// 172.16/12, 192.168/16, fc00::/7), link-local (169.254/16, fe80::/10), shared (100.64/10),
// multicast, unspecified, "this network" (0/8) and broadcast, also as IPv4-mapped IPv6
// addresses. Anything that is neither IPv4 nor IPv6 is not public either.
bool isPublicAddress(const sockaddr& address);

} // namespace orvel
