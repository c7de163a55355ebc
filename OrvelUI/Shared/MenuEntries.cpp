#include "OrvelUI/Shared/MenuEntries.h"

#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelUI/Shared/Theme.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace orvel::MenuEntries {
namespace {

constexpr const char* destructiveProperty = "tavraDestructive";

// The platform's menu drawing, with a destructive entry's text in the danger colour.
class MenuStyle final : public QProxyStyle {
public:
    // A copy of the application's style as the base: the proxy owns its base.
    MenuStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* menu = qobject_cast<const QMenu*>(widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuItem && menu && item) {
            const QAction* entry = menu->actionAt(item->rect.center());
            if (entry && isDestructive(*entry) && item->state.testFlag(State_Enabled)) {
                QStyleOptionMenuItem marked(*item);
                const QColor danger = Theme::danger.current();
                marked.palette.setColor(QPalette::Text, danger);
                marked.palette.setColor(QPalette::WindowText, danger);
                marked.palette.setColor(QPalette::ButtonText, danger);
                QProxyStyle::drawControl(element, &marked, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

QString text(const QString& written) {
    QString out = written;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    out.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return out;
}

QString text(std::string_view written) {
    return text(toQString(written));
}

void markDestructive(QAction& entry) {
    entry.setProperty(destructiveProperty, true);
}

bool isDestructive(const QAction& entry) {
    return entry.property(destructiveProperty).toBool();
}

void style(QMenu& menu) {
    // One style for every menu, made when the first menu needs it and kept with the application.
    static QPointer<MenuStyle> shared;
    if (!shared) {
        shared = new MenuStyle;
        shared->setParent(qApp);
    }
    menu.setStyle(shared);
}

} // namespace orvel::MenuEntries
