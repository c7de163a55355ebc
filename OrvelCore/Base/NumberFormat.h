#pragma once

#include <cstdint>
#include <string>

// Number text that never depends on the process locale. Rounding works on the shortest
// decimal form of a double (1.005 is "1.005"), never shows "-0", and non-finite values
// read "nan", "inf" and "-inf".
namespace orvel::NumberFormat {

std::string integer(std::int64_t value);

// Shortest text that reads back as the same double ("0.1", "1e+20" is written "100000000000000000000").
std::string shortest(double value);

// At most `maxFractionDigits` digits after the point, rounded half away from zero,
// trailing zeros and a trailing point dropped ("12.5", "12", "-0.33").
std::string decimal(double value, int maxFractionDigits);

// Exactly `fractionDigits` digits after the point ("12.50"), rounded half away from zero.
std::string fixed(double value, int fractionDigits);

} // namespace orvel::NumberFormat
