#include "OrvelUI/Preview/PreviewFrameFooter.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Panel/KeyHint.h"
#include "OrvelUI/Preview/PreviewCardStyle.h"
#include "OrvelUI/Shared/PlatformWords.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"

#include <QHBoxLayout>

namespace orvel {

PreviewFrameFooter::PreviewFrameFooter(const PreviewActions& actions, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new KeyHint(QStringLiteral("\u2191\u2193"), QStringLiteral("Next item"), this));
    row->addWidget(new KeyHint(QStringLiteral("esc"), QStringLiteral("Close"), this));
    zoom_ = new KeyHint(QString::fromStdString(PlatformWords::apply("\u2318 scroll")), QStringLiteral("Zoom"), this);
    zoom_->hide();
    row->addWidget(zoom_);
    row->addStretch(1);

    copy_ = new SecondaryButton(QStringLiteral("Copy"), this);
    copy_->setToolTip(PreviewCardStyle::keys("c"));
    paste_ = new PrimaryButton(QStringLiteral("Paste"), this);
    paste_->setToolTip(QStringLiteral("\u21A9  (") + QString::fromStdString(KeyCodes::displayText(KeyCodes::returnKey, KeyCodes::shiftMask)) +
                       QStringLiteral(" as plain text)"));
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

void PreviewFrameFooter::setZoomHintShown(bool shown) { zoom_->setVisible(shown); }

} // namespace orvel
