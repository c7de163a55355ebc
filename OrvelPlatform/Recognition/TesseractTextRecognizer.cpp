/*
 * Turns an image into lines of text with boxes, calling the engine through function pointers found
 * in a loaded module. recognize makes the image grey, borrows an engine and has the module call
 * LineBuilder back for each word, then returns the engine. An engine is either in `idle_` or with
 * one borrower. `mutex_` guards that list and the load state, but is not held while an engine
 * opens or recognizes. A failed load is remembered and not tried again.
 */
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"

#include "OrvelCore/Base/LoadableModule.h"
#include "OrvelCore/Base/Log.h"

#include <QImage>
#include <QPainter>

#include <utility>

namespace orvel {

namespace {

const Logger log("platform");

// Tesseract's smallest image side; smaller ones fail inside the engine.
constexpr int minimumImageSide = 3;

NormalizedRect normalized(const TavraOcrBox& box, int width, int height) {
    return NormalizedRect::fromTopLeftPixels(box.left, box.top, box.right, box.bottom, width, height);
}

// Grey levels with any transparency laid over white, the form Tesseract thresholds best.
QImage greyscale(const QImage& image) {
    if (!image.hasAlphaChannel()) {
        return image.convertToFormat(QImage::Format_Grayscale8);
    }
    QImage flat(image.size(), QImage::Format_RGB32);
    // A QImage made from a size and format has undefined pixels, so it must be filled before
    // anything is blended onto it.
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

// Builds the lines from the words the module hands over, in reading order.
struct LineBuilder {
    // Must be the size of the image given to the module, as its boxes are scaled by it.
    int width;
    int height;
    std::vector<RecognizedLine> lines;

    void add(const TavraOcrWord& word) {
        // The very first word opens a line even if it is not marked as starting one, so
        // lines.back() below is valid.
        if (word.startsLine || lines.empty()) {
            // A line that gained no words is dropped once the next begins; recognize does the same
            // for the last one.
            if (!lines.empty() && lines.back().words.empty()) {
                lines.pop_back();
            }
            lines.emplace_back();
            lines.back().box = word.hasLineBox ? normalized(word.lineBox, width, height) : NormalizedRect{};
        }
        // Skipped only after its line was opened; otherwise the words after it would join the
        // previous line.
        if (word.size == 0 || !word.hasBox) {
            return;
        }
        auto& line = lines.back();
        if (!line.text.empty()) {
            line.text += ' ';
        }
        // Taken after the space is added. If the line holds "ab", the word "cd" gets the range 3
        // to 5, and its glyph at 0 to 1 becomes 3 to 4.
        const std::size_t start = line.text.size();
        line.text.append(word.text, word.size);
        std::vector<RecognizedLine::Glyph> glyphs;
        glyphs.reserve(word.glyphCount);
        for (std::size_t i = 0; i < word.glyphCount; ++i) {
            const auto& glyph = word.glyphs[i];
            glyphs.push_back({{start + glyph.start, start + glyph.end}, normalized(glyph.box, width, height)});
        }
        line.words.push_back({{start, line.text.size()}, normalized(word.box, width, height), std::move(glyphs)});
    }

    static void sink(void* context, const TavraOcrWord* word) { static_cast<LineBuilder*>(context)->add(*word); }
};

} // namespace

// Sole owner of one open handle. Copying is deleted because two owners would close the handle
// twice.
class TesseractTextRecognizer::Engine {
public:
    Engine(void* handle, TavraOcrCloseEntry* close) : handle(handle), close_(close) {}
    ~Engine() { close_(handle); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void* const handle;

private:
    TavraOcrCloseEntry* close_;
};

TesseractTextRecognizer::TesseractTextRecognizer(std::string language, std::string dataPath, std::string moduleFile)
    : language_(std::move(language)), dataPath_(std::move(dataPath)), moduleFile_(std::move(moduleFile)) {}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

TesseractTextRecognizer& TesseractTextRecognizer::shared() {
    static auto* recognizer = new TesseractTextRecognizer();
    return *recognizer;
}

const TesseractTextRecognizer::Entries* TesseractTextRecognizer::loadEntries() const {
    // Marked before the attempt, so a module that fails to load is neither loaded nor logged
    // again.
    if (!moduleTried_) {
        moduleTried_ = true;
        const auto module = LoadableModule::shared(moduleFile_);
        if (!module) {
            log.error("Text recognition is unavailable: {}", module.error());
        } else {
            const Entries found{(*module)->function<TavraOcrOpenEntry>(ocr_module::openEntry),
                                (*module)->function<TavraOcrCloseEntry>(ocr_module::closeEntry),
                                (*module)->function<TavraOcrClearEntry>(ocr_module::clearEntry),
                                (*module)->function<TavraOcrRecognizeEntry>(ocr_module::recognizeEntry)};
            // Stored only when all four were found, which is why testing `open` alone is enough
            // below.
            if (found.open && found.close && found.clear && found.recognize) {
                entries_ = found;
            } else {
                log.error("Text recognition is unavailable: {} lacks its entry points", (*module)->path().string());
            }
        }
    }
    return entries_.open ? &entries_ : nullptr;
}

std::unique_ptr<TesseractTextRecognizer::Engine> TesseractTextRecognizer::borrow() const {
    const Entries* entries = nullptr;
    {
        const std::lock_guard lock(mutex_);
        // Idle engines are handed out even after a failure; `failed_` stops only new loads.
        if (!idle_.empty()) {
            auto engine = std::move(idle_.back());
            idle_.pop_back();
            return engine;
        }
        if (failed_) {
            return nullptr;
        }
        entries = loadEntries();
        if (!entries) {
            failed_ = true;
            return nullptr;
        }
    }
    // Opened without the lock because loading is slow. Two threads that find no idle engine
    // therefore each open their own.
    void* handle = entries->open(dataPath_.empty() ? nullptr : dataPath_.c_str(), language_.c_str());
    if (!handle) {
        const std::lock_guard lock(mutex_);
        // Several threads can fail here at the same time; only the first one logs it.
        if (!failed_) {
            log.error("Text recognition is unavailable: Tesseract could not load the language \"{}\"",
                      language_);
        }
        failed_ = true;
        return nullptr;
    }
    return std::make_unique<Engine>(handle, entries->close);
}

void TesseractTextRecognizer::giveBack(std::unique_ptr<Engine> engine) const {
    // Cleared before it enters `idle_`, where another thread can take it at once. Reading
    // `entries_` needs no lock, as it no longer changes once an engine exists.
    entries_.clear(engine->handle);
    const std::lock_guard lock(mutex_);
    // A surplus engine stays in the parameter and is closed when that is destroyed, after the lock
    // is released.
    if (idle_.size() < idleEngineLimit) {
        idle_.push_back(std::move(engine));
    }
}

bool TesseractTextRecognizer::isAvailable() const {
    // The engine opened for this check normally stays idle afterwards, so the next recognize call
    // can start without loading one.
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
    const QImage grey = greyscale(image);
    if (grey.isNull()) {
        return {};
    }
    auto engine = borrow();
    if (!engine) {
        return {};
    }
    LineBuilder builder{grey.width(), grey.height(), {}};
    // The line length is passed separately because QImage pads rows to four bytes: a grey image 10
    // pixels wide has 12-byte rows.
    if (entries_.recognize(engine->handle, grey.constBits(), grey.width(), grey.height(),
                           static_cast<int>(grey.bytesPerLine()), sourceResolution, LineBuilder::sink,
                           &builder) != 0) {
        // A non-zero result discards the lines gathered so far, but the engine is still handed
        // back for reuse.
        builder.lines.clear();
    }
    auto lines = std::move(builder.lines);
    if (!lines.empty() && lines.back().words.empty()) {
        lines.pop_back();
    }
    giveBack(std::move(engine));
    return lines;
}

} // namespace orvel
