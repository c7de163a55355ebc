#pragma once

#include <QObject>
#include <QPointer>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Secrets/SensitivePattern.h"
#include "OrvelServices/Bridge/BridgePeer.h"
#include "OrvelServices/Bridge/MCPApproval.h"
#include "OrvelServices/Bridge/MCPPrompt.h"

#include <nlohmann/json.hpp>
#endif

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class ClipLibrary;
class Preferences;

// The application's answer to AI tools ("mcp." requests that reach the bridge): the access
// switch, the user's approval, then a search of the history or one item's text. Nothing
// locked, recorded as a secret, or looking like one to the patterns in force now is served.
// Main thread only.
class MCPRequests final : public QObject {
    Q_OBJECT

public:
    using Reply = std::function<void(nlohmann::json)>;
    using PatternsFunction = std::function<std::vector<SensitivePattern>()>;

    static constexpr std::size_t clientNameLimit = 60;  // characters of a client's name in the prompt
    static constexpr std::size_t promptQueryLimit = 80; // characters of a query in the prompt
    static constexpr std::int64_t defaultLimit = 10;
    static constexpr std::int64_t largestLimit = 20;
    static constexpr std::size_t lineTitleLimit = 200;  // characters of a title in a search line
    static constexpr std::size_t textLimit = 20000;     // characters of an item's text

    static constexpr std::string_view accessOff =
        "Access to Tavra from AI tools is off. Turn it on in Tavra \u2192 Settings \u2192 AI.";
    static constexpr std::string_view declined = "The user declined this request.";
    static constexpr std::string_view notShared = "No such item, or it can\u2019t be shared.";
    static constexpr std::string_view unknownRequest = "Unknown request.";
    static constexpr std::string_view nothingMatches = "Nothing matches.";

    // `prompt` and `clock` must outlive this object. `activate` brings the application to
    // the front before asking; `patterns` gives the extra secret patterns in force.
    MCPRequests(Preferences& preferences, MCPPrompt& prompt, const Clock& clock = Clock::system(),
                QObject* parent = nullptr);

    void setLibrary(ClipLibrary* library) { library_ = library; }
    void setActivate(std::function<void()> activate) { activate_ = std::move(activate); }
    void setPatterns(PatternsFunction patterns) { patterns_ = std::move(patterns); }
    // The calendar and locale of search lines and query dates; the user's own by default.
    void setCalendar(Calendar calendar) { calendar_ = std::move(calendar); }
    void setLocale(std::string localeID) { localeID_ = std::move(localeID); }

    // Answers one request, at once or after the user has answered the prompt. `reply` is
    // called once, unless this object is gone by then.
    void handle(const nlohmann::json& request, const BridgePeer& peer, Reply reply);

    // One search result: "[id] kind · app · last use\ntitle".
    static std::string searchLine(const ClipHeader& header, const Calendar& calendar, std::string_view localeID);
    // The prompt's question for a request.
    static std::string promptMessage(const nlohmann::json& request);

private:
    nlohmann::json serve(const nlohmann::json& request) const;
    nlohmann::json search(const nlohmann::json& request) const;
    nlohmann::json get(const nlohmann::json& request) const;
    std::vector<SensitivePattern> patterns() const;
    // The text get serves for the clip, or nothing when the clip must not be shared: locked,
    // judged a secret at capture, or holding something that looks like one to `patterns` and
    // the built-in rules in its title, any item's text, its recognised text or its full-text row.
    std::optional<std::string> shareableText(const ClipHeader& header, std::span<const SensitivePattern> patterns) const;

    Preferences& preferences_;
    MCPPrompt& prompt_;
    const Clock& clock_;
    QPointer<ClipLibrary> library_;
    std::function<void()> activate_;
    PatternsFunction patterns_;
    Calendar calendar_ = Calendar::current();
    std::string localeID_;
    MCPApproval approval_;
};

} // namespace orvel
