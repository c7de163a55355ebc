#pragma once

#include <string>

namespace orvel {

// A live test of the Paste Stack on the user's own desktop: a real stack over a private
// clipboard pastes into a window of its own, through direct presses, real Ctrl+V keystrokes
// and copies collected one by one, and the result is one line beginning with PASS, FAIL or
// SKIP. It types real keys, so it wants a desktop nobody is typing on. Runs on the main thread
// of a QApplication on X11, waiting in nested event loops.
namespace StackSelfTest {

inline constexpr const char* probeTitle = "Tavra Paste Stack self-test";

std::string run();

} // namespace StackSelfTest
} // namespace orvel
