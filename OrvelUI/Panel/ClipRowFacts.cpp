/*
 * Turns a clip's header into the strings, flags and height of one result row, and holds the text
 * helpers this needs. ClipRowFacts::make() drives it: it trims the title, decides whether the row
 * is the tall one, joins source, age and facts into the subtitle, then builds the badge and the
 * spoken text from those results. The spoken text therefore has to come last. The helpers keep no
 * state of their own, but an empty locale id makes the output depend on ICU's default locale.
 * Missing metadata yields an empty piece, which the joining code drops.
 */
#include "OrvelUI/Panel/ClipRowFacts.h"

#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Panel/AgeText.h"
#include "OrvelUI/Shared/Tr.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace orvel {
namespace {

using ui::Tr;

// Qt's plural argument is an int, so a larger count is clamped instead of wrapping: 5,000,000,000
// becomes 2,147,483,647 and keeps a plural form. Where the text uses %n the clamped number is also
// what gets printed; the badges in make() print the full number through %1 instead.
int countOf(std::int64_t n) {
    return static_cast<int>(std::clamp<std::int64_t>(n, INT_MIN, INT_MAX));
}

// The kind as the scope bar names it, for the row's spoken text.
QString kindTitle(ClipKind kind) {
    switch (kind) {
    case ClipKind::text: return Tr::tr("Text");
    case ClipKind::link: return Tr::tr("Links");
    case ClipKind::email: return Tr::tr("Emails");
    case ClipKind::color: return Tr::tr("Colors");
    case ClipKind::code: return Tr::tr("Code");
    case ClipKind::image: return Tr::tr("Images");
    case ClipKind::screenshot: return Tr::tr("Screenshots");
    case ClipKind::video: return Tr::tr("Videos");
    case ClipKind::file: return Tr::tr("Files");
    }
    return {};
}

constexpr std::string_view separator = " · ";

// Skipping an empty part keeps stray separators out: "a", "" and "b" give "a · b". Callers can
// thus pass optional pieces without testing them first.
void append(std::string& list, std::string_view part) {
    if (part.empty()) {
        return;
    }
    if (!list.empty()) {
        list += separator;
    }
    list += part;
}

// make() relies on the lineCount test here when it dereferences lineCount for the badge, so that
// test has to stay part of this condition.
bool hasLines(const ClipHeader& clip) {
    return clip.metadata.lineCount && *clip.metadata.lineCount >= 2 && clip.excerpt.has_value();
}

bool isLongText(const ClipHeader& clip) {
    return (clip.kind == ClipKind::text || clip.kind == ClipKind::code) && !clip.isLocked &&
           clip.metadata.characterCount && *clip.metadata.characterCount > 90;
}

std::optional<std::string> hostOf(const ClipHeader& clip) {
    if (!clip.source.url) {
        return std::nullopt;
    }
    return clip.source.url->host();
}

// Decimal units as a file manager shows them.
QString byteCount(std::int64_t bytes) {
    // Negative values also take this branch, since byteCountText() passes its argument on
    // unchecked.
    if (bytes < 1000) {
        return Tr::tr("%n byte(s)", nullptr, countOf(bytes));
    }
    // The macro marks the literals for Qt's translation extraction, which cannot see through the
    // variable handed to tr() below.
    static constexpr std::array<const char*, 6> units{
        QT_TRANSLATE_NOOP("OrvelUI", "%1 kB"), QT_TRANSLATE_NOOP("OrvelUI", "%1 MB"),
        QT_TRANSLATE_NOOP("OrvelUI", "%1 GB"), QT_TRANSLATE_NOOP("OrvelUI", "%1 TB"),
        QT_TRANSLATE_NOOP("OrvelUI", "%1 PB"), QT_TRANSLATE_NOOP("OrvelUI", "%1 EB")};
    // 12,500,000 bytes start as 12500 kB and one step makes them "12.5 MB"; 999,950 bytes start at
    // exactly 999.95 and become "1.0 MB". The largest 64-bit count ends near 9.2 EB, so the table
    // covers the whole range.
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Rounded to one digit, 999.95 kB would read "1000.0 kB": step up before that.
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    return Tr::tr(units[unit]).arg(QString::fromStdString(NumberFormat::fixed(value, 1)));
}

QString lockedTitleText(ClipKind kind) {
    switch (kind) {
    case ClipKind::text:
    case ClipKind::code: return Tr::tr("Locked item");
    case ClipKind::link: return Tr::tr("Locked link");
    case ClipKind::email: return Tr::tr("Locked email");
    case ClipKind::color: return Tr::tr("Locked color");
    case ClipKind::image: return Tr::tr("Locked image");
    case ClipKind::screenshot: return Tr::tr("Locked screenshot");
    case ClipKind::video: return Tr::tr("Locked video");
    case ClipKind::file: return Tr::tr("Locked file");
    }
    return {};
}

QString kindFacts(const ClipHeader& clip, bool showsExcerpt, const ClipRowFacts::Context& context) {
    const ClipMetadata& meta = clip.metadata;
    // An absent, zero or negative size gives an empty string, which callers take as "no size
    // known" and either replace or drop.
    const auto size = [](std::optional<std::int64_t> bytes) {
        return bytes && *bytes > 0 ? byteCount(*bytes) : QString();
    };
    switch (clip.kind) {
    case ClipKind::text:
        if (showsExcerpt) {
            return {};
        }
        // The word count wins over the formatting note: rich text of 13 words shows its count,
        // while rich text of 12 words shows "Formatted".
        if (meta.wordCount && *meta.wordCount >= 13) {
            return Tr::tr("%n word(s)", nullptr, countOf(*meta.wordCount));
        }
        return meta.isRichText.value_or(false) ? Tr::tr("Formatted") : QString();
    case ClipKind::link:
        // A link's host appears here as the fallback for a missing page title, because make()
        // leaves the host out of a link's source part.
        if (meta.linkTitle && !meta.linkTitle->empty()) {
            return QString::fromStdString(*meta.linkTitle);
        }
        if (auto host = hostOf(clip)) {
            return Tr::tr("from %1").arg(QString::fromStdString(*host));
        }
        return {};
    case ClipKind::email: return {};
    case ClipKind::color: return meta.colorHex ? QString::fromStdString(*meta.colorHex) : QString();
    case ClipKind::code:
        if (!meta.codeLanguage) {
            return {};
        }
        // Calling an empty std::function would throw, so the stored id stands in when no lookup
        // was supplied.
        return QString::fromStdString(context.languageName ? context.languageName(*meta.codeLanguage)
                                                           : *meta.codeLanguage);
    case ClipKind::image:
    case ClipKind::screenshot: {
        QString fileSize = size(meta.fileSize);
        return fileSize.isEmpty() ? size(clip.byteSize) : fileSize;
    }
    case ClipKind::video: {
        std::string out;
        if (meta.durationSeconds) {
            append(out, durationText(*meta.durationSeconds));
        }
        append(out, size(meta.fileSize).toStdString());
        return QString::fromStdString(out);
    }
    case ClipKind::file:
        // A single file name is not worth a count, so such a clip goes on to its page count and
        // then to its size.
        if (meta.fileNames && meta.fileNames->size() >= 2) {
            return Tr::tr("%n file(s)", nullptr, countOf(static_cast<std::int64_t>(meta.fileNames->size())));
        }
        if (meta.pageCount) {
            return Tr::tr("%n page(s)", nullptr, countOf(*meta.pageCount));
        }
        return size(meta.fileSize);
    }
    return {};
}

} // namespace

// Leading and trailing blanks and line breaks go, the Unicode ones (no-break space, line and
// paragraph separators, ideographic space) included.
std::string trimmedText(std::string_view text) {
    static constexpr std::string_view ascii = " \t\n\r\v\f";
    static constexpr std::array<std::string_view, 5> wide{"\u00a0", "\u2028", "\u2029", "\u3000", "\u0085"};
    // Blanks of both sorts can alternate, so passes repeat until one removes nothing. For a space,
    // a no-break space, a space and "x", the first pass takes the first two, the second takes the
    // remaining space, and the third ends the loop.
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        if (ascii.find(text.front()) != std::string_view::npos) {
            text.remove_prefix(1);
            // The back is tested in an else branch because removing the front may have emptied the
            // view, and back() on an empty view is undefined.
            changed = true;
        } else if (ascii.find(text.back()) != std::string_view::npos) {
            text.remove_suffix(1);
            changed = true;
        }
        // These blanks take several bytes in UTF-8, so they are matched and removed as whole
        // sequences; cutting single bytes could split a character.
        for (const std::string_view blank : wide) {
            if (text.starts_with(blank)) {
                text.remove_prefix(blank.size());
                changed = true;
            }
            if (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                changed = true;
            }
        }
    }
    return std::string(text);
}

std::string groupedInteger(std::int64_t value, std::string_view localeID) {
    UErrorCode status = U_ZERO_ERROR;
    // The id is copied into a std::string because ICU expects a terminated C string, which a
    // string_view does not promise.
    const icu::Locale locale = localeID.empty() ? icu::Locale::getDefault()
                                                : icu::Locale(std::string(localeID).c_str());
    const std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    // If ICU cannot supply a formatter, the number is still shown, through the project's own
    // NumberFormat rather than the icu:: class of the same name.
    if (U_FAILURE(status) || !format) {
        return NumberFormat::integer(value);
    }
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}


std::string quickPickKeys(int number) {
    const std::string digit = NumberFormat::integer(number);
    const auto code = KeyCodes::keyCodeForCharacter(digit);
    // Without a key code for the text, the number stands alone, without the modifier.
    return code ? KeyCodes::displayText(*code, KeyCodes::ctrlMask) : digit;
}

bool isTextual(const ClipHeader& clip) {
    if (clip.isLocked) {
        return false;
    }
    switch (clip.kind) {
    case ClipKind::code:
    case ClipKind::link:
    case ClipKind::email:
    case ClipKind::text: return true;
    default: return false;
    }
}

std::string lockedTitle(ClipKind kind) {
    return lockedTitleText(kind).toStdString();
}

std::string byteCountText(std::int64_t bytes) {
    return byteCount(bytes).toStdString();
}

std::string durationText(double seconds) {
    // llround() has no defined result for NaN or infinity, so those count as zero, as negative
    // durations do, and read "0:00".
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    // Rounding comes before the split into minutes and seconds, so 59.6 becomes 60 and reads
    // "1:00", not "0:60". 3725 seconds give 62 minutes and a rest of 5, hence "62:05".
    const auto whole = static_cast<std::int64_t>(std::llround(seconds));
    const std::int64_t rest = whole % 60;
    return NumberFormat::integer(whole / 60) + ":" + (rest < 10 ? "0" : "") + NumberFormat::integer(rest);
}

// The condition must match the one make() uses for showsExcerpt; otherwise a row's height and its
// content would disagree.
double ClipRowFacts::heightOf(const ClipHeader& clip, bool showExcerpt) {
    return showExcerpt && (hasLines(clip) || isLongText(clip)) ? excerptHeight : plainHeight;
}

ClipRowFacts ClipRowFacts::make(const ClipHeader& clip, bool showExcerpt, const Context& context,
                                std::optional<int> quickPick) {
    ClipRowFacts row;
    row.displayTitle = trimmedText(clip.title);
    if (row.displayTitle.empty()) {
        row.displayTitle = Tr::tr("Whitespace").toStdString();
    }
    const bool lines = hasLines(clip);
    const bool longText = isLongText(clip);
    row.showsExcerpt = showExcerpt && (lines || longText);
    row.showsExcerptLine = row.showsExcerpt && lines;
    // Several lines take precedence over length: a 120-character clip of three lines gets an
    // excerpt line, while the same length on one line gets a wrapping title. The flag ignores
    // showExcerpt, so it can be true in a row of plainHeight.
    row.titleWraps = lines ? false : longText;
    row.height = heightOf(clip, showExcerpt);
    if (clip.isLocked) {
        row.lockedTitle = lockedTitleText(clip.kind).toStdString();
    }

    std::string source;
    // A web host outranks the app name as the source. Links skip it and use the app name, as
    // kindFacts() may already show their host.
    if (auto host = hostOf(clip); host && !host->empty() && clip.kind != ClipKind::link) {
        source = *host;
    } else if (clip.source.appName) {
        source = *clip.source.appName;
    }
    row.facts = kindFacts(clip, row.showsExcerpt, context).toStdString();
    append(row.subtitle, source);
    // The default locale is resolved once here so that the age and the badge's digits follow the
    // same one.
    const std::string locale =
        context.localeID.empty() ? std::string(icu::Locale::getDefault().getName()) : context.localeID;
    append(row.subtitle, ageText(clip.lastUsedAt, context.now, context.calendar, locale));
    append(row.subtitle, row.facts);

    if (row.showsExcerpt) {
        if (lines) {
            // One line is left out of the count, so 1,205 lines give "+1,204 lines" in English.
            // The clamped count selects the plural form and the grouped text fills %1. In the
            // other branch, text of 91 to 160 characters gets the tall row but no badge.
            const std::int64_t more = *clip.metadata.lineCount - 1;
            row.moreBadge = Tr::tr("+%1 line(s)", nullptr, countOf(more))
                                .arg(QString::fromStdString(groupedInteger(more, locale)))
                                .toStdString();
        } else if (const std::int64_t count = clip.metadata.characterCount.value_or(0); count >= 161) {
            row.moreBadge = Tr::tr("%1 character(s)", nullptr, countOf(count))
                                .arg(QString::fromStdString(groupedInteger(count, locale)))
                                .toStdString();
        }
    }

    std::vector<std::string> parts;
    //: A row's spoken text begins with its kind and title: "Links: example.com".
    parts.push_back(Tr::tr("%1: %2")
                        .arg(kindTitle(clip.kind),
                             clip.isLocked ? Tr::tr("locked") : QString::fromStdString(row.displayTitle))
                        .toStdString());
    parts.push_back(row.subtitle);
    if (row.moreBadge) {
        parts.push_back(*row.moreBadge);
    }
    if (clip.isPinned) {
        parts.push_back(Tr::tr("pinned").toStdString());
    }
    if (quickPick) {
        parts.push_back(quickPickKeys(*quickPick));
    }
    // The subtitle may be empty, so empty parts are skipped to avoid a doubled comma.
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!row.accessibilityText.empty()) {
            row.accessibilityText += ", ";
        }
        row.accessibilityText += part;
    }
    return row;
}

bool ClipRowFacts::showsButtons(RowButtons buttons, bool hovered, bool selected, bool focused) {
    switch (buttons) {
    // Selection counts here only together with focus, while hovering is enough by itself.
    case RowButtons::hoverAndSelection: return hovered || (selected && focused);
    case RowButtons::hover: return hovered;
    case RowButtons::never: return false;
    }
    return false;
}

} // namespace orvel
