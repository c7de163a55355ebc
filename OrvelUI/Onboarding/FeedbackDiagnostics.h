#pragma once

#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Search/RetentionPolicy.h"
#include "OrvelCore/Settings/HistoryMode.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvel {

class AppServices;

// The short summary that may go with a feedback message: versions, the system, settings and
// counts. Nothing of any clip (text, title, source, file name) is ever part of it.
struct FeedbackFacts {
    std::string version;     // the program's version, "dev" without one
    std::string build;       // the build id (the commit), "?" without one
    std::string system;      // distribution and kernel
    std::string model;       // the computer's product name; empty when unknown
    bool pasteEnabled = false;
    HistoryMode historyMode = HistoryMode::persistent;
    RetentionPolicy retention;
    std::size_t clipCount = 0;
    std::string kindCounts;  // "code=2, image=1, text=5"
    std::size_t collectionCount = 0;
    bool screenshots = false;
    bool ocr = false;
    bool linkPreviews = false;
    std::string aiProvider;  // the chosen provider's raw value

    // The seven lines, joined by line feeds, without a last one.
    std::string text() const;
};

namespace FeedbackDiagnostics {

// The facts as the application has them now.
FeedbackFacts gather(AppServices& app);
// gather(app).text().
std::string text(AppServices& app);

// "kind=count" for each kind that occurs, in plain string order of the items, joined by ", ".
std::string kindCounts(std::span<const ClipKind> kinds);

// The distribution as /etc/os-release (else /usr/lib/os-release) names it: PRETTY_NAME, else
// NAME and VERSION_ID; "Linux" when neither file says.
std::string distribution();
// The same from an os-release text.
std::optional<std::string> distributionFrom(std::string_view osRelease);
// The distribution and the running kernel's release: "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64".
std::string systemVersion();

// The DMI product name (/sys/class/dmi/id/product_name) trimmed, or empty when it cannot be read.
std::string hardwareModel(const std::filesystem::path& file = "/sys/class/dmi/id/product_name");

} // namespace FeedbackDiagnostics
} // namespace orvel
