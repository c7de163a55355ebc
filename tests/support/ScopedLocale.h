#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace orvel::test {

// Switches the whole process (C and C++ locales) to a locale for one scope, e.g. a German
// one whose decimal comma would leak into number text written through the locale.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name) {
        if (std::setlocale(LC_ALL, name.c_str()) == nullptr) {
            return;
        }
        try {
            std::locale::global(std::locale(name));
            active_ = true;
        } catch (const std::runtime_error&) {
            std::setlocale(LC_ALL, "C");
        }
    }
    ~ScopedLocale() {
        if (active_) {
            std::locale::global(std::locale::classic());
            std::setlocale(LC_ALL, "C");
        }
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace orvel::test
