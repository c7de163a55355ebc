/*
 * Builds number text from std::to_chars output. The integer and shortest forms return that output
 * nearly as it comes, while decimal and fixed share one helper that works on a string of decimal
 * digits plus a count of how many stand before the point. Rounding is therefore a carry through
 * characters, with no floating-point arithmetic that could add an error of its own.
 */
#include "OrvelCore/Base/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace orvel::NumberFormat {
namespace {

std::string nonFinite(double value) {
    // NaN is tested first because it compares false with zero and would otherwise come out as
    // "inf".
    if (std::isnan(value)) {
        return "nan";
    }
    return value < 0 ? "-inf" : "inf";
}

// Rounds the shortest decimal form of the value (the digits that read back as the same
// double), not its exact binary value, so 1.005 at two places gives "1.01" as a person
// reading "1.005" expects. Ties go away from zero.
std::string rounded(double value, int fractionDigits, bool keepTrailingZeros) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    // A negative count acts as zero places.
    const std::size_t places = static_cast<std::size_t>(std::max(fractionDigits, 0));

    char buffer[64];
    // The sign is left out here and decided at the end, once it is known whether a nonzero digit
    // survived. Scientific form hands over digits and exponent separately: 1234.5 arrives as
    // "1.2345e+03".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    const std::string_view exponentText = scientific.substr(e + 1);
    // from_chars accepts a minus sign but not a plus, so a leading '+' is stepped over.
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);

    // digits[0, integerDigits) is the integer part, the rest the fraction.
    std::size_t integerDigits = 0;
    const int pointAfter = exponent + 1;
    if (pointAfter <= 0) {
        // 0.05 is "5e-02", so pointAfter is -1 and one zero goes in front: "05" is then all
        // fraction.
        digits.insert(0, static_cast<std::size_t>(-pointAfter), '0');
    } else {
        integerDigits = static_cast<std::size_t>(pointAfter);
        if (digits.size() < integerDigits) {
            digits.resize(integerDigits, '0');
        }
    }

    // For 1.005 at two places the digits are "1005" and keep is 3, so the '5' at index 3 turns
    // "100" into "101".
    const std::size_t keep = integerDigits + places;
    if (keep < digits.size()) {
        const bool roundUp = digits[keep] >= '5';
        digits.resize(keep);
        if (roundUp) {
            std::size_t i = keep;
            while (i > 0 && digits[i - 1] == '9') {
                digits[--i] = '0';
            }
            // The carry ran off the front, so the integer part gains a digit: 9.996 at two places
            // goes from "999" to "1000" and reads "10.00". An empty string ends up here too, which
            // is how 0.5 at no places becomes "1".
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++integerDigits;
            } else {
                ++digits[i - 1];
            }
        }
    } else if (keepTrailingZeros) {
        digits.resize(keep, '0');
    }

    std::string fraction = digits.substr(integerDigits);
    if (!keepTrailingZeros) {
        while (!fraction.empty() && fraction.back() == '0') {
            fraction.pop_back();
        }
    }
    std::string out;
    // "-0" and "-0.00" are never shown.
    if (std::signbit(value) && digits.find_first_not_of('0') != std::string::npos) {
        out.push_back('-');
    }
    out += integerDigits == 0 ? std::string("0") : digits.substr(0, integerDigits);
    if (!fraction.empty()) {
        out.push_back('.');
        out += fraction;
    }
    return out;
}

} // namespace

std::string integer(std::int64_t value) {
    // The longest value, the minimum, takes 20 characters with its sign.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string shortest(double value) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    // Negative zero compares equal as well, so it loses its sign here.
    if (value == 0) {
        return "0";
    }
    // Fixed notation of the largest double takes 309 digits, of the smallest 5e-324 about 330.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string decimal(double value, int maxFractionDigits) { return rounded(value, maxFractionDigits, false); }

std::string fixed(double value, int fractionDigits) { return rounded(value, fractionDigits, true); }

} // namespace orvel::NumberFormat
