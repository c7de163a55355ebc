#pragma once

// The entry points of tavra-heif.so, which reads HEIC and HEIF pictures with libheif. The
// program loads it on the first picture that may be one (LoadableModule): libheif and its
// codecs (x265, libde265, dav1d, aom) are a large part of what a start would otherwise map and
// relocate. Plain C types only: the module links none of our libraries.

#include <cstddef>
#include <cstdint>

extern "C" {

// 1 when the first bytes of a file (12 or more) say HEIF, or may; else 0.
using TavraHeifCheckEntry = int(const std::uint8_t* head, std::size_t size);

// Receives the decoded picture, while it lives, as 8-bit RGBA rows `stride` bytes apart.
using TavraHeifPixels = void (*)(void* context, const std::uint8_t* pixels, int width, int height, int stride);

// Decodes the primary picture of the file at `path`, its rotation and mirroring applied, and
// hands it to `pixels`. Returns 1 when it did, else 0.
using TavraHeifDecodeEntry = int(const char* path, TavraHeifPixels pixels, void* context);

}

namespace orvel::heif_module {

inline constexpr const char* fileName = "tavra-heif.so";
inline constexpr const char* checkEntry = "tavra_heif_check";
inline constexpr const char* decodeEntry = "tavra_heif_decode";

} // namespace orvel::heif_module
