#include "OrvelCore/Base/AppPaths.h"

#include <fmt/format.h>

#include <string_view>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            fmt::print("Tavra {}\n", orvel::AppPaths::appVersion());
            return 0;
        }
    }
    fmt::print(stderr, "Tavra {}: the application itself is not built yet; only --version works.\n",
               orvel::AppPaths::appVersion());
    return 1;
}
