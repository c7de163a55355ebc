/*
 * Routes each log message to one sink: the installed one if there is one, else the systemd journal
 * where it is compiled in and running, else standard error. One mutex guards both replacing the
 * sink and writing through it, so messages from different threads go out one at a time.
 */
#include "OrvelCore/Base/Log.h"

#include <cstdio>
#include <mutex>
#include <sys/stat.h>

#if defined(TAVRA_HAVE_JOURNAL)
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace orvel {
namespace {

constexpr std::string_view subsystem = "com.velmorecraft.tavra";

// Built on first use, so logging during another file's static initialisation finds it ready.
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& installedSink() {
    static LogSink sink;
    return sink;
}

#if defined(TAVRA_HAVE_JOURNAL)
bool journalRunning() {
    // Tested once per process; a journal that starts later goes unnoticed.
    static const bool running = [] {
        struct stat info {};
        return ::stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode);
    }();
    return running;
}

int syslogPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}
#endif

void defaultSink(LogLevel level, std::string_view category, std::string_view message) {
#if defined(TAVRA_HAVE_JOURNAL)
    if (journalRunning()) {
        // Views need not end in a null byte, hence the explicit lengths.
        sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.size()), message.data(),
                        "PRIORITY=%d", syslogPriority(level),
                        "SYSLOG_IDENTIFIER=tavra",
                        "TAVRA_SUBSYSTEM=%.*s", static_cast<int>(subsystem.size()), subsystem.data(),
                        "TAVRA_CATEGORY=%.*s", static_cast<int>(category.size()), category.data(),
                        nullptr);
        return;
    }
#endif
    // Debug messages are dropped only here; the journal and an installed sink receive them.
    if (level == LogLevel::debug) {
        return;
    }
    fmt::print(stderr, "tavra [{}] {}: {}\n", category, rawValue(level), message);
}

} // namespace

std::string_view rawValue(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "notice";
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    // Returns the previous sink so the caller can restore it. Once this returns, no thread is
    // still inside the old one.
    return std::exchange(installedSink(), std::move(sink));
}

void Logger::write(LogLevel level, std::string_view message) const {
    std::lock_guard lock(sinkMutex());
    // The sink runs with the mutex held, so it must not log or call setLogSink itself: the mutex
    // is not recursive.
    if (const LogSink& sink = installedSink()) {
        sink(level, category_, message);
    } else {
        defaultSink(level, category_, message);
    }
}

} // namespace orvel
