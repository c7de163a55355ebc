// tavra-ocr.so: text recognition with Tesseract 5 and its neural engine.
#include "OrvelCore/Base/LoadableModule.h"
#include "OrvelPlatform/Recognition/TextRecognitionModuleEntries.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Loading is serialized: Tesseract's start-up touches process-wide parameters.
std::mutex loadMutex;

// Tesseract splits each step of its network over a few OpenMP threads. The steps are tiny, so
// the threads mostly spin waiting for one another: a little slower on an idle machine and many
// times slower on a busy one. No nesting level may be active, which runs every parallel region
// on the calling thread (what OMP_THREAD_LIMIT=1 does). The setting belongs to each thread, so
// every entry that may run the network sets it for its caller. Only Tesseract uses OpenMP here.
void keepOnCallingThread() { omp_set_max_active_levels(0); }

struct TessText {
    char* text;
    ~TessText() { delete[] text; }
};

std::string utf8Text(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
    const TessText owned{it.GetUTF8Text(level)};
    return owned.text ? std::string(owned.text) : std::string();
}

bool box(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level, TavraOcrBox& out) {
    return it.BoundingBox(level, &out.left, &out.top, &out.right, &out.bottom);
}

// The glyphs of the word the iterator stands on; none unless they spell the word exactly.
std::vector<TavraOcrGlyph> glyphs(const tesseract::ResultIterator& word, const std::string& wordText) {
    std::vector<TavraOcrGlyph> out;
    tesseract::ResultIterator it(word);
    std::size_t offset = 0;
    while (true) {
        const std::string symbol = utf8Text(it, tesseract::RIL_SYMBOL);
        TavraOcrBox symbolBox{};
        if (symbol.empty() || !box(it, tesseract::RIL_SYMBOL, symbolBox) ||
            wordText.compare(offset, symbol.size(), symbol) != 0) {
            return {};
        }
        out.push_back({offset, offset + symbol.size(), symbolBox});
        offset += symbol.size();
        if (it.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) ||
            !it.Next(tesseract::RIL_SYMBOL)) {
            break;
        }
    }
    return offset == wordText.size() ? out : std::vector<TavraOcrGlyph>{};
}

} // namespace

TAVRA_MODULE_EXPORT void* tavra_ocr_open(const char* dataPath, const char* language) {
    keepOnCallingThread();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Dictionaries off: they "correct" keys, tokens and addresses towards English words.
    // Tesseract's own chatter goes nowhere; the caller reports a failure.
    std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "debug_file"};
    std::vector<std::string> values{"0", "0", "/dev/null"};
    const std::lock_guard lock(loadMutex);
    if (api->Init(dataPath, language, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        return nullptr;
    }
    return api.release();
}

TAVRA_MODULE_EXPORT void tavra_ocr_close(void* engine) { delete static_cast<tesseract::TessBaseAPI*>(engine); }

TAVRA_MODULE_EXPORT void tavra_ocr_clear(void* engine) { static_cast<tesseract::TessBaseAPI*>(engine)->Clear(); }

TAVRA_MODULE_EXPORT int tavra_ocr_recognize(void* engine, const std::uint8_t* grey, int width, int height,
                                            int bytesPerLine, int resolution, TavraOcrWordSink sink,
                                            void* context) {
    keepOnCallingThread();
    auto& api = *static_cast<tesseract::TessBaseAPI*>(engine);
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(grey, width, height, 1, bytesPerLine);
    api.SetSourceResolution(resolution);
    if (api.Recognize(nullptr) != 0) {
        return 1;
    }
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) {
        return 0;
    }
    bool first = true;
    do {
        TavraOcrWord word{};
        word.startsLine = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) ? 1 : 0;
        if (word.startsLine || first) {
            word.hasLineBox = box(*it, tesseract::RIL_TEXTLINE, word.lineBox) ? 1 : 0;
        }
        first = false;
        const std::string text = utf8Text(*it, tesseract::RIL_WORD);
        word.text = text.data();
        word.size = text.size();
        word.hasBox = box(*it, tesseract::RIL_WORD, word.box) ? 1 : 0;
        std::vector<TavraOcrGlyph> wordGlyphs;
        if (!text.empty() && word.hasBox) {
            wordGlyphs = glyphs(*it, text);
        }
        word.glyphs = wordGlyphs.data();
        word.glyphCount = wordGlyphs.size();
        sink(context, &word);
    } while (it->Next(tesseract::RIL_WORD));
    return 0;
}

static_assert(std::is_same_v<decltype(tavra_ocr_open), TavraOcrOpenEntry>);
static_assert(std::is_same_v<decltype(tavra_ocr_close), TavraOcrCloseEntry>);
static_assert(std::is_same_v<decltype(tavra_ocr_clear), TavraOcrClearEntry>);
static_assert(std::is_same_v<decltype(tavra_ocr_recognize), TavraOcrRecognizeEntry>);
