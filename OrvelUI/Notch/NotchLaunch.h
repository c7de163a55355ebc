#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>

namespace orvel {

class NotchPulseView;
class NotchShelfController;
class UserDefaults;

// The notch's part of the launch, once capture runs: the panels (not for snapshots and the open
// benchmark), then the developer flags --pulse-frames <folder>, --notch-calibrate and
// --pulse-demo. `quit` ends the application.
namespace NotchLaunch {

inline constexpr int frameCount = 40;
inline constexpr int frameSpacingMs = 60;
inline constexpr int framesStartDelayMs = 800;
inline constexpr int framesQuitMs = 2800;
inline constexpr double frameScale = 2;
inline constexpr int demoPulsesMs[] = {1000, 3500, 6000};
inline constexpr int demoQuitMs = 9000;

struct Context {
    NotchShelfController& notch;
    UserDefaults& defaults;
    std::ostream& out;
    std::function<void()> quit;
};

void run(std::span<const std::string> arguments, Context context);

// Plays one pulse and writes 40 frames of the first pulse panel, 60 ms apart on the pulse's own
// timeline, then quits; "no notch" and quit at once when there is no pulse panel.
void writePulseFrames(const std::filesystem::path& folder, Context context);
// Frame `index` of the view's pulse: as it draws 60 ms × index after the pulse's start, at twice
// its size on the capture backdrop, as f<index, two digits>.png. False when it could not be written.
bool writePulseFrame(NotchPulseView& view, int index, const std::filesystem::path& folder);

} // namespace NotchLaunch
} // namespace orvel
