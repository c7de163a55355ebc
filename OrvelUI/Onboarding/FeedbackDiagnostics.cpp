/*
 * Collects the facts that may go with a feedback message and turns them into text. gather() copies
 * settings, counts and system details into a FeedbackFacts, and FeedbackFacts::text() formats that
 * copy without touching the application again. The system details come from small files read up to
 * a limit and from uname(). A source that can't be read gives a fallback, an empty string or a
 * shorter line instead of an error, so a summary still comes out. Nothing is cached here: asking
 * again reads everything again.
 */
#include "OrvelUI/Onboarding/FeedbackDiagnostics.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/BuildSettings.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelAI/Vocabulary/AIProviderID.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/App/AppServices.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Shared/Brand.h"

#include <sys/utsname.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace orvel {
namespace {

constexpr std::string_view middleDot = " \u00B7 ";
constexpr std::string_view infinity = "\u221E";
// Enough for any product name; a file that never ends is not read to its end.
constexpr std::size_t modelReadLimit = 256;
// A longer file is cut here, and only the lines before the cut are looked at.
constexpr std::size_t osReleaseReadLimit = 64 * 1024;

std::string onOff(bool on) {
    return on ? "on" : "off";
}

std::optional<std::string> readText(const std::filesystem::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    // A file shorter than the limit sets the end and fail flags, which is the normal case; only
    // bad() means a real read error. gcount() then gives the length actually read.
    if (in.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// A value of an os-release line: quoted with " (backslash escapes) or ', or bare.
std::string unquote(std::string_view value) {
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        return std::string(value.substr(1, value.size() - 2));
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        value = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < value.size(); ++i) {
            // The backslash is dropped and the character after it taken as it is, so a\"b becomes
            // a"b. A backslash at the very end has nothing to escape and stays.
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

} // namespace

std::string FeedbackFacts::text() const {
    std::string retentionText = "History: " + std::string(rawValue(historyMode)) + ", retention ";
    // With a limit of 30 days and 500 clips the line ends in "retention 30d/500 clips"; without an
    // age limit it is "∞/500 clips".
    retentionText += retention.maxAgeDays ? std::to_string(*retention.maxAgeDays) + "d" : std::string(infinity);
    retentionText += "/" + std::to_string(retention.maxCount.value_or(0)) + " clips";
    const std::vector<std::string> lines{
        std::string(Brand::name) + " " + version + " (" + build + ")",
        model.empty() ? system : system + std::string(middleDot) + model,
        "Paste into apps: " + std::string(pasteEnabled ? "enabled" : "copy only"),
        retentionText,
        "Clips: " + std::to_string(clipCount) + " (" + kindCounts + ")" + std::string(middleDot) + "collections " +
            std::to_string(collectionCount),
        "Screenshots: " + onOff(screenshots) + ", OCR " + onOff(ocr) + ", link previews " + onOff(linkPreviews),
        "AI provider: " + aiProvider,
    };
    std::string joined;
    for (const std::string& line : lines) {
        joined += joined.empty() ? line : "\n" + line;
    }
    return joined;
}

namespace FeedbackDiagnostics {

FeedbackFacts gather(AppServices& app) {
    const Preferences& preferences = app.preferences();
    FeedbackFacts facts;
    facts.version = AppPaths::appVersion();
    const std::string& build = BuildSettings::current().buildNumber;
    facts.build = build.empty() ? "?" : build;
    facts.system = systemVersion();
    facts.model = hardwareModel();
    facts.pasteEnabled = app.pasteService().canPostKeys();
    facts.historyMode = preferences.historyMode();
    facts.retention = preferences.retention();
    // Without a library the defaults stay, and the line reads "Clips: 0 () · collections 0".
    if (const ClipLibrary* library = app.library()) {
        std::vector<ClipKind> kinds;
        kinds.reserve(library->headers().size());
        for (const ClipHeader& header : library->headers()) {
            // Only the kind is taken out of a header, so nothing else about a clip gets as far as
            // the counting.
            kinds.push_back(header.kind);
        }
        facts.clipCount = kinds.size();
        facts.kindCounts = kindCounts(kinds);
        facts.collectionCount = library->collections().size();
    }
    facts.screenshots = preferences.watchScreenshots();
    facts.ocr = preferences.ocr();
    facts.linkPreviews = preferences.linkPreviews();
    // Read from the stored settings through a static call; no controller object is needed.
    facts.aiProvider = std::string(rawValue(AIController::storedSettings(app.defaults()).provider));
    return facts;
}

std::string text(AppServices& app) {
    return gather(app).text();
}

std::string kindCounts(std::span<const ClipKind> kinds) {
    // The map sorts by raw value, so the same clips give the same text whatever their order in the
    // history.
    std::map<std::string, std::size_t> counts;
    for (const ClipKind kind : kinds) {
        ++counts[std::string(rawValue(kind))];
    }
    std::string joined;
    for (const auto& [kind, count] : counts) {
        joined += (joined.empty() ? "" : ", ") + kind + "=" + std::to_string(count);
    }
    return joined;
}

std::optional<std::string> distributionFrom(std::string_view osRelease) {
    std::map<std::string, std::string, std::less<>> values;
    std::istringstream in{std::string(osRelease)};
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string::npos) {
            continue;
        }
        // Trimmed before unquoting, since a space after the closing quote would otherwise leave
        // both quotes in the value. A key that occurs twice keeps its last value.
        values[line.substr(0, equals)] = unquote(Text::trimmed(std::string_view(line).substr(equals + 1)));
    }
    if (const auto pretty = values.find("PRETTY_NAME"); pretty != values.end() && !pretty->second.empty()) {
        return pretty->second;
    }
    const auto name = values.find("NAME");
    if (name == values.end() || name->second.empty()) {
        return std::nullopt;
    }
    const auto version = values.find("VERSION_ID");
    // NAME=Foo with VERSION_ID="12" gives "Foo 12"; without a version the name stands alone.
    return version == values.end() || version->second.empty() ? name->second : name->second + " " + version->second;
}

std::string distribution() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (const auto text = readText(file, osReleaseReadLimit)) {
            // The second file gets its turn not only when the first can't be read but also when it
            // holds no usable name.
            if (auto name = distributionFrom(*text)) {
                return *name;
            }
        }
    }
    return "Linux";
}

std::string systemVersion() {
    std::string text = distribution();
    utsname names{};
    // If uname() fails, the distribution stands without a kernel part.
    if (uname(&names) == 0) {
        text += ", kernel " + std::string(names.release);
    }
    return text;
}

std::string hardwareModel(const std::filesystem::path& file) {
    // An empty result makes FeedbackFacts::text() leave out the model together with the dot before
    // it.
    const auto text = readText(file, modelReadLimit);
    if (!text) {
        return {};
    }
    // Only the first line, without the zero bytes some firmware pads it with.
    std::string line = text->substr(0, text->find_first_of(std::string_view("\n\0", 2)));
    return std::string(Text::trimmed(line));
}

} // namespace FeedbackDiagnostics
} // namespace orvel
