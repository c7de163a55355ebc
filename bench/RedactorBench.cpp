// Redacting a full-screen screenshot (1440x900) with text recognition: the time the search
// panel's redact action takes.

#include "OrvelCore/Base/Url.h"
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"
#include "OrvelServices/Secrets/Redactor.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

using namespace orvel;

// Gives the process one Qt application, which painting text with QFont needs. An instance that
// already exists is kept, since Qt allows only one at a time.
void ensureGuiApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // A platform chosen in the environment wins; otherwise the offscreen plugin lets the run work
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Static because QGuiApplication keeps referring to argc and argv for its whole life, which
    // outlasts this call.
    static int argc = 1;
    static char name[] = "tavra-bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// A window-like screenshot: a title bar, a sidebar and an editor full of text at screen
// sizes, with an address, a key and a phone number among ordinary lines.
QImage screenshot() {
    QImage image(1440, 900, QImage::Format_ARGB32);
    image.fill(QColor(246, 246, 246));
    // If the font cannot be loaded the id is -1, the family list is empty and value(0) yields an
    // empty name, so Qt picks a default font instead.
    const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(15);
    QPainter painter(&image);
    painter.setFont(font);
    painter.fillRect(0, 0, 1440, 36, QColor(222, 222, 226));
    painter.fillRect(0, 36, 260, 864, QColor(236, 238, 242));
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(620, 24, "Project notes - Editor");
    const char* sidebar[] = {"Inbox", "Drafts", "Sent", "Archive", "Projects", "Settings"};
    int y = 80;
    for (const char* item : sidebar) {
        painter.drawText(24, y, item);
        y += 34;
    }
    const char* body[] = {
        "Deployment checklist for the staging environment",
        "1. Update the configuration and restart the workers",
        "2. Send the release notes to ops-team@example.com before noon",
        "3. Rotate the keys: api_key=Zx3Ht8Xo6Li3Xl0Rf1Lt",
        "4. On-call phone for tonight: +1 415 555 0100",
        "The quick brown fox jumps over the lazy dog while the build runs.",
        "Remember that the cache is cleared every night at two o'clock.",
        "Meeting moved to Thursday afternoon in the large room.",
    };
    y = 80;
    // Eight lines of 32 px plus a 16 px gap make 272 px a block, so blocks start at 80, 352 and
    // 624. The last baseline is 624 + 7 * 32 = 848, inside the 900 px height; a fourth block would
    // start at 896 and run off the image.
    for (int block = 0; block < 3; ++block) {
        for (const char* line : body) {
            painter.drawText(290, y, line);
            y += 32;
        }
        y += 16;
    }
    // Ends painting while the image is still local, so no painter is active on it when it is
    // returned.
    painter.end();
    return image;
}

void BM_RedactScreenshot(benchmark::State& state) {
    ensureGuiApplication();
    // The process id keeps two runs at the same time from sharing, and deleting, one folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("tavra-bench-redactor-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "screenshot.png";
    screenshot().save(QString::fromStdString(file.string()), "png");
    const Url url = Url::fileUrl(file.string());
    // Loading the engine is a one-time cost of the process, not of a redaction.
    if (!TesseractTextRecognizer::shared().isAvailable()) {
        state.SkipWithError("Tesseract's English data is not installed");
        return;
    }
    std::int64_t boxes = 0;
    for (auto _ : state) {
        const auto result = Redactor::redact(url);
        // A failed redaction counts as 0, and the counter shows the last iteration, not a sum.
        boxes = result ? result->count : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["boxes"] = static_cast<double>(boxes);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RedactScreenshot)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
