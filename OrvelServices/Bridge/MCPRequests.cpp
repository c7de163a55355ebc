/*
 * Answers AI-tool requests for the clipboard history once access is on and the user has agreed.
 * handle() looks at the preference, then at a running hour, and otherwise puts the question, so a
 * reply may come long after it has returned. Allowed requests go through serve(), which picks
 * search() or get() by type. Both hand out a clip only when shareableText() yields something for
 * it, which keeps the screening in one place. A reply is an object with either "text" or "error".
 */
#include "OrvelServices/Bridge/MCPRequests.h"

#include "OrvelCore/Base/JSONInteger.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Search/QueryParser.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelServices/Bridge/SecretScreen.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelServices/Words/Tr.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace orvel {
namespace {

using services::Tr;

nlohmann::json error(std::string_view text) {
    return {{"error", text}};
}

// A missing member and one that is not a string both read as empty, so a request without a type
// ends in serve()'s unknown-request error.
std::string stringMember(const nlohmann::json& request, const char* key) {
    const auto found = request.find(key);
    return found != request.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::int64_t> integerMember(const nlohmann::json& request, const char* key) {
    const auto found = request.find(key);
    return found != request.end() ? jsonInteger(*found) : std::nullopt;
}

// The abbreviated date and shortened time of the locale, in the calendar's time zone.
std::string lastUse(Date date, const Calendar& calendar, std::string_view localeID) {
    const icu::Locale locale =
        localeID.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeID).c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    if (!format) {
        return {};
    }
    // The format takes ownership of the zone, so the raw pointer must not be deleted here.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneID())));
    icu::UnicodeString text;
    // ICU counts in milliseconds: 1.5 seconds after the epoch is passed as 1500.0.
    format->format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

MCPRequests::MCPRequests(Preferences& preferences, MCPPrompt& prompt, const Clock& clock, QObject* parent)
    : QObject(parent), preferences_(preferences), prompt_(prompt), clock_(clock) {}

// Client name and query come from the request, so both are cut to a limit before they reach the
// question. Any type but mcp.search is worded as reading one item.
std::string MCPRequests::promptMessage(const nlohmann::json& request) {
    const auto client = request.find("client");
    const bool named = client != request.end() && client->is_string();
    const QString name =
        named ? toQString(Text::prefixCharacters(client->get_ref<const std::string&>(), clientNameLimit))
              : QString();
    if (stringMember(request, "type") == "mcp.search") {
        const QString query =
            toQString(Text::prefixCharacters(stringMember(request, "query"), promptQueryLimit));
        // Both values go into one arg() call because chained calls would scan the inserted name
        // again: a client calling itself "%2" would then have the query put in its place.
        return (named
                    ? Tr::tr("%1 wants to search your clipboard history for \u201C%2\u201D").arg(name, query)
                    : Tr::tr("An AI tool wants to search your clipboard history for \u201C%1\u201D")
                          .arg(query))
            .toStdString();
    }
    return (named ? Tr::tr("%1 wants to read one item").arg(name)
                  : Tr::tr("An AI tool wants to read one item"))
        .toStdString();
}

void MCPRequests::handle(const nlohmann::json& request, const BridgePeer& peer, Reply reply) {
    // Tested ahead of the approval, so an hour still running gives no access after the preference
    // is switched off.
    if (!preferences_.mcpEnabled()) {
        reply(error(accessOff));
        return;
    }
    // An hour belongs to the process that was allowed, whatever name a request gives.
    if (approval_.covers(peer, clock_.now())) {
        reply(serve(request));
        return;
    }
    if (activate_) {
        activate_();
    }
    // The answer may come after the caller's references are gone, so request and peer are captured
    // as copies.
    prompt_.ask(promptMessage(request), [self = QPointer<MCPRequests>(this), request, peer,
                                         reply = std::move(reply)](MCPPrompt::Answer answer) {
        // If this object died while the question was open, the reply is dropped uncalled; a
        // handler made by BrowserBridge then closes its connection without an answer.
        if (!self) {
            return;
        }
        switch (answer) {
        // The hour runs from the answer, not from the question: asked at 10:00 and allowed at
        // 10:05, it ends at 11:05. The fall through then serves the request that prompted it.
        case MCPPrompt::Answer::allowForHour: self->approval_.allowForHour(peer, self->clock_.now()); [[fallthrough]];
        case MCPPrompt::Answer::allowOnce: reply(self->serve(request)); return;
        case MCPPrompt::Answer::deny: reply(error(declined)); return;
        }
    });
}

nlohmann::json MCPRequests::serve(const nlohmann::json& request) const {
    const std::string type = stringMember(request, "type");
    if (type == "mcp.search") {
        return search(request);
    }
    if (type == "mcp.get") {
        return get(request);
    }
    return error(unknownRequest);
}

std::vector<SensitivePattern> MCPRequests::patterns() const {
    return patterns_ ? patterns_() : std::vector<SensitivePattern>{};
}

// Returns the text that may be shared, or nothing when the clip is withheld. library_ must be set:
// search() tests it first, and get() has a header only if it came from the library.
std::optional<std::string> MCPRequests::shareableText(const ClipHeader& header,
                                                      std::span<const SensitivePattern> patterns) const {
    // These checks need only the header, so a clip they rule out never has its texts loaded.
    if (header.isLocked || header.metadata.sensitiveKind.has_value() ||
        SecretScreen::looksSecret(header.title, patterns)) {
        return std::nullopt;
    }
    // Whatever a search can match is screened, not only what get hands out: a listing for a
    // query is itself an answer about the clip's text.
    std::optional<ClipStore::ClipTexts> texts = library_->texts(header.id);
    // Without its texts a clip cannot be screened, so it is withheld.
    if (!texts) {
        return std::nullopt;
    }
    const auto holdsSecret = [&](std::string_view text) { return SecretScreen::looksSecret(text, patterns); };
    if ((texts->recognized && holdsSecret(*texts->recognized)) || (texts->indexed && holdsSecret(*texts->indexed)) ||
        std::ranges::any_of(texts->plain, holdsSecret)) {
        return std::nullopt;
    }
    // The JSON encoder throws on text that is not UTF-8, so such an entry is passed over: with a
    // broken first entry and "abc" second, "abc" is returned.
    for (std::string& text : texts->plain) {
        if (Text::isValidUtf8(text)) {
            return std::move(text);
        }
    }
    // With no usable plain text, the recognized text stands in, then the title; both were screened
    // above.
    return texts->recognized ? std::move(texts->recognized) : header.title;
}

nlohmann::json MCPRequests::search(const nlohmann::json& request) const {
    // A limit of 0 or -5 becomes 1, and a missing one takes the default before the clamp.
    const std::int64_t limit = std::clamp<std::int64_t>(integerMember(request, "limit").value_or(defaultLimit), 1,
                                                        largestLimit);
    std::string text;
    if (library_) {
        const SearchQuery query = QueryParser::parse(stringMember(request, "query"), clock_.now(), calendar_);
        // Fetched once, so that every hit of this search is screened by the same patterns.
        const std::vector<SensitivePattern> extra = patterns();
        std::int64_t kept = 0;
        // Hits are screened in rank order, and only until the answer is full.
        for (const ClipHeader& header : library_->search(query)) {
            if (kept == limit) {
                break;
            }
            // Only the verdict counts here, as the listing shows the title and not the returned
            // text. Withheld clips do not use up the limit: with limit 2 and the first hit
            // withheld, the second and third are listed.
            if (!shareableText(header, extra)) {
                continue;
            }
            text += kept++ > 0 ? "\n\n" : "";
            text += searchLine(header, calendar_, localeID_);
        }
    }
    // No library, no hits and only withheld hits all give the same text, so the reply does not
    // reveal that something was held back.
    return {{"text", text.empty() ? std::string(nothingMatches) : text}};
}

nlohmann::json MCPRequests::get(const nlohmann::json& request) const {
    const std::int64_t id = integerMember(request, "id").value_or(-1);
    const std::optional<ClipHeader> header = library_ ? library_->header(id) : std::nullopt;
    const std::optional<std::string> text = header ? shareableText(*header, patterns()) : std::nullopt;
    // An unknown id and a withheld clip get the same error, so a client cannot learn from it that
    // a secret item exists.
    if (!text) {
        return error(notShared);
    }
    return {{"text", std::string(Text::prefixCharacters(*text, textLimit))}};
}

// The bracketed id lets a client name the clip in a later mcp.get. The title, cut to its limit,
// follows on a line of its own.
std::string MCPRequests::searchLine(const ClipHeader& header, const Calendar& calendar, std::string_view localeID) {
    std::string line = "[" + NumberFormat::integer(header.id) + "] ";
    line += rawValue(header.kind);
    line += " \u00B7 ";
    line += header.source.appName.value_or("unknown app");
    line += " \u00B7 ";
    line += lastUse(header.lastUsedAt, calendar, localeID);
    line += "\n";
    line += Text::prefixCharacters(header.title, lineTitleLimit);
    return line;
}

} // namespace orvel
