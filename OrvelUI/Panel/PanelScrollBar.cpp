#include "OrvelUI/Panel/PanelScrollBar.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Shared/Theme.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>

namespace orvel::PanelScrollBar {
namespace {

constexpr double handleOpacity = 0.45;

void style(QScrollBar& bar) {
    QColor handle = Theme::textTertiary.current();
    handle.setAlphaF(handleOpacity);
    bar.setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: 9px; margin: 4px 2px 4px 0; }"
                                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 28px; }"
                                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                          .arg(handle.name(QColor::HexArgb)));
}

} // namespace

void apply(QAbstractScrollArea& area) {
    QScrollBar* bar = area.verticalScrollBar();
    style(*bar);
    QObject::connect(&Appearance::current(), &Appearance::changed, bar, [weak = QPointer<QScrollBar>(bar)] {
        if (weak) {
            style(*weak);
        }
    });
}

} // namespace orvel::PanelScrollBar
