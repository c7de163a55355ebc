#pragma once

#include "OrvelPlatform/Recognition/TextRecognitionModuleEntries.h"
#include "OrvelPlatform/Recognition/TextRecognizer.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// Text recognition with Tesseract 5 and its neural engine, dictionary correction off (keys
// and tokens are not words). Tesseract lives in tavra-ocr.so, loaded on first use so the
// program starts without it. Loading a language takes a few hundred milliseconds, so loaded
// engines are kept and reused; each call borrows one, and calls on several threads at once
// each get their own.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    static constexpr std::string_view defaultLanguage = "eng";
    // Loaded engines kept for reuse; more borrowed at once are freed when handed back.
    static constexpr std::size_t idleEngineLimit = 2;
    // Screens are near this density; Tesseract wants to be told one.
    static constexpr int sourceResolution = 96;

    // `dataPath`: the folder holding <language>.traineddata; empty means Tesseract's default
    // (TESSDATA_PREFIX, else the Debian package's folder). `moduleFile`: the module holding
    // Tesseract; when it cannot be loaded recognition is unavailable, as with a missing language.
    explicit TesseractTextRecognizer(std::string language = std::string(defaultLanguage),
                                     std::string dataPath = {},
                                     std::string moduleFile = ocr_module::fileName);
    ~TesseractTextRecognizer() override;

    TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
    TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

    // The application's recognizer. Never destroyed, so worker threads may still use it
    // while the process exits.
    static TesseractTextRecognizer& shared();

    // Whether the engine loads (the module and the language data are installed). Loads one on
    // first use.
    bool isAvailable() const;

    std::vector<RecognizedLine> recognize(const QImage& image) const override;

private:
    class Engine;
    struct Entries {
        TavraOcrOpenEntry* open = nullptr;
        TavraOcrCloseEntry* close = nullptr;
        TavraOcrClearEntry* clear = nullptr;
        TavraOcrRecognizeEntry* recognize = nullptr;
    };
    // The module's entry points, loading it on the first call; null when it cannot be loaded.
    // Called with `mutex_` held.
    const Entries* loadEntries() const;
    std::unique_ptr<Engine> borrow() const;
    void giveBack(std::unique_ptr<Engine> engine) const;

    std::string language_;
    std::string dataPath_;
    std::string moduleFile_;
    mutable std::mutex mutex_;
    mutable bool moduleTried_ = false;
    mutable Entries entries_;
    mutable std::vector<std::unique_ptr<Engine>> idle_;
    mutable bool failed_ = false;
};

} // namespace orvel
