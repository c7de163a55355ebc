// The Markdown document: local times in the user's calendar and time zone, always with English
// day and month names (en_US_POSIX), clips grouped under one heading per day of last use.
#include "OrvelTransfer/TextDocumentWriter.h"

#include "OrvelCore/Base/CalendarIcu.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <memory>

namespace orvel::TextExport {
namespace {

constexpr std::string_view documentTitle = "# Tavra export\n\n";
constexpr std::string_view partSeparator = " \u00B7 ";
constexpr std::string_view pinnedPart = "Pinned";
constexpr const char* posixLocale = "en_US_POSIX";

// Writes dates with one fixed ICU pattern. If ICU can't build the formatter, format_ stays null
// and every call gives an empty string, so the export goes on without that date.
class DateText {
public:
    DateText(const char16_t* pattern, const Calendar& calendar) {
        UErrorCode status = U_ZERO_ERROR;
        format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(posixLocale), status);
        if (U_FAILURE(status)) {
            // The object exists even when ICU reports a failure; operator() tests only for null,
            // so it is dropped here.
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
    // Reached only by a value that is none of the enumerators above. With no default in the
    // switch, compilers can warn when a new kind lacks a label.
    return "Text";
}

class MarkdownWriter final : public TextDocumentWriter {
public:
    MarkdownWriter(std::string& out, Date exportedAt, const Calendar& calendar)
        : TextDocumentWriter(out), dayText_(u"EEEE, d MMMM yyyy", calendar), timeText_(u"HH:mm", calendar),
          stampText_(u"yyyy-MM-dd HH:mm", calendar), working_(CalendarIcu::working(calendar)),
          exportedAt_(exportedAt) {}

    // Writes the title and the line under it, before the first clip. A count of 1 gives "1 clip",
    // 0 gives "0 clips".
    void begin(std::size_t count) override {
        out_.append(documentTitle);
        out_.append("Exported ").append(stampText_(exportedAt_)).append(partSeparator);
        out_.append(std::to_string(count)).append(count == 1 ? " clip\n" : " clips\n");
    }

    void clip(const Clip& clip) override {
        const ClipHeader& h = clip.header;
        const auto day = dayOf(h);
        // Clips must come in order of last use, since a day is compared only with the one before
        // it. Newest first, a clip at 00:10 on 5 May and then one at 23:50 on 4 May get two
        // headings; a third at 22:00 on 4 May goes under the second.
        if (!previousDay_ || *previousDay_ != day) {
            out_.append("\n## ").append(dayText_(h.lastUsedAt)).append("\n");
            previousDay_ = day;
        }
        // Before escaping, a pinned link used at 14:05 reads "### 14:05 · Link · application name
        // · Pinned"; the last two parts are left out when they don't apply.
        out_.append("\n### ").append(escapeInline(timeText_(h.lastUsedAt)));
        out_.append(partSeparator).append(escapeInline(kindLabel(h.kind)));
        if (h.source.appName)
            out_.append(partSeparator).append(escapeInline(*h.source.appName));
        if (h.isPinned)
            out_.append(partSeparator).append(escapeInline(pinnedPart));
        out_.append("\n\n").append(markdownBody(clip)).append("\n");
    }

    // Nothing is left open: each clip's text is complete once clip() returns.
    void end() override {}

    // Lets a writer start in the middle of the document: with the clip before as `previous`, its
    // first clip repeats no heading that an earlier writer has already written. Null means the
    // document's start, where the first clip gets a heading whatever its day. The position is not
    // needed, as nothing here is numbered.
    void resume(std::size_t, const ClipHeader* previous) override {
        previousDay_.reset();
        if (previous)
            previousDay_ = dayOf(*previous);
    }

private:
    // The start of the clip's day of last use in the calendar; none outside ICU's range.
    std::optional<UDate> dayOf(const ClipHeader& h) const {
        const auto millis = CalendarIcu::millis(h.lastUsedAt);
        return millis ? CalendarIcu::startOfDay(*working_, *millis) : std::nullopt;
    }

    DateText dayText_;
    DateText timeText_;
    DateText stampText_;
    // One working calendar for every day start: each Calendar call would clone its own.
    std::unique_ptr<icu::Calendar> working_;
    Date exportedAt_;
    // The outer optional is empty until a clip has been seen; the inner one is empty when that
    // clip's day can't be computed. Neighbouring clips without a day therefore share one heading.
    std::optional<std::optional<UDate>> previousDay_;
};

} // namespace

std::unique_ptr<TextDocumentWriter> makeMarkdownWriter(std::string& out, Date exportedAt, const Calendar& calendar) {
    return std::make_unique<MarkdownWriter>(out, exportedAt, calendar);
}

} // namespace orvel::TextExport
