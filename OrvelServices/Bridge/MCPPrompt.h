#pragma once

#include <QtGlobal>

#include <functional>
#include <string>

namespace orvel {

// The question put to the user before an AI tool reads the history.
class MCPPrompt {
public:
    enum class Answer { allowOnce, allowForHour, deny };
    using Answered = std::function<void(Answer)>;

    // Marked for translation: the window shows it through services::Tr::tr().
    static constexpr const char* informativeText = QT_TRANSLATE_NOOP(
        "OrvelServices", "Locked items and anything that looks like a secret are never shared.");

    virtual ~MCPPrompt() = default;
    // Shows `message` without blocking the caller and calls `answered` once, on the main
    // thread, when the user has chosen (closing the question counts as Deny).
    virtual void ask(const std::string& message, Answered answered) = 0;
};

} // namespace orvel
