/*
 * Reads JSON values strictly, returning either the value or a DecodingError. The single-value
 * readers check the JSON type themselves; optionalField and requiredField find a key and pass its
 * value to such a reader. Decode functions pass errors on as return values, and assignOrThrow
 * turns them into exceptions at the from_json boundary.
 */
#pragma once

// Readers shared by the model types' JSON forms. Include only from .cpp files: it pulls in
// the whole of nlohmann-json.

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel::JsonDecoding {

using Json = nlohmann::json;
template <class T>
using Result = std::expected<T, DecodingError>;

// The JSON library stores parsed non-negative integers as unsigned, so 5 takes the second branch
// and -5 the first.
inline Result<std::int64_t> readInteger(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // Checked before the cast, which would otherwise turn 9223372036854775808 into a negative
        // number.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(DecodingError::dataCorrupted);
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_float()) {
        // Another writer may spell a whole number as 3.0; only an exact whole number in range is one.
        const double d = value.get<double>();
        constexpr double limit = 9223372036854775808.0; // 2^63
        // The upper bound is excluded because 2^63 is one more than the largest int64, while -2^63
        // fits exactly. So 3.0 gives 3, and 2.5 fails because it truncates to 2. The range test
        // must come before the cast, which is undefined for values out of range.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -limit || d >= limit)
            return std::unexpected(DecodingError::dataCorrupted);
        return static_cast<std::int64_t>(d);
    }
    return std::unexpected(DecodingError::typeMismatch);
}

// Integers are accepted too, so 3 reads as 3.0; very large ones may be rounded.
inline Result<double> readNumber(const Json& value) {
    if (!value.is_number())
        return std::unexpected(DecodingError::typeMismatch);
    return value.get<double>();
}

inline Result<bool> readBool(const Json& value) {
    if (!value.is_boolean())
        return std::unexpected(DecodingError::typeMismatch);
    return value.get<bool>();
}

inline Result<std::string> readString(const Json& value) {
    if (!value.is_string())
        return std::unexpected(DecodingError::typeMismatch);
    return value.get<std::string>();
}

inline Result<std::vector<std::string>> readStrings(const Json& value) {
    if (!value.is_array())
        return std::unexpected(DecodingError::typeMismatch);
    std::vector<std::string> out;
    out.reserve(value.size());
    // One element that is not a string fails the whole list.
    for (const auto& element : value) {
        auto text = readString(element);
        if (!text)
            return std::unexpected(text.error());
        out.push_back(std::move(*text));
    }
    return out;
}

// The pointer refers to the caller's value and is valid only as long as that value.
inline Result<const Json*> requireObject(const Json& value) {
    if (!value.is_object())
        return std::unexpected(DecodingError::typeMismatch);
    return &value;
}

// The type inside a reader's Result, such as std::int64_t for readInteger.
template <class Reader>
using ReadType = typename std::invoke_result_t<Reader, const Json&>::value_type;

// A missing key and a null value both give an absent field.
template <class Reader>
Result<std::optional<ReadType<Reader>>> optionalField(const Json& object, std::string_view key, Reader read) {
    const auto found = object.find(key);
    // The outer result says whether reading worked, the inner optional whether the field was
    // there. A null "url" is thus a success holding nothing, while the number 5 there is a
    // typeMismatch.
    if (found == object.end() || found->is_null())
        return Result<std::optional<ReadType<Reader>>>(std::in_place); // absent
    auto value = read(*found);
    if (!value)
        return std::unexpected(value.error());
    return std::optional<ReadType<Reader>>{std::move(*value)};
}

template <class Reader>
Result<ReadType<Reader>> requiredField(const Json& object, std::string_view key, Reader read) {
    const auto found = object.find(key);
    // Null counts as missing, so the reader never sees it and the error is keyNotFound.
    if (found == object.end() || found->is_null())
        return std::unexpected(DecodingError::keyNotFound);
    return read(*found);
}

// For from_json: the strict reader's result, or a DecodingFailure.
template <class T>
void assignOrThrow(Result<T>&& result, T& out) {
    // Throwing before the assignment leaves out with its old value on failure.
    if (!result)
        throw DecodingFailure(result.error());
    out = std::move(*result);
}

} // namespace orvel::JsonDecoding
