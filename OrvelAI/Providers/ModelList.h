#pragma once

#include "OrvelAI/Http/HttpSession.h"
#include "OrvelAI/Providers/AIFailure.h"

#include <chrono>
#include <expected>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

// The models a local server offers, as its listing answers them: an object whose list
// member holds objects that each carry a name.
namespace orvel::ModelList {

struct Shape {
    const char* list; // "data", "models"
    const char* name; // "id", "name"
};

// The names in the server's order. A status other than 200 fails as an HTTP error with no
// message; a body of another shape fails as a decoding failure; transport failures pass.
std::expected<std::vector<std::string>, AIFailure>
fetch(const Url& url, const HttpSession& session,
      const std::vector<std::pair<std::string, std::string>>& headers, std::chrono::milliseconds timeout,
      AIProviderID id, Shape shape, std::stop_token stop = {});

} // namespace orvel::ModelList
