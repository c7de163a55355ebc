// libFuzzer entry for the page parser (clang: -DTAVRA_FUZZ=ON). Any bytes are a page; the parser
// must neither crash nor take long, and what it returns must hold its own limits.
#include "OrvelCore/Base/Text.h"
#include "OrvelEnrich/LinkMetadataParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const orvel::Url base = *orvel::Url::parse("https://example.com/a/page.html");
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const auto result = orvel::LinkMetadataParser::parse(page, base);
    for (const auto* text : {&result.title, &result.description}) {
        if (*text && (text->value().empty() ||
                      orvel::Text::characterCount(**text) > orvel::LinkMetadataParser::outputCharacterLimit ||
                      !orvel::Text::isValidUtf8(**text))) {
            std::abort();
        }
    }
    return 0;
}
