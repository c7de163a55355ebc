/*
 * Shows one image in a scroll area and keeps its loading, zoom and overlay in step. setImage()
 * gives each new source a generation number, and startLoad() queues one job that decodes a quick
 * picture, then the full one if it differs, then looks for codes and text. Results are posted back
 * to applyPicture() and applyAnalysis(), which drop them unless their generation is still current.
 * setMagnification() turns the zoom into a canvas size, while userZoomed_ decides whether a resize
 * fits the image again.
 */
#include "OrvelUI/Preview/ImagePreview.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"
#include "OrvelUI/Preview/CodeScanner.h"
#include "OrvelUI/Preview/ImageCanvas.h"
#include "OrvelUI/Preview/ImageDecoder.h"
#include "OrvelUI/Preview/LiveTextAnalysis.h"

#include <QScrollBar>
#include <QThreadPool>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

// Decoding and recognition share a small pool of their own, so a burst of previews cannot
// starve the application's global pool.
QThreadPool& workers() {
    // Allocated once and not deleted: the destructor of a QThreadPool waits for its running jobs,
    // which would hold up process exit.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// The quick picture is decoded at what the view can show, at least this many pixels.
constexpr int quickPictureFloor = 512;

} // namespace

ImagePreview::ImagePreview(QWidget* parent, const TextRecognizer* recognizer)
    : QScrollArea(parent), recognizer_(recognizer != nullptr ? recognizer : &TesseractTextRecognizer::shared()),
      canvas_(new ImageCanvas), zoomAnimation_(new QVariantAnimation(this)), fadeAnimation_(new QVariantAnimation(this)),
      latest_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    // The canvas size is the zoom, so the scroll area must not stretch the canvas to the viewport.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    canvas_->resize(0, 0);
    setWidget(canvas_);
    connect(canvas_, &ImageCanvas::doubleClicked, this, &ImagePreview::onDoubleClick);

    zoomAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    // Drives setMagnification() directly: zoomTo() and fit() stop this animation, so going through
    // them would end it at its first tick.
    connect(zoomAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setMagnification(value.toDouble()); });
    fadeAnimation_->setDuration(fadeMilliseconds);
    fadeAnimation_->setStartValue(0.0);
    fadeAnimation_->setEndValue(1.0);
    connect(fadeAnimation_, &QVariantAnimation::valueChanged, canvas_,
            [this](const QVariant& value) { canvas_->setOpacity(value.toDouble()); });
}

ImagePreview::~ImagePreview() {
    // Workers still running see a newer generation and stop before their next step.
    latest_->store(generation_ + 1);
}

void ImagePreview::setImage(const ImageSource& source) {
    // The generation check lets the first call through even when its source is empty and so equals
    // the initial source_.
    if (generation_ > 0 && source == source_) {
        return;
    }
    source_ = source;
    ++generation_;
    latest_->store(generation_);
    userZoomed_ = false;
    fullShown_ = false;
    // Both animations stop before the canvas is cleared; a later zoom tick would give the blank
    // canvas a size of at least 1 x 1 again.
    zoomAnimation_->stop();
    fadeAnimation_->stop();
    canvas_->setAnalysis(std::nullopt);
    // The null picture also tells applyPicture() that the next one is the first of its load and
    // needs layout and fade.
    canvas_->setPicture({});
    imageSize_ = {};
    canvas_->resize(0, 0);
    if (!source_.isEmpty()) {
        startLoad();
    }
}

void ImagePreview::startLoad() {
    const std::uint64_t generation = generation_;
    const ImageSource source = source_;
    // Device pixels: an 800 x 600 viewport at ratio 2 gives a quick limit of 1600, while one of
    // 200 x 150 at ratio 1 falls back to 512.
    const QSize view = viewport()->size() * devicePixelRatioF();
    const int quickLimit = std::max({quickPictureFloor, view.width(), view.height()});
    const TextRecognizer* recognizer = recognizer_;
    // The job holds its own reference to the counter, so it can still read it after the preview is
    // destroyed. Everything else it needs is copied here too; it reaches the preview only through
    // the reply.
    std::shared_ptr<std::atomic<std::uint64_t>> latest = latest_;
    const MainThreadReply<ImagePreview> reply(this);
    workers().start([=] {
        const auto stale = [&] { return latest->load() != generation; };
        ImageDecoder::Decoded quick = ImageDecoder::decode(source, quickLimit);
        if (stale() || quick.image.isNull()) {
            return;
        }
        // A 400 x 300 PNG is within the limit, so the quick picture is already the full one and is
        // not decoded twice. One of 6000 x 4000 with a limit of 1600 comes out at 1600 x 1067
        // against a full size of 4096 x 2731, so a second decode follows.
        const bool quickIsFull = quick.image.size() == quick.fullSize;
        reply.post([generation, image = quick.image, size = quick.fullSize, quickIsFull](ImagePreview& view) {
            view.applyPicture(generation, quickIsFull ? Stage::full : Stage::quick, image, size);
        });
        QImage full = quickIsFull ? quick.image : ImageDecoder::decode(source).image;
        if (stale() || full.isNull()) {
            return;
        }
        if (!quickIsFull) {
            reply.post([generation, image = full, size = quick.fullSize](ImagePreview& view) {
                view.applyPicture(generation, Stage::full, image, size);
            });
        }
        LiveTextAnalysis analysis;
        analysis.codes = CodeScanner::scan(full);
        // Last check before recognition; a result that goes stale while the recognizer runs is
        // dropped by applyAnalysis() instead.
        if (stale()) {
            return;
        }
        analysis.lines = recognizer->recognize(full);
        reply.post([generation, analysis = std::move(analysis)](ImagePreview& view) mutable {
            view.applyAnalysis(generation, std::move(analysis));
        });
    });
}

void ImagePreview::applyPicture(std::uint64_t generation, Stage stage, const QImage& image, QSize fullSize) {
    if (generation != generation_ || (stage == Stage::quick && fullShown_)) {
        return;
    }
    // Must be read before setPicture() below replaces the picture.
    const bool first = canvas_->picture().isNull();
    fullShown_ = stage == Stage::full;
    canvas_->setPicture(image);
    // The full picture only swaps pixels: the canvas is sized from imageSize_, which is the same
    // for both stages, so a zoom made since the quick picture survives.
    if (!first) {
        emit pictureShown(fullShown_);
        return;
    }
    // One image pixel covers one device pixel at 100 %.
    imageSize_ = QSizeF(fullSize) / devicePixelRatioF();
    magnification_ = 1;
    canvas_->resize(imageSize_.toSize());
    // With an empty viewport this changes nothing, and the canvas stays at 100 % until a resize
    // event fits it.
    fit(false);
    // Both branches set the opacity, because setImage() may have stopped an earlier fade halfway.
    if (Appearance::current().reduceMotion()) {
        canvas_->setOpacity(1);
    } else {
        canvas_->setOpacity(0);
        fadeAnimation_->start();
    }
    emit pictureShown(fullShown_);
}

void ImagePreview::applyAnalysis(std::uint64_t generation, LiveTextAnalysis analysis) {
    if (generation != generation_) {
        return;
    }
    // When nothing was found, analysisShown() is not emitted.
    if (analysis.lines.empty() && analysis.codes.empty()) {
        return;
    }
    canvas_->setAnalysis(std::move(analysis));
    emit analysisShown();
}

std::optional<double> ImagePreview::fittedMagnification(QSizeF bounds, QSizeF image) {
    if (image.width() <= 0 || image.height() <= 0 || bounds.width() <= 0 || bounds.height() <= 0) {
        return std::nullopt;
    }
    // A 2000 x 1000 image in 1000 x 800 gives min(1, 960 / 2000, 760 / 1000) = 0.48. Bounds under
    // 40 wide make the quotient negative, which the clamp below raises to minMagnification.
    const double m = std::min({1.0, (bounds.width() - 2 * fitMargin) / image.width(),
                               (bounds.height() - 2 * fitMargin) / image.height()});
    return std::clamp(m, minMagnification, maxMagnification);
}

void ImagePreview::fit(bool animated) {
    // The whole area, as if no scroll bar were shown: those of a zoomed picture go with the fit.
    const auto m = fittedMagnification(QSizeF(maximumViewportSize()), imageSize_);
    if (!m) {
        return;
    }
    // A zoom still running would overwrite the new size at its next tick. A new animation starts
    // from wherever the old one had got to.
    zoomAnimation_->stop();
    if (animated && !Appearance::current().reduceMotion()) {
        zoomAnimation_->setDuration(250);
        zoomAnimation_->setStartValue(magnification_);
        zoomAnimation_->setEndValue(*m);
        zoomAnimation_->start();
    } else {
        setMagnification(*m);
    }
}

void ImagePreview::setMagnification(double magnification) {
    magnification_ = std::clamp(magnification, minMagnification, maxMagnification);
    const QSizeF size = imageSize_ * magnification_;
    // At least one pixel a side: a strip 8 wide at 0.05 would otherwise round from 0.4 to 0.
    canvas_->resize(std::max(1, static_cast<int>(std::lround(size.width()))),
                    std::max(1, static_cast<int>(std::lround(size.height()))));
}

void ImagePreview::zoomTo(double magnification, QPointF anchor) {
    if (imageSize_.isEmpty()) {
        return;
    }
    zoomAnimation_->stop();
    // The image point under the anchor, as a fraction of the picture.
    const QPointF onCanvas = canvas_->mapFrom(viewport(), anchor.toPoint());
    // Fractions stay valid across the resize, where canvas coordinates would not.
    const double fx = canvas_->width() > 0 ? onCanvas.x() / canvas_->width() : 0.5;
    const double fy = canvas_->height() > 0 ? onCanvas.y() / canvas_->height() : 0.5;
    setMagnification(magnification);
    // Lay out the resized canvas before moving the scroll bars to it.
    QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
    // With the anchor at x = 300 over the middle of a canvas 1000 wide, zooming to 2000 gives 0.5
    // * 2000 - 300 = 700. The scroll bar clamps values outside its range, as when the canvas is
    // smaller than the viewport.
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(fx * canvas_->width() - anchor.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(fy * canvas_->height() - anchor.y())));
}

void ImagePreview::onDoubleClick(QPointF canvasPosition) {
    // Below 100 % it zooms to 100 % around the clicked point; from there up, including larger
    // zooms, it returns to the fit. The small tolerance keeps a value just short of 1 from
    // counting as zoomed out.
    if (magnification_ < 0.99) {
        userZoomed_ = true;
        zoomTo(1.0, canvas_->mapTo(viewport(), canvasPosition.toPoint()));
    } else {
        // Lets later resizes fit the image again.
        userZoomed_ = false;
        fit(true);
    }
}

void ImagePreview::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A zoom the user chose is kept when the view changes size.
    if (!userZoomed_) {
        fit(false);
    }
}

void ImagePreview::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier) || imageSize_.isEmpty()) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // One notch (120) zooms by about a fifth.
    const double factor = std::pow(1.0015, event->angleDelta().y());
    userZoomed_ = true;
    // A notch up multiplies by 1.0015^120, about 1.197, and a notch down divides by the same, so
    // the two cancel out unless setMagnification() clamps one of them.
    zoomTo(magnification_ * factor, event->position());
    event->accept();
}

void ImagePreview::waitForBackgroundWork() {
    workers().waitForDone();
}

} // namespace orvel
