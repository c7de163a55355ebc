// tavra-heif.so: HEIC and HEIF pictures with libheif.

#include "OrvelCore/Base/LoadableModule.h"
#include "OrvelUI/Shared/HeifModuleEntries.h"

#include <libheif/heif.h>

#include <memory>

// A "maybe" counts as yes, leaving the decoder to settle it; a HEIF file that libheif reports as
// unsupported gives 0.
TAVRA_MODULE_EXPORT int tavra_heif_check(const std::uint8_t* head, std::size_t size) {
    const heif_filetype_result kind = heif_check_filetype(head, static_cast<int>(size));
    return kind == heif_filetype_yes_supported || kind == heif_filetype_maybe ? 1 : 0;
}

// Works down from file to primary image handle to decoded pixels, and returns 0 at the first step
// that fails, before `pixels` has been called. The owners are declared in that order, so they are
// released in reverse: image, handle, then context.
TAVRA_MODULE_EXPORT int tavra_heif_decode(const char* path, TavraHeifPixels pixels, void* context) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> file(heif_context_alloc(), heif_context_free);
    if (!file || heif_context_read_from_file(file.get(), path, nullptr).code != heif_error_Ok) {
        return 0;
    }
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(file.get(), &rawHandle).code != heif_error_Ok) {
        return 0;
    }
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                     heif_image_handle_release);
    heif_image* rawImage = nullptr;
    // Interleaved RGBA puts all four channels in one plane, so a single pointer and stride
    // describe the picture.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok) {
        return 0;
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (plane == nullptr || width <= 0 || height <= 0) {
        return 0;
    }
    // The plane belongs to `image`, which is released on return, so the callback must copy what it
    // wants to keep. It must also step by `stride`, since a row may be longer than width * 4
    // bytes.
    pixels(context, plane, width, height, stride);
    return 1;
}
