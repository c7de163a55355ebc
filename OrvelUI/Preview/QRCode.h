#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <optional>

namespace orvel {

// Texts longer than this many characters are cut before encoding.
inline constexpr std::size_t qrCodeCharacterLimit = 2900;
// Bytes a QR code holds at error correction M (version 40, byte mode).
inline constexpr std::size_t qrCodeByteCapacity = 2331;

// A square QR code of the text's UTF-8 bytes at error correction M, `side` pixels wide with the
// standard quiet zone, dark modules on white; nullopt when the text does not fit.
std::optional<QImage> qrCodeImage(const QString& text, double side);

} // namespace orvel
