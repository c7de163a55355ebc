/*
 * Gives tests a fully wired panel controller that needs no desktop. SetUp builds from the bottom
 * up: settings, then the paste and lock services, then the model over the library, with the
 * controller on top. No clipboard monitor is connected here, so what the panel writes to the
 * clipboard does not come back as a new clip.
 */
#pragma once

// A panel controller over a real library in a temporary folder, with the desktop faked at its
// edges: an in-memory clipboard, a key poster that records, a frontmost application the test
// sets, settings in the temporary folder.
#include "OrvelServices/LibraryTestSupport.h"

#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Auth/FakeOwnerCheck.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include "support/FakeActiveWindow.h"
#include "support/RecordingKeyPoster.h"

#include <memory>

namespace orvel::test {

class PanelTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        pasteService = std::make_unique<PasteService>(pasteboard, keyPoster, desktop, PasteScheduler::qtTimers());
        lockService = std::make_unique<LockService>(keychain, std::make_shared<FakeOwnerCheck>(),
                                                    [] { return LockService::LockedClips::none; });
        model = std::make_unique<PanelViewModel>(*library);
        makeController();
    }
    void TearDown() override {
        // The controller was built on the model and the services, so it goes while all of them and
        // the library still exist.
        controller.reset();
        LibraryTest::TearDown();
    }
    // Can be called again to start over with a fresh controller. The new one is built before the
    // assignment destroys the old, so for a moment both exist on the same model.
    void makeController() {
        controller = std::make_unique<PanelController>(*model, *preferences, *pasteService, *lockService, desktop);
    }

    MemoryPasteboard pasteboard;
    RecordingKeyPoster keyPoster;
    FakeActiveWindow desktop;
    MemoryKeychain keychain;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<PasteService> pasteService;
    std::unique_ptr<LockService> lockService;
    std::unique_ptr<PanelViewModel> model;
    std::unique_ptr<PanelController> controller;
};

} // namespace orvel::test
