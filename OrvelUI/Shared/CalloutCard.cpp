#include "OrvelUI/Shared/CalloutCard.h"

#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QLabel>
#include <QPainter>

namespace orvel {
namespace {

constexpr CalloutView::Style cardStyle{WindowPlacement::calloutCardMetrics.margin, {22, 11}, 6, 24, 14, 0.22, 18, 8};
constexpr int padding = 16;
constexpr int rowSpacing = 10;
constexpr int iconSide = 30;
constexpr int iconSpacing = 10;

// Sets the label's text colour when it differs, so painting never triggers another paint.
void tint(QLabel& label, const ThemeColor& colour) {
    const QColor wanted = colour.current();
    if (label.palette().color(QPalette::WindowText) != wanted) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, wanted);
        label.setPalette(palette);
    }
}

} // namespace

CalloutCard::CalloutCard(const QString& shortcut, std::function<void()> close, QWidget* parent)
    : CalloutView(cardStyle, parent), title_(new QLabel(this)), message_(new QLabel(this)),
      gotIt_(new PrimaryButton(ui::Tr::tr("Got it"), this)) {
    title_->setText(title());
    title_->setFont(Fonts::system(15, QFont::DemiBold));
    message_->setFont(Fonts::system(12.5));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::RichText);
    message_->setText(
        ui::Tr::tr("Click the icon for your recent items. In any app, press <b>%1</b> to search "
                   "everything you’ve copied.")
            .arg(shortcut.toHtmlEscaped()));
    gotIt_->setFocusPolicy(Qt::NoFocus);
    connect(gotIt_, &QPushButton::clicked, this, [close = std::move(close)] {
        if (close) {
            close();
        }
    });
    setAccessibleName(title());
}

QString CalloutCard::title() const {
    return ui::Tr::tr("%1 lives here").arg(QString::fromUtf8(Brand::name.data(), Brand::name.size()));
}

QSize CalloutCard::sizeHint() const {
    const int inner = columnWidth - 2 * padding;
    const int header = std::max(iconSide, title_->sizeHint().height());
    const int body = message_->heightForWidth(inner);
    const int card = padding + header + rowSpacing + body + rowSpacing + gotIt_->sizeHint().height() + padding;
    return {columnWidth + 2 * style().margin, card + arrowRowHeight() + 2 * style().margin};
}

void CalloutCard::layOut() {
    const QRect card = cardRect().toRect();
    const int inner = card.width() - 2 * padding;
    const int header = std::max(iconSide, title_->sizeHint().height());
    const int left = card.left() + padding;
    int y = card.top() + padding;
    const int titleLeft = left + iconSide + iconSpacing;
    title_->setGeometry(titleLeft, y + (header - title_->sizeHint().height()) / 2, card.right() - padding - titleLeft,
                        title_->sizeHint().height());
    y += header + rowSpacing;
    const int body = message_->heightForWidth(inner);
    message_->setGeometry(left, y, inner, body);
    y += body + rowSpacing;
    const QSize button = gotIt_->sizeHint();
    gotIt_->setGeometry(card.left() + card.width() - padding - button.width(), y, button.width(), button.height());
}

void CalloutCard::resizeEvent(QResizeEvent* event) {
    CalloutView::resizeEvent(event);
    layOut();
}

void CalloutCard::paintEvent(QPaintEvent* event) {
    // Colours resolve at paint time, so the labels follow a change of appearance.
    tint(*title_, Theme::textPrimary);
    tint(*message_, Theme::textSecondary);
    CalloutView::paintEvent(event);
    QPainter painter(this);
    const QRectF card = cardRect();
    const int header = std::max(iconSide, title_->sizeHint().height());
    const QRect icon(int(card.left()) + padding, int(card.top()) + padding + (header - iconSide) / 2, iconSide,
                     iconSide);
    painter.drawPixmap(icon, applicationIcon(iconSide, devicePixelRatioF()));
}

} // namespace orvel
