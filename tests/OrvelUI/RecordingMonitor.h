#pragma once
// The real X11 clipboard watched by a capture monitor that keeps what it takes and skips, for
// x11 tests of the buttons that copy.

#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"

#include <string>
#include <utility>
#include <vector>

namespace orvel::test {

struct RecordingMonitor {
    // Copies are reported as coming from an application named `application`.
    explicit RecordingMonitor(std::string application)
        : monitor(
              pasteboard, PrivacyGate({}, false), PasteboardReader{},
              [application = std::move(application)] {
                  return RunningApplication{.window = 1,
                                            .processIdentifier = {},
                                            .bundleIdentifier = application,
                                            .localizedName = application,
                                            .iconName = {}};
              },
              [] { return PasteboardAccess::unrestricted; }) {
        monitor.onCapture = [this](ClipDraft draft) { drafts.push_back(std::move(draft)); };
        monitor.onSkip = [this](PrivacyGate::Reason reason) { skipped.push_back(reason); };
        monitor.start();
    }
    RecordingMonitor(const RecordingMonitor&) = delete;
    RecordingMonitor& operator=(const RecordingMonitor&) = delete;

    X11Pasteboard pasteboard;
    PasteboardMonitor monitor;
    std::vector<ClipDraft> drafts;
    std::vector<PrivacyGate::Reason> skipped;
};

} // namespace orvel::test
