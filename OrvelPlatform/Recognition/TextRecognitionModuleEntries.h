#pragma once

// The entry points of tavra-ocr.so, which recognizes text with Tesseract. The program loads it
// on first use (LoadableModule), so starting Tavra maps neither Tesseract nor Leptonica. Plain
// C types only: the module links none of our libraries.

#include <cstddef>
#include <cstdint>

extern "C" {

// A box in pixels from the image's top-left corner, edges on the cracks between pixels.
struct TavraOcrBox {
    int left;
    int top;
    int right;
    int bottom;
};

// One recognized character (or the few the engine read as one): bytes [start, end) of its word.
struct TavraOcrGlyph {
    std::size_t start;
    std::size_t end;
    TavraOcrBox box;
};

// One place the engine's word iterator stood on, in reading order. Valid during the call only.
struct TavraOcrWord {
    int startsLine;   // the first word of a text line
    int hasLineBox;   // lineBox holds the line's box
    TavraOcrBox lineBox;
    const char* text; // UTF-8, `size` bytes; may be empty
    std::size_t size;
    int hasBox;
    TavraOcrBox box;
    // In text order, spelling exactly the word; none when the engine gave none that do.
    const TavraOcrGlyph* glyphs;
    std::size_t glyphCount;
};

using TavraOcrWordSink = void (*)(void* context, const TavraOcrWord* word);

// A loaded engine for `language` from `dataPath` (null: Tesseract's default folder), with the
// dictionaries off; null when the language cannot be loaded. Engines are used by one thread at a
// time.
using TavraOcrOpenEntry = void*(const char* dataPath, const char* language);
using TavraOcrCloseEntry = void(void* engine);
// Frees what the last recognition kept, leaving the language loaded.
using TavraOcrClearEntry = void(void* engine);
// Recognizes the 8-bit grey image and hands each word to `sink`. 0 when recognition ran.
using TavraOcrRecognizeEntry = int(void* engine, const std::uint8_t* grey, int width, int height,
                                   int bytesPerLine, int resolution, TavraOcrWordSink sink, void* context);

}

namespace orvel::ocr_module {

inline constexpr const char* fileName = "tavra-ocr.so";
inline constexpr const char* openEntry = "tavra_ocr_open";
inline constexpr const char* closeEntry = "tavra_ocr_close";
inline constexpr const char* clearEntry = "tavra_ocr_clear";
inline constexpr const char* recognizeEntry = "tavra_ocr_recognize";

} // namespace orvel::ocr_module
