#include "OrvelCore/Base/AppPaths.h"
#include "OrvelUI/Bridge/NativeHostManifests.h"

#include <fmt/format.h>

#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            fmt::print("Tavra {}\n", orvel::AppPaths::appVersion());
            return 0;
        }
        if (std::string_view(argv[i]) == "--install-browser-hosts") {
            return orvel::installBrowserHosts(std::cout, std::cerr);
        }
    }
    fmt::print(stderr, "Tavra {}: the application itself is not built yet; only --version works.\n",
               orvel::AppPaths::appVersion());
    return 1;
}
