#include "OrvelUI/App/ClearHistoryAlert.h"

#include "OrvelUI/Library/ClipLibrary.h"

#include <QMessageBox>
#include <QPushButton>

namespace orvel {

bool confirmClearHistory(ClipLibrary& library, QWidget* parent) {
    QMessageBox alert(parent);
    alert.setWindowTitle(QStringLiteral("Tavra"));
    alert.setIcon(QMessageBox::Warning);
    alert.setText(QStringLiteral("Clear clipboard history?"));
    alert.setInformativeText(
        QStringLiteral("This removes every item except pinned and protected ones. It can\u2019t be undone."));
    QPushButton* clear = alert.addButton(QStringLiteral("Clear History"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.activateWindow();
    alert.exec();
    if (alert.clickedButton() != clear) {
        return false;
    }
    library.clearHistory(false);
    return true;
}

} // namespace orvel
