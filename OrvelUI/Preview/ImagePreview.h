#pragma once

#include "OrvelUI/Preview/ImageSource.h"

#include <QScrollArea>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class QImage;
class QVariantAnimation;

namespace orvel {

class ImageCanvas;
class TextRecognizer;
struct LiveTextAnalysis;

// A zoomable image (Ctrl+scroll, double-click for 100 % and back) with the text and codes found
// in it over the picture. Decoding, text recognition and code scanning run on worker threads;
// each load carries a generation number and a result of an older load is dropped.
class ImagePreview final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr double minMagnification = 0.05;
    static constexpr double maxMagnification = 8.0;
    // Space kept free around a fitted image, on each side.
    static constexpr double fitMargin = 20;
    static constexpr int fadeMilliseconds = 180;

    // `recognizer`: nullptr uses the application's Tesseract recognizer. Not owned; it must
    // outlive the background work (waitForBackgroundWork()).
    explicit ImagePreview(QWidget* parent = nullptr, const TextRecognizer* recognizer = nullptr);
    ~ImagePreview() override;

    // A different image blanks the view at once, resets the zoom and loads the new one; the
    // same image keeps the picture, its text and the zoom.
    void setImage(const ImageSource& source);
    const ImageSource& image() const { return source_; }
    std::uint64_t generation() const { return generation_; }

    // The laid-out size of the image at 100 %, in device-independent pixels.
    QSizeF imageSize() const { return imageSize_; }
    double magnification() const { return magnification_; }
    bool userZoomed() const { return userZoomed_; }
    // Zooms keeping the image point under `anchor` (viewport coordinates) in place.
    void zoomTo(double magnification, QPointF anchor);
    void fit(bool animated);
    ImageCanvas* canvas() const { return canvas_; }

    // Magnification that fits an image into bounds with fitMargin to spare on each side, never
    // above 100 %; nullopt while either size is empty.
    static std::optional<double> fittedMagnification(QSizeF bounds, QSizeF image);

    // Waits for every decode and recognition started by any image preview (tests, shutdown).
    static void waitForBackgroundWork();

signals:
    // A picture of the current image is on screen (first a quick one at the view's size, then
    // the full one).
    void pictureShown(bool full);
    // The text and codes of the current image are drawn over it.
    void analysisShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum class Stage { quick, full };
    void startLoad();
    void applyPicture(std::uint64_t generation, Stage stage, const QImage& image, QSize fullSize);
    void applyAnalysis(std::uint64_t generation, LiveTextAnalysis analysis);
    void setMagnification(double magnification);
    void onDoubleClick(QPointF canvasPosition);

    const TextRecognizer* recognizer_;
    ImageCanvas* canvas_;
    QVariantAnimation* zoomAnimation_;
    QVariantAnimation* fadeAnimation_;
    ImageSource source_;
    std::uint64_t generation_ = 0;
    // The newest generation, read by the workers to skip work nobody will see.
    std::shared_ptr<std::atomic<std::uint64_t>> latest_;
    QSizeF imageSize_;
    double magnification_ = 1;
    bool userZoomed_ = false;
    bool fullShown_ = false;
};

} // namespace orvel
