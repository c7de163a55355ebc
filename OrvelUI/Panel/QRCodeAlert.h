#pragma once

#include <memory>

class QImage;
class QString;
class QWidget;

namespace orvel {

class ThemedAlert;

// "Show QR Code": the code in the themed alert card, the text it holds below the title.
std::unique_ptr<ThemedAlert> qrCodeAlert(const QString& detail, const QImage& code, QWidget* parent = nullptr);

} // namespace orvel
