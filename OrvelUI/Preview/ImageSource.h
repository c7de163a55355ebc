#pragma once

#include <QByteArray>
#include <QString>

namespace orvel {

// The image a preview shows: a file, or bytes held in memory (the decrypted image of an open
// locked item, which never goes to disk).
struct ImageSource {
    QString path;
    QByteArray bytes;

    static ImageSource file(QString path) { return {std::move(path), {}}; }
    static ImageSource data(QByteArray bytes) { return {{}, std::move(bytes)}; }

    bool isEmpty() const { return path.isEmpty() && bytes.isEmpty(); }

    friend bool operator==(const ImageSource&, const ImageSource&) = default;
};

} // namespace orvel
