#pragma once

#include "OrvelCore/Secrets/SensitivePattern.h"

#include <span>
#include <string_view>

// What Tavra hands to an AI tool is checked for secrets when it leaves, with the patterns in
// force then: a verdict recorded at capture covers only clips that were a secret as a whole,
// and says nothing of imports, titles, recognised text or patterns added since.
namespace orvel::SecretScreen {

// True when the whole text is a secret or any part of it holds one, over all of the text:
// past the detector's own scan limit the text is checked in overlapping windows.
bool looksSecret(std::string_view text, std::span<const SensitivePattern> extraPatterns);

} // namespace orvel::SecretScreen
