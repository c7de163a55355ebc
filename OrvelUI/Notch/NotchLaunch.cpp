#include "OrvelUI/Notch/NotchLaunch.h"

#include "OrvelUI/Notch/NotchCalibration.h"
#include "OrvelUI/Notch/NotchPulseView.h"
#include "OrvelUI/Notch/NotchShelfController.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <system_error>
#include <utility>

namespace orvel::NotchLaunch {
namespace {

bool has(std::span<const std::string> arguments, std::string_view flag) {
    return std::ranges::find(arguments, flag) != arguments.end();
}

// The calibration lives until the process ends.
NotchCalibration* calibration = nullptr;

} // namespace

void run(std::span<const std::string> arguments, Context context) {
    NotchShelfController& notch = context.notch;
    if (!has(arguments, "--snapshot") && !has(arguments, "--bench-open")) {
        notch.rebuild();
    }
    if (const auto flag = std::ranges::find(arguments, "--pulse-frames");
        flag != arguments.end() && std::next(flag) != arguments.end()) {
        const std::filesystem::path folder(*std::next(flag));
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        notch.rebuild();
        QTimer::singleShot(framesStartDelayMs, &notch, [folder, context] { writePulseFrames(folder, context); });
    }
    if (has(arguments, "--notch-calibrate") && calibration == nullptr) {
        calibration = new NotchCalibration(context.defaults, context.out);
        calibration->open();
        // Its windows go while the application still exists.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            delete std::exchange(calibration, nullptr);
        });
    }
    if (has(arguments, "--pulse-demo")) {
        QPointer<NotchShelfController> held(&notch);
        for (const int at : demoPulsesMs) {
            QTimer::singleShot(at, &notch, [held] {
                if (held) {
                    held->pulse();
                }
            });
        }
        QTimer::singleShot(demoQuitMs, &notch, context.quit);
    }
}

void writePulseFrames(const std::filesystem::path& folder, Context context) {
    const std::vector<NotchPulseView*> pulses = context.notch.pulses();
    if (pulses.empty()) {
        context.out << "no notch\n" << std::flush;
        context.quit();
        return;
    }
    context.notch.pulse();
    QPointer<NotchPulseView> view(pulses.front());
    // Each frame is drawn for its own time on the pulse's timeline, so late timers on a busy machine
    // still record one whole pulse; the timers only pace the writing. The quit follows the last frame.
    for (int k = 0; k < frameCount; ++k) {
        QTimer::singleShot(frameSpacingMs * k, Qt::PreciseTimer, &context.notch, [view, k, folder, context] {
            if (view) {
                writePulseFrame(*view, k, folder);
            }
            if (k == frameCount - 1) {
                QTimer::singleShot(framesQuitMs - frameSpacingMs * k, &context.notch, context.quit);
            }
        });
    }
}

bool writePulseFrame(NotchPulseView& view, int index, const std::filesystem::path& folder) {
    const QSize size(static_cast<int>(view.width() * frameScale), static_cast<int>(view.height() * frameScale));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgbF(0.23f, 0.29f, 0.54f, 1.0f));
    {
        QPainter painter(&image);
        painter.scale(frameScale, frameScale);
        painter.setRenderHint(QPainter::Antialiasing);
        // There is no camera housing on this screen: its silhouette stands in, so the frames show
        // the pulse growing out of a notch.
        const NotchMeasures measures = view.measures();
        const QSizeF notch = view.notchSize();
        const double w = measures.drawnWidth(notch.width());
        painter.fillPath(NotchShape{6, measures.fillRadius()}.path(QRectF((view.width() - w) / 2, 0, w, notch.height())),
                         Qt::black);
        view.paintPulse(painter, view.frameAt(frameSpacingMs * index / 1000.0));
    }
    const std::filesystem::path file = folder / fmt::format("f{:02d}.png", index);
    return image.save(QString::fromStdString(file.string()), "PNG");
}

} // namespace orvel::NotchLaunch
