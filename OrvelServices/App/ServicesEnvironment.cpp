/*
 * Defines the special members of ServicesEnvironment where the classes its header only
 * forward-declares are complete. A unique_ptr can delete its object only when the type is
 * complete, so a new member of such a type needs its header included here.
 */
#include "OrvelServices/App/ServicesEnvironment.h"

#include "OrvelCapture/SessionEvents.h"
#include "OrvelCore/Keyring/Keychain.h"
#include "OrvelPlatform/Auth/OwnerCheck.h"
#include "OrvelPlatform/Clipboard/Pasteboard.h"
#include "OrvelPlatform/Input/GlobalHotKeys.h"
#include "OrvelPlatform/Input/KeyPoster.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelPlatform/Windows/ActiveWindow.h"
#include "OrvelServices/Bridge/BrowserBridge.h"
#include "OrvelServices/Bridge/MCPPrompt.h"
#include "OrvelServices/Secrets/RemoteConfig.h"

namespace orvel {

ServicesEnvironment::ServicesEnvironment() = default;
ServicesEnvironment::~ServicesEnvironment() = default;
ServicesEnvironment::ServicesEnvironment(ServicesEnvironment&&) noexcept = default;
ServicesEnvironment& ServicesEnvironment::operator=(ServicesEnvironment&&) noexcept = default;

} // namespace orvel
