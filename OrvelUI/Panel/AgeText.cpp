#include "OrvelUI/Panel/AgeText.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

namespace orvel {
namespace {

std::unique_ptr<icu::DateFormat> skeletonFormat(const icu::Locale& locale, const char16_t* skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    return U_SUCCESS(status) ? std::move(format) : nullptr;
}

} // namespace

std::string ageText(Date date, Date now) {
    return ageText(date, now, Calendar::current(), icu::Locale::getDefault().getName());
}

std::string ageText(Date date, Date now, const Calendar& calendar, std::string_view localeID) {
    if (!std::isfinite(date.unixSeconds())) {
        return {};
    }
    const icu::Locale locale(std::string(localeID).c_str());
    const std::optional<std::int64_t> days = calendar.daysBetween(date, now);
    std::unique_ptr<icu::DateFormat> format;
    if (days && (*days == 0 || *days == 1)) {
        format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    } else if (days && *days < 7) {
        format = skeletonFormat(locale, u"EEEjmm");
    } else {
        format = skeletonFormat(locale, u"MMMd");
    }
    if (!format) {
        return {};
    }
    format->adoptTimeZone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(calendar.timeZoneID())));
    icu::UnicodeString text;
    format->format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace orvel
