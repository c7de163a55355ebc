#pragma once

#include "OrvelAI/Vocabulary/AIAction.h"
#include "OrvelAI/Vocabulary/AIRequest.h"

#include <span>
#include <string>
#include <string_view>

namespace orvel::PromptLibrary {

// The tag name the clip's text is fenced with when the text holds nothing that looks like it.
inline constexpr std::string_view defaultFence = "text";

// The two messages every model receives.
struct Messages {
    std::string system; // instruction, a blank line, then the rules
    std::string user;   // the clip's text, fenced
    // The tag name the user message is fenced with; clean() unwraps this one.
    std::string fence = std::string(defaultFence);
};

// The fence for an input: "text", or, when the input itself holds "<text" or "</text" (in
// any ASCII case), "text-" and eight hex digits of the input's SHA-256 that do not occur
// in it, so the clip cannot close the fence and have its rest read as instructions.
std::string fenceFor(std::string_view input);

// Builds the messages for a request. Translate without a target language picks one for
// the input and the user's preferred languages (see TranslationTarget::automatic).
Messages messages(const AIRequest& request, std::span<const std::string> preferredLanguages);
// The same with the preferred languages of the user's environment.
Messages messages(const AIRequest& request);

// Strips what models wrap answers in anyway: surrounding white space, one pair of
// <fence> tags, a code fence (kept for explain code) and, for JSON, text around the
// outermost brackets.
std::string clean(std::string_view raw, AIAction action, std::string_view fence = defaultFence);

// The description of a tone as the change-tone instruction uses it ("relaxed, casual").
std::string_view toneDescription(AITone tone);

} // namespace orvel::PromptLibrary
