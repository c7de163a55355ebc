#pragma once

#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Base/Date.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvel {

// Screenshots saved as files never pass the clipboard: this watches the screenshot
// folders with inotify on a thread of its own and turns each new screenshot or screen
// recording, once it has stopped growing, into a draft. The application makes a new
// watcher whenever the screenshot settings change.
class ScreenshotWatcher {
public:
    struct Options {
        std::vector<std::filesystem::path> extraFolders;
        // When present, each detected file is first moved into this folder.
        std::optional<std::filesystem::path> moveInto;
        std::int64_t maxImageBytes = 26214400; // 25 MiB: larger images carry no bytes
    };

    // How a new file is waited for: two size readings this far apart that agree on a
    // non-zero size, or at most maxRechecks readings after the first.
    struct Timing {
        std::chrono::milliseconds recheckInterval{750};
        int maxRechecks = 40;
    };

    static constexpr std::array<std::string_view, 7> imageExtensions = {"png",  "jpg", "jpeg", "heic",
                                                                        "tiff", "gif", "pdf"};
    static constexpr std::array<std::string_view, 2> videoExtensions = {"mov", "mp4"};
    // Files created this long before the watcher was made are old news.
    static constexpr double startSlackSeconds = 5;
    // Set on a file by a tool that marks its screen captures.
    static constexpr const char* screenCaptureAttribute = "user.com.apple.metadata:kMDItemIsScreenCapture";

    using Callback = std::function<void(ClipDraft)>;

    explicit ScreenshotWatcher(Options options, const Clock& clock = Clock::system());
    ScreenshotWatcher(Options options, const Clock& clock, Timing timing);
    ~ScreenshotWatcher();
    ScreenshotWatcher(const ScreenshotWatcher&) = delete;
    ScreenshotWatcher& operator=(const ScreenshotWatcher&) = delete;

    // Receives each draft on the watcher's thread, never on the main thread.
    void setOnCapture(Callback callback);

    const Options& options() const;

    // Where screenshot tools save: $XDG_PICTURES_DIR/Screenshots, then $XDG_PICTURES_DIR
    // (from user-dirs.dirs, as xdg-user-dir finds it).
    static std::vector<std::filesystem::path> systemLocations();
    // The system locations, then the extra folders, each folder once.
    std::vector<std::filesystem::path> folders() const;

    // Starts watching; does nothing while watching. False when inotify is unavailable.
    bool start();
    // Stops watching and waits for the thread; files still being waited for resume on
    // the next start().
    void stop();
    bool isRunning() const;

    // The screen-capture attribute, else the screenshot name test on the file name.
    static bool isScreenCapture(const std::filesystem::path& file);
    // The draft for a file: its file URL and name, and for images (not PDF) the pixel
    // size and, within maxImageBytes, the bytes.
    static std::optional<ClipDraft> draft(const std::filesystem::path& file, std::int64_t maxImageBytes,
                                          Date capturedAt);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvel
