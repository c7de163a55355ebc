#include "OrvelUI/Preview/PreviewFrameFooter.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Panel/KeyHint.h"
#include "OrvelUI/Preview/PreviewCardStyle.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>

namespace orvel {

PreviewFrameFooter::PreviewFrameFooter(const PreviewActions& actions, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new KeyHint(QStringLiteral("\u2191\u2193"), ui::Tr::tr("Next item"), this));
    const QString escape = QString::fromStdString(KeyCodes::keyName(KeyCodes::escape));
    row->addWidget(new KeyHint(escape, ui::Tr::tr("Close"), this));
    //: The keys of zooming: "Ctrl+scroll".
    zoom_ = new KeyHint(
        ui::Tr::tr("%1+scroll").arg(QString::fromStdString(KeyCodes::modifierText(KeyCodes::ctrlMask))),
        ui::Tr::tr("Zoom"), this);
    zoom_->hide();
    // Not part of the footer's minimum: where it would not fit it is hidden (fitZoomHint).
    zoom_->setMinimumWidth(1);
    row->addWidget(zoom_);
    row->addStretch(1);

    copy_ = new SecondaryButton(ui::Tr::tr("Copy"), this);
    copy_->setToolTip(PreviewCardStyle::keys("c"));
    paste_ = new PrimaryButton(ui::Tr::tr("Paste"), this);
    paste_->setToolTip(
        ui::Tr::tr("\u21A9  (%1 as plain text)")
            .arg(QString::fromStdString(KeyCodes::displayText(KeyCodes::returnKey, KeyCodes::shiftMask))));
    for (QPushButton* button : {copy_, paste_}) {
        // The owner keeps the keyboard: the preview's buttons never take the focus.
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
    }
    connect(copy_, &QPushButton::clicked, this, [copy = actions.copy] {
        if (copy) {
            copy();
        }
    });
    connect(paste_, &QPushButton::clicked, this, [paste = actions.paste] {
        if (paste) {
            paste();
        }
    });
}

void PreviewFrameFooter::setZoomHintShown(bool shown) {
    zoomWanted_ = shown;
    fitZoomHint();
}

void PreviewFrameFooter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitZoomHint();
}

void PreviewFrameFooter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitZoomHint();
}

void PreviewFrameFooter::fitZoomHint() {
    // At the preview's narrowest the hint would be cut through; it is the one the footer can
    // best do without. Before the footer is on screen it has no width of its own to judge by.
    bool fits = true;
    if (isVisible()) {
        int needed = layout()->sizeHint().width();
        if (zoom_->isHidden()) {
            needed += zoom_->sizeHint().width() + layout()->spacing();
        }
        fits = width() >= needed;
    }
    zoom_->setVisible(zoomWanted_ && fits);
}

} // namespace orvel
