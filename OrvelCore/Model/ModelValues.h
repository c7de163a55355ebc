/*
 * Provides the overloads of same and hashOf from which the model types build their equality and
 * hashing. Containers and optionals recurse into their contents, so a text nested in a list still
 * follows canonical equivalence. The two families must agree: whatever same calls equal has to
 * hash alike.
 */
#pragma once

// Field-wise equality and hashing shared by the model types. Include only from .cpp files.

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Model/CanonicalText.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/IndirectOptional.h"
#include "OrvelCore/Base/Url.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::ModelValues {

// The shifted seed makes the order of values count and keeps two equal values from cancelling out,
// as they would under a plain XOR.
inline void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Texts compare under canonical equivalence; every other field by value.
inline bool same(const std::string& a, const std::string& b) { return CanonicalText::equal(a, b); }
// The fallback when no closer overload fits. The overloads below call same on their contents, so
// an overload for a standard type must be declared before the templates that rely on it.
template <class T>
bool same(const T& a, const T& b) { return a == b; }

template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

// Matches std::optional and IndirectOptional alike. The constraint makes it win over the fallback,
// whose == would bypass the canonical comparison of the contents.
template <class Optional>
    requires requires(const Optional& value) { typename Optional::value_type; value.has_value(); *value; }
bool same(const Optional& a, const Optional& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || same(*a, *b);
}

inline std::size_t hashOf(const std::string& text) { return CanonicalText::hash(text); }
// std::hash<double> already gives 0.0 and -0.0 the same hash.
inline std::size_t hashOf(const Date& date) { return std::hash<double>{}(date.secondsSinceReferenceDate); }
inline std::size_t hashOf(const Url& url) { return std::hash<std::string>{}(url.absoluteString()); }
inline std::size_t hashOf(const Bytes& bytes) { return std::hash<std::string_view>{}(asText(bytes)); }
// Falls back to std::hash, which also reaches the specialisations of model types such as
// ClipRepresentation.
template <class T>
std::size_t hashOf(const T& value) { return std::hash<T>{}(value); }

template <class T>
std::size_t hashOf(const std::vector<T>& values) {
    // Starting from the size lets the length count as well as the elements and their order.
    std::size_t seed = values.size();
    for (const auto& value : values)
        combine(seed, hashOf(value));
    return seed;
}

template <class T>
std::size_t hashOf(const std::optional<T>& value) {
    // Absent hashes apart from every present value as far as a hash can.
    return value ? hashOf(*value) ^ 0x5bd1e995u : 0x27d4eb2du;
}
// Uses the same formula as std::optional, so the way a field is stored does not affect its hash.
template <class T>
std::size_t hashOf(const IndirectOptional<T>& value) {
    return value ? hashOf(*value) ^ 0x5bd1e995u : 0x27d4eb2du;
}

// The fold mixes the fields from left to right, so changing the argument order changes the hash.
template <class... Fields>
std::size_t hashAll(const Fields&... fields) {
    std::size_t seed = 0;
    (combine(seed, hashOf(fields)), ...);
    return seed;
}

} // namespace orvel::ModelValues
