#pragma once

#include "OrvelCore/Base/Date.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// A calendar in a time zone: the user's current one, or a fixed one in tests. Day steps are
// calendar days, so a day across a daylight-saving change is 23 or 25 hours long.
// Copies share one read-only ICU prototype; every operation works on its own clone, so a
// Calendar may be used from several threads at once.
class Calendar {
public:
    // An ICU calendar type ("gregorian", "japanese", ...) in an Olson time zone
    // ("Europe/Berlin", "UTC"); nullopt for a zone or type ICU does not know.
    static std::optional<Calendar> make(std::string_view timeZoneID,
                                        std::string_view identifier = "gregorian");
    // The user's calendar: the host's time zone (TZ, else /etc/localtime) and the calendar type
    // of the default locale. Reads no clock.
    static Calendar current();

    const std::string& timeZoneID() const;
    const std::string& identifier() const;

    // Each answer is nullopt when the date is not finite or ICU cannot compute it.
    std::optional<Date> startOfDay(Date date) const;
    // The same wall-clock time `days` calendar days later (earlier when negative).
    std::optional<Date> addingDays(std::int64_t days, Date date) const;
    // Calendar days from the day holding `from` to the day holding `to`.
    std::optional<std::int64_t> daysBetween(Date from, Date to) const;
    // The first moment of the month holding the date.
    std::optional<Date> startOfMonth(Date date) const;
    // The year holding the date, as one number across eras (1 BC is 0).
    std::optional<std::int32_t> extendedYear(Date date) const;

    struct Prototype;
    const Prototype& prototype() const { return *prototype_; }

private:
    explicit Calendar(std::shared_ptr<const Prototype> prototype) : prototype_(std::move(prototype)) {}
    std::shared_ptr<const Prototype> prototype_;
};

} // namespace orvel
