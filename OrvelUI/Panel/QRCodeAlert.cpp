/*
 * Builds an alert that shows a QR code image above a single OK button, and hands ownership to the
 * caller as a unique pointer.
 */
#include "OrvelUI/Panel/QRCodeAlert.h"

#include "OrvelUI/Shared/ThemedAlert.h"
#include "OrvelUI/Shared/Tr.h"

namespace orvel {

std::unique_ptr<ThemedAlert> qrCodeAlert(const QString& detail, const QImage& code, QWidget* parent) {
    return std::make_unique<ThemedAlert>(ui::Tr::tr("Scan to open on your phone"), detail,
                                         std::vector<ThemedAlert::Button>{{ui::Tr::tr("OK")}}, "qrcode",
                                         parent, code);
}

} // namespace orvel
