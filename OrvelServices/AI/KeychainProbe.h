#pragma once

#include "OrvelCore/Keyring/Keychain.h"

#include <memory>
#include <string>
#include <string_view>

// Saves, reads back and removes a dummy API key in a keyring service of its own and reports
// the outcome in one line. Never fails: every problem is the report.
namespace orvel::KeychainProbe {

inline constexpr std::string_view service = "com.velmorecraft.tavra.ai.selftest";
// Shaped like a hosted provider's secret key; it opens nothing.
inline constexpr std::string_view dummyKey = "sk-tavra-selftest-k3y-0001";
inline constexpr std::string_view okReport = "keychain ok: saved, read back, removed";

// With the user's Secret Service keyring.
std::string run();
std::string run(std::shared_ptr<Keychain> keychain);

} // namespace orvel::KeychainProbe
