// The Markdown document: local times in the user's calendar and time zone, always with English
// day and month names (en_US_POSIX), clips grouped under one heading per day of last use.
#include "OrvelTransfer/TextExport.h"

#include "OrvelCore/Base/CalendarIcu.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <memory>
#include <numeric>

namespace orvel::TextExport {
namespace {

constexpr std::string_view documentTitle = "# Tavra export\n\n";
constexpr std::string_view partSeparator = " \u00B7 ";
constexpr std::string_view pinnedPart = "Pinned";
constexpr const char* posixLocale = "en_US_POSIX";

class DateText {
public:
    DateText(const char16_t* pattern, const Calendar& calendar) {
        UErrorCode status = U_ZERO_ERROR;
        format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(posixLocale), status);
        if (U_FAILURE(status)) {
            format_.reset();
            return;
        }
        // The calendar carries its time zone; the formatter then writes local times in it.
        format_->adoptCalendar(CalendarIcu::working(calendar).release());
    }

    std::string operator()(Date date) const {
        const auto millis = CalendarIcu::millis(date);
        if (!format_ || !millis)
            return {};
        icu::UnicodeString text;
        format_->format(*millis, text);
        std::string out;
        text.toUTF8String(out);
        return out;
    }

private:
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

std::string_view kindLabel(ClipKind kind) {
    switch (kind) {
    case ClipKind::text: return "Text";
    case ClipKind::link: return "Link";
    case ClipKind::email: return "Email";
    case ClipKind::color: return "Color";
    case ClipKind::code: return "Code";
    case ClipKind::image: return "Image";
    case ClipKind::screenshot: return "Screenshot";
    case ClipKind::video: return "Video";
    case ClipKind::file: return "Files";
    }
    return "Text";
}

} // namespace

std::string markdown(std::span<const Clip> clips, Date exportedAt, const Calendar& calendar) {
    const DateText dayText(u"EEEE, d MMMM yyyy", calendar);
    const DateText timeText(u"HH:mm", calendar);
    const DateText stampText(u"yyyy-MM-dd HH:mm", calendar);

    std::string out(documentTitle);
    out.append("Exported ").append(stampText(exportedAt)).append(partSeparator);
    out.append(std::to_string(clips.size())).append(clips.size() == 1 ? " clip\n" : " clips\n");

    std::vector<std::size_t> order(clips.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return clips[a].header.lastUsedAt > clips[b].header.lastUsedAt;
    });

    // One working calendar for every day start: each Calendar call would clone its own.
    const auto working = CalendarIcu::working(calendar);
    std::optional<std::optional<UDate>> previousDay;
    for (const std::size_t index : order) {
        const Clip& clip = clips[index];
        const ClipHeader& h = clip.header;
        const auto millis = CalendarIcu::millis(h.lastUsedAt);
        const auto day = millis ? CalendarIcu::startOfDay(*working, *millis) : std::nullopt;
        if (!previousDay || *previousDay != day) {
            out.append("\n## ").append(dayText(h.lastUsedAt)).append("\n");
            previousDay = day;
        }
        std::vector<std::string> parts{escapeInline(timeText(h.lastUsedAt)), escapeInline(kindLabel(h.kind))};
        if (h.source.appName)
            parts.push_back(escapeInline(*h.source.appName));
        if (h.isPinned)
            parts.push_back(escapeInline(pinnedPart));
        out.append("\n### ");
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                out.append(partSeparator);
            out.append(parts[i]);
        }
        out.append("\n\n").append(markdownBody(clip)).append("\n");
    }
    return out;
}

} // namespace orvel::TextExport
