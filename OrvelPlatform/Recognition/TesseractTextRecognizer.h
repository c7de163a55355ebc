#pragma once

#include "OrvelPlatform/Recognition/TextRecognizer.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// Text recognition with Tesseract 5 and its neural engine, dictionary correction off (keys
// and tokens are not words). Loading a language takes a few hundred milliseconds, so loaded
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
    // (TESSDATA_PREFIX, else the Debian package's folder).
    explicit TesseractTextRecognizer(std::string language = std::string(defaultLanguage),
                                     std::string dataPath = {});
    ~TesseractTextRecognizer() override;

    TesseractTextRecognizer(const TesseractTextRecognizer&) = delete;
    TesseractTextRecognizer& operator=(const TesseractTextRecognizer&) = delete;

    // The application's recognizer. Never destroyed, so worker threads may still use it
    // while the process exits.
    static TesseractTextRecognizer& shared();

    // Whether the engine loads (the language data is installed). Loads one on first use.
    bool isAvailable() const;

    std::vector<RecognizedLine> recognize(const QImage& image) const override;

private:
    class Engine;
    std::unique_ptr<Engine> borrow() const;
    void giveBack(std::unique_ptr<Engine> engine) const;

    std::string language_;
    std::string dataPath_;
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<Engine>> idle_;
    mutable bool failed_ = false;
};

} // namespace orvel
