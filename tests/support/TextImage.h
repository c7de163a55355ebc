#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace orvel::test {

// Fixtures for text recognition: lines of text drawn black on white in DejaVu Sans (Debian's
// fonts-dejavu-core), with where each line was drawn. Needs a QGuiApplication.
struct TextImage {
    static constexpr int pointSize = 16;
    static constexpr int margin = 40;
    static constexpr int lineSpacing = 60;

    QImage image;
    QFont font;
    std::vector<QPoint> baselines; // of each line, in pixels
    QStringList lines;

    static QString fontFamily() {
        static const QString family = [] {
            const int id =
                QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            return families.isEmpty() ? QString() : families.first();
        }();
        return family;
    }

    static TextImage draw(QSize size, const QStringList& lines, QColor background = Qt::white) {
        TextImage out;
        out.lines = lines;
        out.image = QImage(size, QImage::Format_ARGB32);
        out.image.fill(background);
        EXPECT_FALSE(fontFamily().isEmpty()) << "DejaVu Sans is missing (fonts-dejavu-core)";
        out.font = QFont(fontFamily());
        out.font.setPointSize(pointSize);
        QPainter painter(&out.image);
        painter.setFont(out.font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(out.font);
        int baseline = margin + metrics.ascent();
        for (const QString& line : lines) {
            painter.drawText(margin, baseline, line);
            out.baselines.emplace_back(margin, baseline);
            baseline += lineSpacing;
        }
        return out;
    }

    // Where the characters [from, from + count) of a line were drawn: their advance across,
    // the font's ascent and descent down.
    QRect textRect(int line, qsizetype from, qsizetype count) const {
        const QFontMetrics metrics(font);
        const QString& text = lines[line];
        const int left = baselines[line].x() + metrics.horizontalAdvance(text.left(from));
        const int width = metrics.horizontalAdvance(text.mid(from, count));
        return {left, baselines[line].y() - metrics.ascent(), width, metrics.ascent() + metrics.descent()};
    }

    QRect textRect(int line, const QString& part) const {
        const qsizetype from = lines[line].indexOf(part);
        EXPECT_GE(from, 0) << part.toStdString();
        return textRect(line, from, part.size());
    }
};

} // namespace orvel::test
