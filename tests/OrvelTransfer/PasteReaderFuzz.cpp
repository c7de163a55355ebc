// libFuzzer entry for the item decoding (clang: -DTAVRA_FUZZ=ON). The first byte picks the entry
// point (even: stored items, odd: preview); the rest is the value. Nothing may crash, and what
// comes back must be non-empty items of non-empty representations.
#include "OrvelTransfer/PasteReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // No file of this folder exists: an external reference must fail quietly.
    static const std::filesystem::path folder = "/nonexistent/.db_SUPPORT/_EXTERNAL_DATA";
    const orvel::ByteView value(data + 1, size - 1);
    const auto items = data[0] % 2 == 0 ? orvel::PasteReader::items(value, folder) : orvel::PasteReader::items(value);
    if (items) {
        if (items->empty())
            std::abort();
        for (const auto& item : *items)
            if (item.representations.empty())
                std::abort();
    }
    return 0;
}
