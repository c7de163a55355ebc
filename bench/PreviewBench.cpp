// Image previews: how soon a large photo shows, and that reading its text leaves the main
// thread free. A program of its own: the previews need a QApplication (widgets), which the
// other benchmarks' QGuiApplication would rule out.
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"
#include "OrvelUI/Preview/ImageCanvas.h"
#include "OrvelUI/Preview/ImageDecoder.h"
#include "OrvelUI/Preview/ImagePreview.h"
#include "OrvelUI/Preview/PDFPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace orvel;

// Reads no text: the first-picture benchmark measures decoding only.
class NoRecognizer final : public TextRecognizer {
public:
    std::vector<RecognizedLine> recognize(const QImage&) const override { return {}; }
};

QTemporaryDir& scratch() {
    static QTemporaryDir folder;
    return folder;
}

// A 12-megapixel camera-like JPEG (4000 x 3000): gradients and noise, so it compresses as
// photos do.
QString photoPath() {
    static const QString path = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int noise = static_cast<int>(random.bounded(24));
                line[x] = qRgb((x * 255 / 4000 + noise) & 0xFF, (y * 255 / 3000 + noise) & 0xFF, (128 + noise) & 0xFF);
            }
        }
        const QString file = scratch().filePath("photo-12mp.jpg");
        image.save(file, "JPG", 90);
        return file;
    }();
    return path;
}

QString textImagePath() {
    static const QString path = [] {
        QImage image(1600, 1000, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(28);
        painter.setFont(font);
        for (int line = 0; line < 20; ++line) {
            painter.drawText(40, 60 + line * 44, QStringLiteral("Line %1 of a screenshot full of words to read").arg(line));
        }
        painter.end();
        const QString file = scratch().filePath("text.png");
        image.save(file);
        return file;
    }();
    return path;
}

void ensureApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "tavra-preview-bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// From setImage() on the main thread to a scaled picture on screen.
void BM_ImagePreviewFirstPicture12MP(benchmark::State& state) {
    ensureApplication();
    const QString path = photoPath();
    NoRecognizer recognizer;
    for (auto _ : state) {
        ImagePreview preview(nullptr, &recognizer);
        preview.resize(900, 700);
        bool shown = false;
        QObject::connect(&preview, &ImagePreview::pictureShown, [&] { shown = true; });
        QElapsedTimer elapsed;
        elapsed.start();
        preview.setImage(ImageSource::file(path));
        while (!shown) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        state.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
        ImagePreview::waitForBackgroundWork();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ImagePreviewFirstPicture12MP)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The decodes behind it, on the worker: at the view's size, and at the full preview size.
void BM_DecodeForView12MP(benchmark::State& state) {
    const QString path = photoPath();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ImageDecoder::decode(ImageSource::file(path), 900));
    }
}
BENCHMARK(BM_DecodeForView12MP)->Unit(benchmark::kMillisecond);

void BM_DecodeFull12MP(benchmark::State& state) {
    const QString path = photoPath();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ImageDecoder::decode(ImageSource::file(path)));
    }
}
BENCHMARK(BM_DecodeFull12MP)->Unit(benchmark::kMillisecond)->Iterations(5);

// While Tesseract reads a screenshot of text, a 1 ms timer on the main thread keeps firing:
// the counter is the longest gap between two ticks (the main thread's worst stall).
void BM_RecognitionKeepsMainThreadFree(benchmark::State& state) {
    ensureApplication();
    if (!TesseractTextRecognizer::shared().isAvailable()) {
        state.SkipWithError("no Tesseract language data");
        return;
    }
    const QString path = textImagePath();
    double worstGap = 0;
    for (auto _ : state) {
        ImagePreview preview;
        preview.resize(900, 700);
        bool analysed = false;
        QObject::connect(&preview, &ImagePreview::analysisShown, [&] { analysed = true; });
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        sinceTick.start();
        tick.start();
        preview.setImage(ImageSource::file(path));
        while (!analysed) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        tick.stop();
        state.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
        worstGap = std::max(worstGap, static_cast<double>(gap) / 1e6);
    }
    state.counters["worst_main_gap_ms"] = worstGap;
}
BENCHMARK(BM_RecognitionKeepsMainThreadFree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// A 3-page PDF with a line of text on each page.
QString pdfPath() {
    static const QString path = [] {
        const QString file = scratch().filePath("three.pdf");
        QPdfWriter writer(file);
        QPainter painter(&writer);
        for (int page = 1; page <= 3; ++page) {
            if (page > 1) {
                writer.newPage();
            }
            painter.drawText(200, 400, QStringLiteral("Page %1").arg(page));
        }
        return file;
    }();
    return path;
}

// From the first PDF preview's creation to its pages counted, the loading of the module of the
// web page, video and PDF views (and their libraries) included. Once per process: the module
// stays loaded, so it runs before any other view of that module.
bool hostedViewMade = false;

void BM_FirstPDFPreviewWithModuleLoad(benchmark::State& state) {
    ensureApplication();
    const QString path = pdfPath();
    for (auto _ : state) {
        if (hostedViewMade) {
            state.SkipWithError("the module is loaded already: run this benchmark first");
            break;
        }
        QElapsedTimer elapsed;
        elapsed.start();
        PDFPreview preview;
        preview.resize(420, 500);
        preview.setSource(path);
        const int pages = preview.pageCount();
        state.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
        hostedViewMade = true;
        if (pages != 3) {
            state.SkipWithError("the PDF did not open");
        }
    }
}
BENCHMARK(BM_FirstPDFPreviewWithModuleLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same once the module is in: what every later PDF preview costs.
void BM_PDFPreviewOpen(benchmark::State& state) {
    ensureApplication();
    const QString path = pdfPath();
    for (auto _ : state) {
        PDFPreview preview;
        preview.resize(420, 500);
        preview.setSource(path);
        hostedViewMade = true;
        if (preview.pageCount() != 3) {
            state.SkipWithError("the PDF did not open");
        }
    }
}
BENCHMARK(BM_PDFPreviewOpen)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
