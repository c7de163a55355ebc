#pragma once

#include <QTextDocument>

#include <cstddef>

namespace orvel {

// A text document that loads nothing from outside: copied HTML may name remote images, style
// sheets and files on the user's disk, and showing it must neither reach the network nor read
// those files. Only images inlined as data: URLs are shown, within the limits below.
class SealedTextDocument final : public QTextDocument {
public:
    // Decoded bytes of one inline image, and its longer side once decoded.
    static constexpr std::size_t inlineImageByteLimit = 2 * 1024 * 1024;
    static constexpr int inlineImagePixelLimit = 4096;

    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace orvel
