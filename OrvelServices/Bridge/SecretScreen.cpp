#include "OrvelServices/Bridge/SecretScreen.h"

#include "OrvelCore/Secrets/SensitiveDetector.h"

#include <algorithm>

namespace orvel::SecretScreen {
namespace {

// Windows overlap by half the scan limit: any secret shorter than that lies whole in one.
constexpr std::size_t windowStep = SensitiveDetector::scanLimit / 2;

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

} // namespace

bool looksSecret(std::string_view text, std::span<const SensitivePattern> extraPatterns) {
    if (SensitiveDetector::classify(text, extraPatterns).has_value()) {
        return true;
    }
    std::size_t start = 0;
    for (;;) {
        if (!SensitiveDetector::matches(text.substr(start), extraPatterns).empty()) {
            return true;
        }
        if (text.size() - start <= SensitiveDetector::scanLimit) {
            return false;
        }
        start += windowStep;
        while (start < text.size() && isContinuationByte(text[start])) {
            ++start;
        }
    }
}

} // namespace orvel::SecretScreen
