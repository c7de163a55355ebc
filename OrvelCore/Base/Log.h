#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace orvel {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view rawValue(LogLevel);

// Wraps a value that must never reach the log output: it is written as "<private>".
// Dynamic values are public unless wrapped.
template <typename T>
struct Private {
    const T& value;
};
template <typename T>
Private(const T&) -> Private<T>;

// Where formatted lines go. The default sink writes to the systemd journal when
// one is running, else to standard error.
using LogSink = std::function<void(LogLevel, std::string_view category, std::string_view message)>;

// Replaces the sink for the whole process and returns the previous one.
// An empty sink restores the default.
LogSink setLogSink(LogSink sink);

// One component's log ("app", "library", "capture", ...).
class Logger {
public:
    explicit constexpr Logger(std::string_view category) : category_(category) {}

    std::string_view category() const { return category_; }

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::debug, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void notice(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::notice, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::error, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void fault(fmt::format_string<Args...> format, Args&&... args) const {
        write(LogLevel::fault, fmt::format(format, std::forward<Args>(args)...));
    }

    void write(LogLevel level, std::string_view message) const;

private:
    std::string_view category_;
};

} // namespace orvel

template <typename T>
struct fmt::formatter<orvel::Private<T>> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    template <typename Context>
    auto format(const orvel::Private<T>&, Context& context) const {
        return fmt::format_to(context.out(), "<private>");
    }
};
