#include "OrvelUI/Panel/QRCodeAlert.h"

#include "OrvelUI/Shared/ThemedAlert.h"

namespace orvel {

std::unique_ptr<ThemedAlert> qrCodeAlert(const QString& detail, const QImage& code, QWidget* parent) {
    return std::make_unique<ThemedAlert>(QStringLiteral("Scan to open on your phone"), detail,
                                         std::vector<ThemedAlert::Button>{{QStringLiteral("OK")}}, "qrcode", parent,
                                         code);
}

} // namespace orvel
