#pragma once

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel {

// A password on its short way from the prompt to PAM. Kept on the heap only (no
// small-string copies), moved rather than copied, and wiped when dropped.
class Password {
public:
    Password() = default;
    // Copies the text; the caller wipes its own copy.
    explicit Password(std::string_view text) : bytes_(text.begin(), text.end()) {}
    Password(Password&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
    Password& operator=(Password&& other) noexcept {
        if (this != &other) {
            wipe();
            bytes_ = std::exchange(other.bytes_, {});
        }
        return *this;
    }
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    ~Password() { wipe(); }

    std::string_view view() const { return {bytes_.data(), bytes_.size()}; }

private:
    void wipe() {
        if (!bytes_.empty()) {
            explicit_bzero(bytes_.data(), bytes_.size());
        }
    }

    std::vector<char> bytes_;
};

} // namespace orvel
