#include "OrvelUI/Panel/ClipRowFacts.h"

#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Panel/AgeText.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace orvel {
namespace {

constexpr std::string_view separator = " · ";

void append(std::string& list, std::string_view part) {
    if (part.empty()) {
        return;
    }
    if (!list.empty()) {
        list += separator;
    }
    list += part;
}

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

std::string kindFacts(const ClipHeader& clip, bool showsExcerpt, const ClipRowFacts::Context& context) {
    const ClipMetadata& meta = clip.metadata;
    const auto size = [](std::optional<std::int64_t> bytes) {
        return bytes && *bytes > 0 ? byteCountText(*bytes) : std::string();
    };
    switch (clip.kind) {
    case ClipKind::text:
        if (showsExcerpt) {
            return {};
        }
        if (meta.wordCount && *meta.wordCount >= 13) {
            return NumberFormat::integer(*meta.wordCount) + " words";
        }
        return meta.isRichText.value_or(false) ? "Formatted" : "";
    case ClipKind::link:
        if (meta.linkTitle && !meta.linkTitle->empty()) {
            return *meta.linkTitle;
        }
        if (auto host = hostOf(clip)) {
            return "from " + *host;
        }
        return {};
    case ClipKind::email: return {};
    case ClipKind::color: return meta.colorHex ? *meta.colorHex : std::string();
    case ClipKind::code:
        if (!meta.codeLanguage) {
            return {};
        }
        return context.languageName ? context.languageName(*meta.codeLanguage) : *meta.codeLanguage;
    case ClipKind::image:
    case ClipKind::screenshot: {
        std::string fileSize = size(meta.fileSize);
        return fileSize.empty() ? size(clip.byteSize) : fileSize;
    }
    case ClipKind::video: {
        std::string out;
        if (meta.durationSeconds) {
            append(out, durationText(*meta.durationSeconds));
        }
        append(out, size(meta.fileSize));
        return out;
    }
    case ClipKind::file:
        if (meta.fileNames && meta.fileNames->size() >= 2) {
            return NumberFormat::integer(static_cast<std::int64_t>(meta.fileNames->size())) + " files";
        }
        if (meta.pageCount) {
            return *meta.pageCount == 1 ? "1 page" : NumberFormat::integer(*meta.pageCount) + " pages";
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
    for (bool changed = true; changed && !text.empty();) {
        changed = false;
        if (ascii.find(text.front()) != std::string_view::npos) {
            text.remove_prefix(1);
            changed = true;
        } else if (ascii.find(text.back()) != std::string_view::npos) {
            text.remove_suffix(1);
            changed = true;
        }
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
    const icu::Locale locale = localeID.empty() ? icu::Locale::getDefault()
                                                : icu::Locale(std::string(localeID).c_str());
    const std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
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

std::string lockedKindNoun(ClipKind kind) {
    if (kind == ClipKind::text || kind == ClipKind::code) {
        return "item";
    }
    std::string noun(title(kind));
    for (char& c : noun) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!noun.empty()) {
        noun.pop_back();
    }
    return noun;
}

std::string byteCountText(std::int64_t bytes) {
    if (bytes == 1) {
        return "1 byte";
    }
    if (bytes < 1000) {
        return NumberFormat::integer(bytes) + " bytes";
    }
    static constexpr std::array<std::string_view, 6> units{"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Rounded to one digit, 999.95 kB would read "1000.0 kB": step up before that.
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    return NumberFormat::fixed(value, 1) + " " + std::string(units[unit]);
}

std::string durationText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    const auto whole = static_cast<std::int64_t>(std::llround(seconds));
    const std::int64_t rest = whole % 60;
    return NumberFormat::integer(whole / 60) + ":" + (rest < 10 ? "0" : "") + NumberFormat::integer(rest);
}

double ClipRowFacts::heightOf(const ClipHeader& clip, bool showExcerpt) {
    return showExcerpt && (hasLines(clip) || isLongText(clip)) ? excerptHeight : plainHeight;
}

ClipRowFacts ClipRowFacts::make(const ClipHeader& clip, bool showExcerpt, const Context& context,
                                std::optional<int> quickPick) {
    ClipRowFacts row;
    row.displayTitle = trimmedText(clip.title);
    if (row.displayTitle.empty()) {
        row.displayTitle = "Whitespace";
    }
    const bool lines = hasLines(clip);
    const bool longText = isLongText(clip);
    row.showsExcerpt = showExcerpt && (lines || longText);
    row.showsExcerptLine = row.showsExcerpt && lines;
    row.titleWraps = lines ? false : longText;
    row.height = heightOf(clip, showExcerpt);
    if (clip.isLocked) {
        row.lockedTitle = "Locked " + lockedKindNoun(clip.kind);
    }

    std::string source;
    if (auto host = hostOf(clip); host && !host->empty() && clip.kind != ClipKind::link) {
        source = *host;
    } else if (clip.source.appName) {
        source = *clip.source.appName;
    }
    row.facts = kindFacts(clip, row.showsExcerpt, context);
    append(row.subtitle, source);
    const std::string locale =
        context.localeID.empty() ? std::string(icu::Locale::getDefault().getName()) : context.localeID;
    append(row.subtitle, ageText(clip.lastUsedAt, context.now, context.calendar, locale));
    append(row.subtitle, row.facts);

    if (row.showsExcerpt) {
        if (lines) {
            const std::int64_t more = *clip.metadata.lineCount - 1;
            row.moreBadge = more == 1 ? std::string("+1 line") : "+" + groupedInteger(more, locale) + " lines";
        } else if (const std::int64_t count = clip.metadata.characterCount.value_or(0); count >= 161) {
            row.moreBadge = groupedInteger(count, locale) + " characters";
        }
    }

    std::vector<std::string> parts;
    parts.push_back(std::string(title(clip.kind)) + ": " + (clip.isLocked ? "locked" : row.displayTitle));
    parts.push_back(row.subtitle);
    if (row.moreBadge) {
        parts.push_back(*row.moreBadge);
    }
    if (clip.isPinned) {
        parts.emplace_back("pinned");
    }
    if (quickPick) {
        parts.push_back(quickPickKeys(*quickPick));
    }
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
    case RowButtons::hoverAndSelection: return hovered || (selected && focused);
    case RowButtons::hover: return hovered;
    case RowButtons::never: return false;
    }
    return false;
}

} // namespace orvel
