/*
 * Makes small video and PDF files for tests to open. For the video, frames are painted, saved as
 * JPEGs in memory and wrapped in the nested chunks of an AVI file. Inner chunks are finished
 * first, because an outer chunk starts with the size of what it holds. The PDF is painted through
 * Qt's QPdfWriter.
 */
#include "TestMedia.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <cstdint>
#include <vector>

namespace orvel::test {
namespace {

// Lowest byte first whatever the host's byte order, as AVI needs: 0x10 becomes 10 00 00 00.
void put32(QByteArray& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}
void put16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}
// The size counts the body alone, not the 8-byte header or the padding that keeps chunks on even
// offsets. A 5-byte body gives 4 + 4 + 5 + 1 = 14 bytes with a stored size of 5.
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray out(id, 4);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    if (body.size() % 2 != 0) {
        out.append('\0');
    }
    return out;
}
QByteArray list(const char* type, const QByteArray& body) {
    return chunk("LIST", QByteArray(type, 4) + body);
}

} // namespace

bool writeTestVideo(const QString& path, int frames, int framesPerSecond, int width, int height) {
    std::vector<QByteArray> jpegs;
    std::uint32_t largest = 0;
    for (int i = 0; i < frames; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 36) % 360, 200, 220));
        // The black bar moves right: at 160 pixels and 10 frames it is 16 wide and starts at x =
        // 48 in frame 3.
        QPainter(&image).fillRect(i * width / frames, 0, width / frames, height, Qt::black);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPG", 85)) {
            return false;
        }
        largest = std::max(largest, static_cast<std::uint32_t>(bytes.size()));
        jpegs.push_back(bytes);
    }
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);

    QByteArray avih;
    // Microseconds per frame: 100,000 at 10 frames per second. The rate must not be 0.
    put32(avih, static_cast<std::uint32_t>(1'000'000 / framesPerSecond));
    put32(avih, largest * static_cast<std::uint32_t>(framesPerSecond));
    put32(avih, 0);
    put32(avih, 0x10); // has an index
    put32(avih, static_cast<std::uint32_t>(frames));
    put32(avih, 0);
    put32(avih, 1);
    put32(avih, largest);
    put32(avih, w);
    put32(avih, h);
    for (int i = 0; i < 4; ++i) {
        put32(avih, 0);
    }

    QByteArray strh("vidsMJPG", 8);
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put32(strh, 0);
    put32(strh, 1);                                          // scale
    put32(strh, static_cast<std::uint32_t>(framesPerSecond)); // rate
    put32(strh, 0);
    put32(strh, static_cast<std::uint32_t>(frames));
    put32(strh, largest);
    put32(strh, 0xFFFFFFFF);
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put16(strh, static_cast<std::uint16_t>(w));
    put16(strh, static_cast<std::uint16_t>(h));

    QByteArray strf;
    // The length of this header itself: 4 + 4 + 4 + 2 + 2 + 4 + 4 bytes and four more fields of 4
    // make 40.
    put32(strf, 40);
    put32(strf, w);
    put32(strf, h);
    put16(strf, 1);
    put16(strf, 24);
    strf += QByteArray("MJPG", 4);
    put32(strf, w * h * 3);
    for (int i = 0; i < 4; ++i) {
        put32(strf, 0);
    }

    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi;
    QByteArray idx1;
    for (const QByteArray& jpeg : jpegs) {
        idx1 += QByteArray("00dc", 4);
        put32(idx1, 0x10); // key frame
        // Offsets count from the "movi" type, whose 4 bytes are not in this buffer yet, so the
        // first frame is at 4. Taken before the frame is appended, or it would point past it.
        put32(idx1, static_cast<std::uint32_t>(movi.size() + 4));
        put32(idx1, static_cast<std::uint32_t>(jpeg.size()));
        movi += chunk("00dc", jpeg);
    }
    const QByteArray body = QByteArray("AVI ", 4) + hdrl + list("movi", movi) + chunk("idx1", idx1);
    QByteArray file("RIFF", 4);
    put32(file, static_cast<std::uint32_t>(body.size()));
    file += body;

    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

bool writeTestPdf(const QString& path, int pages) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    QFont font = painter.font();
    font.setPixelSize(48);
    painter.setFont(font);
    for (int page = 1; page <= pages; ++page) {
        // begin() already opened the first page; another newPage() would leave a blank one in
        // front.
        if (page > 1) {
            writer.newPage();
        }
        painter.drawText(QRect(0, 0, 400, 300), Qt::AlignCenter, QStringLiteral("Page %1").arg(page));
    }
    return painter.end();
}

} // namespace orvel::test
