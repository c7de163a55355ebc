#pragma once

#include "OrvelCore/Base/Bytes.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace orvel {

// One value of a settings domain. The kinds are kept apart as user defaults keep them,
// because readers treat them differently: true, 1 and 1.0 are three different values.
class DefaultsValue {
public:
    using Array = std::vector<DefaultsValue>;
    enum class Type { boolean, integer, real, string, data, array };

    DefaultsValue(bool value) : storage_(value) {}
    // An unsigned number beyond int64 is kept as a real rather than wrapped to a negative one.
    template <std::integral T>
    requires(!std::same_as<T, bool>) DefaultsValue(T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max())) {
                storage_ = static_cast<double>(value);
                return;
            }
        }
        storage_ = static_cast<std::int64_t>(value);
    }
    DefaultsValue(double value) : storage_(value) {}
    DefaultsValue(std::string value) : storage_(std::move(value)) {}
    DefaultsValue(std::string_view value) : storage_(std::string(value)) {}
    DefaultsValue(const char* value) : storage_(std::string(value)) {}
    DefaultsValue(Bytes value) : storage_(std::move(value)) {}
    DefaultsValue(Array value) : storage_(std::move(value)) {}

    // An array of strings, the form lists of identifiers and folders are kept in.
    static DefaultsValue stringArray(const std::vector<std::string>& strings);

    Type type() const { return static_cast<Type>(storage_.index()); }

    // The value when it has that kind, else null; no conversion between kinds.
    const bool* boolean() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
    const double* real() const { return std::get_if<double>(&storage_); }
    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const Bytes* data() const { return std::get_if<Bytes>(&storage_); }
    const Array* array() const { return std::get_if<Array>(&storage_); }

    friend bool operator==(const DefaultsValue&, const DefaultsValue&) = default;

private:
    // Alternative order matches Type.
    std::variant<bool, std::int64_t, double, std::string, Bytes, Array> storage_;
};

} // namespace orvel
