// A short seeded run of the item-decoding fuzz entry without libFuzzer: valid stored values and
// previews of every kind, mutated by flips, cuts, insertions and splices. Usage: runner [seed] [rounds]
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/Bytes.h"

#include "ForeignFixtures.h"

#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// The harness defined in PasteReaderFuzz.cpp; this program brings its own main, so link it without
// libFuzzer's. The harness aborts when a decoded list is empty or holds an item without
// representations.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using orvel::Bytes;
using orvel::test::bytesOf;

// Puts the selector byte in front of a value, as the harness expects: 0 sends it to the
// stored-item decoder, 1 to the preview decoder.
Bytes entry(std::uint8_t which, const Bytes& value) {
    Bytes out{which};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Takes over the node and frees it, so the caller must not use it afterwards. The buffer comes
// from libplist and is copied before it is freed.
Bytes binaryPlist(plist_t node) {
    char* data = nullptr;
    std::uint32_t size = 0;
    plist_to_bin(node, &data, &size);
    Bytes out(data, data + size);
    std::free(data);
    plist_free(node);
    return out;
}

// Builds one valid value per form the decoder accepts, so that mutations start from input that
// gets past the first checks. Each value already carries its selector byte.
std::vector<Bytes> seeds() {
    using orvel::test::ItemSpec;
    const std::vector<ItemSpec> items = {
        {{"public.utf8-plain-text", "public.rtf"}, {{"public.utf8-plain-text", "abc"}, {"public.html", "<b>h</b>"}}},
        {{"public.file-url"}, {{"public.file-url", "file:///tmp/x"}}}};
    const std::string json = orvel::test::itemsJson(items);
    std::vector<Bytes> out = {
        entry(0, orvel::test::inlineItems(items)),
        entry(0, orvel::test::withMarker(1, orvel::asBytes(json))),
        entry(0, orvel::test::withMarker(2, bytesOf("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"))),
        entry(1, bytesOf(R"({"type":"text","text":"hello"})")),
        entry(1, bytesOf(R"({"type":"link","url":"https://a.example/"})")),
        entry(1, bytesOf(R"({"type":"color","colorCode":255})")),
        entry(1, bytesOf(R"({"type":"files","filePaths":["/a","b"]})")),
        entry(1, bytesOf(R"({"imageData":")" + orvel::Base64::encode(orvel::asBytes("\x89PNG\r\n\x1a\n0000")) + "\"}")),
    };
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "type", plist_new_string("files"));
    plist_t paths = plist_new_array();
    plist_array_append_item(paths, plist_new_string("/x/y"));
    // The dictionary takes ownership of the array here, so freeing the dictionary later frees
    // both.
    plist_dict_set_item(dict, "filePaths", paths);
    out.push_back(entry(1, binaryPlist(dict)));
    char* xml = nullptr;
    std::uint32_t size = 0;
    plist_t text = plist_new_dict();
    plist_dict_set_item(text, "type", plist_new_string("text"));
    plist_dict_set_item(text, "text", plist_new_string("hi"));
    plist_to_xml(text, &xml, &size);
    out.push_back(entry(1, Bytes(xml, xml + size)));
    std::free(xml);
    plist_free(text);
    return out;
}

// Works on a copy of a random seed and applies one to six changes to it. The selector at index 0
// survives cuts and splices, so a value never becomes empty; only the last case alters it.
Bytes mutate(const std::vector<Bytes>& corpus, std::mt19937& random) {
    Bytes value = corpus[random() % corpus.size()];
    const int steps = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < steps; ++i) {
        switch (random() % 6) {
        case 0: // flip a bit
            // The index runs from 1 to size - 1. A value holding just the selector has no such
            // index and would make the modulo divide by zero.
            if (value.size() > 1)
                value[1 + random() % (value.size() - 1)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            break;
        case 1: // set a byte to an interesting value
            if (value.size() > 1) {
                // 0x5B, 0x7B and 0x22 are the ASCII characters that open a JSON array, object and
                // string.
                static const std::uint8_t interesting[] = {0, 1, 2, 0x5B, 0x7B, 0x22, 0xFF, 0x7F, 0x80};
                value[1 + random() % (value.size() - 1)] = interesting[random() % std::size(interesting)];
            }
            break;
        case 2: // cut the end
            if (value.size() > 1)
                value.resize(1 + random() % value.size());
            break;
        case 3: { // insert random bytes
            // The position lies between 1 and the size, where the size itself means appending.
            // Repeated inserts go to the same place, so the bytes end up in reverse order of
            // drawing.
            const std::size_t at = 1 + (value.size() > 1 ? random() % value.size() : 0);
            const std::size_t count = 1 + random() % 8;
            for (std::size_t k = 0; k < count; ++k)
                value.insert(value.begin() + static_cast<std::ptrdiff_t>(std::min(at, value.size())),
                             static_cast<std::uint8_t>(random()));
            break;
        }
        case 4: { // splice the tail of another seed
            const Bytes& other = corpus[random() % corpus.size()];
            if (other.size() > 1 && value.size() > 1) {
                // Keeps at least the selector, then appends a tail of the other seed that starts
                // past that seed's own selector.
                value.resize(1 + random() % (value.size() - 1));
                value.insert(value.end(), other.begin() + 1 + static_cast<std::ptrdiff_t>(random() % (other.size() - 1)),
                             other.end());
            }
            break;
        }
        default: // swap the entry point
            value[0] ^= 1;
            break;
        }
    }
    return value;
}

} // namespace

int main(int argc, char** argv) {
    // The same seed and corpus replay the same mutations, which makes a failure repeatable. Text
    // that is no number parses as 0.
    const unsigned seed = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 47u;
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
    std::mt19937 random(seed);
    const auto corpus = seeds();
    // The unmodified seeds run first, so a failure here points to a plain valid value and not to a
    // mutation.
    for (const Bytes& value : corpus)
        LLVMFuzzerTestOneInput(value.data(), value.size());
    for (long i = 0; i < rounds; ++i) {
        const Bytes value = mutate(corpus, random);
        LLVMFuzzerTestOneInput(value.data(), value.size());
    }
    // Reached only when no value made the harness abort.
    std::printf("%ld mutated values decoded without a fault (seed %u)\n", rounds, seed);
    return 0;
}
