#pragma once

// The Paste Stack over fakes of the desktop: a clipboard in memory, hot keys the test presses, a
// key poster that records what it would type, and the focused application the test sets. The
// delays are shortened; the order of things is what is checked.
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/Stack/PasteStackController.h"
#include "support/FakeActiveWindow.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/RecordingKeyPoster.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvel::test {

using namespace std::chrono_literals;
using Entry = PasteStackController::Entry;

inline constexpr std::uint32_t ctrl = KeyCodes::ctrlMask;

inline ClipItem textItem(const std::string& text) {
    return ClipItem{{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}};
}

inline Entry entry(const std::string& text, std::optional<std::int64_t> clipID = std::nullopt) {
    return {text, {textItem(text)}, clipID};
}

inline ClipDraft draft(const std::string& text) {
    ClipDraft d;
    d.items = {textItem(text)};
    d.plainText = text;
    return d;
}

inline RunningApplication application(std::uint32_t window) {
    RunningApplication app;
    app.window = window;
    return app;
}

class PasteStackFixture : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.frontmost = application(7);
        stack.advanceAfter = 40ms;
        stack.endAfter = 120ms;
        stack.toast = [this](const QString& message, std::string_view symbol) {
            toasts.push_back(message.toStdString() + " | " + std::string(symbol));
        };
        stack.didWritePasteboard = [this] { ++acknowledged; };
        stack.didPaste = [this](std::int64_t id) { pastedClips.push_back(id); };
        // What each Ctrl+V pastes is what the clipboard holds when it is typed.
        keys.onKeystroke = [this](const RecordingKeyPoster::Keystroke&) {
            pasted.push_back(pasteboard.string().value_or("<nothing>"));
        };
    }

    // Another application's copy, seen by the stack as the monitor would hand it over.
    void copy(const std::string& text) {
        pasteboard.write({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
        stack.append(draft(text));
    }
    bool press() { return hotKeys.press(KeyCodes::ansiV, ctrl); }

    MemoryPasteboard pasteboard{MemoryPasteboard::ChangeEvents::announced};
    FakeGlobalHotKeys hotKeys;
    RecordingKeyPoster keys;
    FakeActiveWindow desktop;
    PasteStackController stack{pasteboard, hotKeys, keys, desktop};
    std::vector<std::string> toasts;
    std::vector<std::string> pasted;
    std::vector<std::int64_t> pastedClips;
    int acknowledged = 0;
};

} // namespace orvel::test
