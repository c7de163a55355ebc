#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvel {

// An optional that keeps its value on the heap, so that an absent value costs one pointer.
// For the rarely present fields of values that are held by the hundred thousand (a loaded
// history's headers); it reads like std::optional and copies deeply, as a value does.
template <class T>
class IndirectOptional {
    template <class U>
    static constexpr bool isValueArgument = !std::same_as<std::remove_cvref_t<U>, IndirectOptional>
                                            && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t>
                                            && !std::same_as<std::remove_cvref_t<U>, std::optional<T>>;

public:
    using value_type = T;

    IndirectOptional() noexcept = default;
    IndirectOptional(std::nullopt_t) noexcept {}
    // Implicit exactly where std::optional's converting constructor is.
    template <class U = T>
        requires(isValueArgument<U> && std::constructible_from<T, U>)
    explicit(!std::convertible_to<U, T>) IndirectOptional(U&& value)
        : value_(std::make_unique<T>(std::forward<U>(value))) {}
    IndirectOptional(const std::optional<T>& value) : value_(value ? std::make_unique<T>(*value) : nullptr) {}
    IndirectOptional(std::optional<T>&& value)
        : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}

    IndirectOptional(const IndirectOptional& other)
        : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    IndirectOptional(IndirectOptional&&) noexcept = default;
    IndirectOptional& operator=(const IndirectOptional& other) {
        if (this != &other)
            assign(other.value_.get());
        return *this;
    }
    IndirectOptional& operator=(IndirectOptional&&) noexcept = default;
    template <class U = T>
        requires(isValueArgument<U> && std::constructible_from<T, U> && std::assignable_from<T&, U>)
    IndirectOptional& operator=(U&& value) {
        if (value_)
            *value_ = std::forward<U>(value);
        else
            value_ = std::make_unique<T>(std::forward<U>(value));
        return *this;
    }
    ~IndirectOptional() = default;

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }

    T& operator*() noexcept { return *value_; }
    const T& operator*() const noexcept { return *value_; }
    T* operator->() noexcept { return value_.get(); }
    const T* operator->() const noexcept { return value_.get(); }

    const T& value() const {
        if (!value_)
            throw std::bad_optional_access();
        return *value_;
    }
    template <class U>
    T value_or(U&& fallback) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() noexcept { value_.reset(); }

    // Converts as std::optional converts between value types (to std::optional<std::string_view>
    // for a text, say).
    template <class U>
        requires std::constructible_from<U, const T&>
    explicit(!std::convertible_to<const T&, U>) operator std::optional<U>() const {
        return value_ ? std::optional<U>(std::in_place, *value_) : std::nullopt;
    }

    friend bool operator==(const IndirectOptional& a, const IndirectOptional& b) {
        if (a.has_value() != b.has_value())
            return false;
        return !a || *a == *b;
    }
    friend bool operator==(const IndirectOptional& a, std::nullopt_t) noexcept { return !a; }
    template <class U>
    friend bool operator==(const IndirectOptional& a, const std::optional<U>& b) {
        if (a.has_value() != b.has_value())
            return false;
        return !a || *a == *b;
    }
    template <class U>
        requires(!std::same_as<U, IndirectOptional> && !std::same_as<U, std::nullopt_t>)
    friend bool operator==(const IndirectOptional& a, const U& value) {
        return a && *a == value;
    }

private:
    // Copy assignment reuses the held value's storage when both sides hold one.
    void assign(const T* other) {
        if (!other)
            value_.reset();
        else if (value_)
            *value_ = *other;
        else
            value_ = std::make_unique<T>(*other);
    }

    std::unique_ptr<T> value_;
};

} // namespace orvel
