// Classifying a very large draft must not copy its data, and refusing a large near-JSON text
// builds nothing of its bytes. This file replaces the global
// allocation functions of the test program with ones that, while a thread asks for it,
// note the largest single allocation that thread makes; otherwise they only forward to
// malloc and free. Every non-aligned form is replaced so that new and delete stay paired
// under the address sanitizer.
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Detection/JSONFormatting.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

struct AllocationWatch {
    bool active = false;
    std::size_t largest = 0;
    std::size_t total = 0;
};

thread_local AllocationWatch watch;

void* allocate(std::size_t size) {
    if (watch.active) {
        watch.largest = std::max(watch.largest, size);
        watch.total += size;
    }
    return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so the compiler does not pair a visible new with free and warn.
[[gnu::noinline]] void release(void* p) noexcept {
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

namespace orvel {
namespace {

constexpr std::size_t draftBytes = 50u << 20;
// Far below one copy of the data; the search body of a text (100000 characters) fits.
constexpr std::size_t largestAllowed = 1u << 20;
constexpr std::size_t totalAllowed = 4u << 20;

struct Measured {
    ClassifiedClip clip;
    AllocationWatch allocations;
};

Measured classifyWatched(const ClipDraft& draft) {
    watch = {true, 0, 0};
    auto clip = Classifier::classify(draft);
    const AllocationWatch seen = watch;
    watch.active = false;
    return {std::move(clip), seen};
}

Bytes filled(std::size_t size, std::string_view pattern) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    }
    return data;
}

TEST(ClassifierNoCopy, LargeDraftsAreReadInPlace) {
    ClipDraft text;
    {
        Bytes data = filled(draftBytes, "lorem ipsum dolor sit amet\n");
        text.plainText = std::string(data.begin(), data.end());
        text.items.push_back({{{std::string(PasteboardTypes::string), std::move(data)}}});
    }
    ClipDraft image;
    image.items.push_back({{{std::string(PasteboardTypes::png), filled(draftBytes, "\x89PNG")}}});
    image.plainText = "https://example.com/huge.png";
    ClipDraft other;
    other.items.push_back({{{"com.example.blob", filled(draftBytes, "blob")}}});

    const struct {
        std::string_view what;
        const ClipDraft& draft;
        ClipKind kind;
    } cases[] = {
        {"text", text, ClipKind::text}, {"image", image, ClipKind::image}, {"other", other, ClipKind::text}};
    for (const auto& c : cases) {
        const auto measured = classifyWatched(c.draft);
        EXPECT_EQ(measured.clip.kind, c.kind) << c.what;
        EXPECT_LT(measured.allocations.largest, largestAllowed) << c.what;
        EXPECT_LT(measured.allocations.total, totalAllowed) << c.what;
    }

    // The watch itself works: a copy of the data is seen.
    watch = {true, 0, 0};
    const std::string copy = *text.plainText;
    watch.active = false;
    EXPECT_GE(watch.largest, draftBytes);
}

// Mended: the JSON check refused a "[" followed by megabytes of newlines or tabs through the
// library's lexer, which keeps every byte it skipped and then spells each control character out
// in its message: seconds of work and several copies of the text. A refusal now reads the bytes
// and builds nothing of them, whatever the white space and wherever the fault.
TEST(ClassifierNoCopy, RefusingNearJSONBuildsNothingOfItsBytes) {
    constexpr std::size_t run = 1'000'000;
    constexpr std::size_t allowed = 4096;
    for (const char space : {' ', '\n', '\t', '\r'}) {
        const std::string texts[] = {
            "[" + std::string(run, space) + "x]",
            "{\"a\":" + std::string(run, space) + "}",
            "[1," + std::string(run, space) + "]",
        };
        for (const std::string& text : texts) {
            watch = {true, 0, 0};
            const bool accepted = StrictJSON::accepts(text);
            const bool formatted = TextTransform::jsonBytes(text).has_value();
            const AllocationWatch seen = watch;
            watch.active = false;
            EXPECT_FALSE(accepted);
            EXPECT_FALSE(formatted);
            EXPECT_LT(seen.total, allowed) << "white space " << static_cast<int>(space) << ", " << text.substr(0, 8);
        }
    }
}

} // namespace
} // namespace orvel
