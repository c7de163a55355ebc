#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"

#include "OrvelCore/Base/Log.h"

#include <QImage>
#include <QPainter>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <utility>

namespace orvel {

namespace {

const Logger log("platform");

// Loading is serialized: Tesseract's start-up touches process-wide parameters.
std::mutex loadMutex;

// Tesseract's smallest image side; smaller ones fail inside the engine.
constexpr int minimumImageSide = 3;

struct TessText {
    char* text;
    ~TessText() { delete[] text; }
};

std::string utf8Text(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
    const TessText owned{it.GetUTF8Text(level)};
    return owned.text ? std::string(owned.text) : std::string();
}

std::optional<NormalizedRect> box(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level,
                                  int width, int height) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom)) {
        return std::nullopt;
    }
    return NormalizedRect::fromTopLeftPixels(left, top, right, bottom, width, height);
}

// The glyphs of the word the iterator stands on, with their offsets in the line's text;
// none unless they spell the word exactly.
std::vector<RecognizedLine::Glyph> glyphs(const tesseract::ResultIterator& word, std::string_view wordText,
                                          std::size_t wordStart, int width, int height) {
    std::vector<RecognizedLine::Glyph> out;
    tesseract::ResultIterator it(word);
    std::size_t offset = 0;
    while (true) {
        const std::string symbol = utf8Text(it, tesseract::RIL_SYMBOL);
        const auto symbolBox = box(it, tesseract::RIL_SYMBOL, width, height);
        if (symbol.empty() || !symbolBox || wordText.substr(offset, symbol.size()) != symbol) {
            return {};
        }
        out.push_back({{wordStart + offset, wordStart + offset + symbol.size()}, *symbolBox});
        offset += symbol.size();
        if (it.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) ||
            !it.Next(tesseract::RIL_SYMBOL)) {
            break;
        }
    }
    return offset == wordText.size() ? out : std::vector<RecognizedLine::Glyph>{};
}

// Grey levels with any transparency laid over white, the form Tesseract thresholds best.
QImage greyscale(const QImage& image) {
    if (!image.hasAlphaChannel()) {
        return image.convertToFormat(QImage::Format_Grayscale8);
    }
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

class TesseractTextRecognizer::Engine {
public:
    tesseract::TessBaseAPI api;
};

TesseractTextRecognizer::TesseractTextRecognizer(std::string language, std::string dataPath)
    : language_(std::move(language)), dataPath_(std::move(dataPath)) {
    // Tesseract splits each step of its network over a few OpenMP threads. The steps are
    // tiny, so the threads mostly spin waiting for one another: a little slower on an idle
    // machine and many times slower on a busy one. No nesting level may be active, which
    // runs every parallel region on the calling thread (what OMP_THREAD_LIMIT=1 does).
    // Only Tesseract uses OpenMP in this process.
    omp_set_max_active_levels(0);
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

TesseractTextRecognizer& TesseractTextRecognizer::shared() {
    static auto* recognizer = new TesseractTextRecognizer();
    return *recognizer;
}

std::unique_ptr<TesseractTextRecognizer::Engine> TesseractTextRecognizer::borrow() const {
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto engine = std::move(idle_.back());
            idle_.pop_back();
            return engine;
        }
        if (failed_) {
            return nullptr;
        }
    }
    auto engine = std::make_unique<Engine>();
    // Dictionaries off: they "correct" keys, tokens and addresses towards English words.
    // Tesseract's own chatter goes nowhere; a failure is logged below.
    std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "debug_file"};
    std::vector<std::string> values{"0", "0", "/dev/null"};
    int status = 0;
    {
        const std::lock_guard lock(loadMutex);
        status = engine->api.Init(dataPath_.empty() ? nullptr : dataPath_.c_str(), language_.c_str(),
                                  tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false);
    }
    if (status != 0) {
        const std::lock_guard lock(mutex_);
        if (!failed_) {
            log.error("Text recognition is unavailable: Tesseract could not load the language \"{}\"",
                      language_);
        }
        failed_ = true;
        return nullptr;
    }
    return engine;
}

void TesseractTextRecognizer::giveBack(std::unique_ptr<Engine> engine) const {
    engine->api.Clear();
    const std::lock_guard lock(mutex_);
    if (idle_.size() < idleEngineLimit) {
        idle_.push_back(std::move(engine));
    }
}

bool TesseractTextRecognizer::isAvailable() const {
    auto engine = borrow();
    if (!engine) {
        return false;
    }
    giveBack(std::move(engine));
    return true;
}

std::vector<RecognizedLine> TesseractTextRecognizer::recognize(const QImage& image) const {
    if (image.isNull() || image.width() < minimumImageSide || image.height() < minimumImageSide) {
        return {};
    }
    // The nesting limit set in the constructor holds only for the thread that made the
    // recognizer; a pool thread calling here starts with the default and would spin.
    omp_set_max_active_levels(0);
    const QImage grey = greyscale(image);
    if (grey.isNull()) {
        return {};
    }
    auto engine = borrow();
    if (!engine) {
        return {};
    }
    const int width = grey.width();
    const int height = grey.height();
    auto& api = engine->api;
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(grey.constBits(), width, height, 1, static_cast<int>(grey.bytesPerLine()));
    api.SetSourceResolution(sourceResolution);

    std::vector<RecognizedLine> lines;
    if (api.Recognize(nullptr) == 0) {
        const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) {
            do {
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || lines.empty()) {
                    if (!lines.empty() && lines.back().words.empty()) {
                        lines.pop_back();
                    }
                    lines.emplace_back();
                    lines.back().box =
                        box(*it, tesseract::RIL_TEXTLINE, width, height).value_or(NormalizedRect{});
                }
                const std::string word = utf8Text(*it, tesseract::RIL_WORD);
                const auto wordBox = box(*it, tesseract::RIL_WORD, width, height);
                if (word.empty() || !wordBox) {
                    continue;
                }
                auto& line = lines.back();
                if (!line.text.empty()) {
                    line.text += ' ';
                }
                const std::size_t start = line.text.size();
                line.text += word;
                line.words.push_back(
                    {{start, line.text.size()}, *wordBox, glyphs(*it, word, start, width, height)});
            } while (it->Next(tesseract::RIL_WORD));
        }
    }
    if (!lines.empty() && lines.back().words.empty()) {
        lines.pop_back();
    }
    giveBack(std::move(engine));
    return lines;
}

} // namespace orvel
