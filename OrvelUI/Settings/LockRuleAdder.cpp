/*
 * Collects a kind and an application and hands them on as a rule. The picker's signal sets kind_,
 * chooseApplication sets bundleID_, and refresh derives the application button's text and the
 * state of the add button from these two, so it must run after either changes.
 */
#include "OrvelUI/Settings/LockRuleAdder.h"

#include "OrvelUI/Shared/PopupPicker.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>

#include <algorithm>

namespace orvel {

LockRuleAdder::LockRuleAdder(Hooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    kindPicker_ = new PopupPicker(kindWidth, ui::Tr::tr("Kind"), this);
    kindPicker_->addItem(ui::Tr::tr(anything));
    for (const ClipKind kind : chipOrder) {
        kindPicker_->addItem(QString::fromUtf8(title(kind).data(), qsizetype(title(kind).size())));
    }
    kindPicker_->fitChoices();
    appButton_ = new SecondaryButton(QString(), this);
    addButton_ = new PrimaryButton(ui::Tr::tr(addTitle), this);
    line->addWidget(kindPicker_);
    line->addWidget(appButton_);
    line->addStretch(1);
    line->addWidget(addButton_);

    // Connected after the picker is filled, since adding the first item to an empty combo box
    // already changes its index.
    connect(kindPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Entry 0 is "Anything", so the kinds are shifted by one: index 1 is chipOrder[0]. No
        // selection, -1, also means no kind.
        kind_ = index > 0 ? std::optional(chipOrder[static_cast<std::size_t>(index - 1)]) : std::nullopt;
        refresh();
    });
    connect(appButton_, &QPushButton::clicked, this, &LockRuleAdder::chooseApplication);
    connect(addButton_, &QPushButton::clicked, this, &LockRuleAdder::addRule);
    refresh();
}

void LockRuleAdder::setKind(std::optional<ClipKind> kind) {
    int index = 0;
    if (kind) {
        index = 1 + static_cast<int>(std::ranges::find(chipOrder, *kind) - chipOrder.begin());
    }
    // kind_ isn't set here but by the picker's signal, which keeps the two in step.
    kindPicker_->setCurrentIndex(index);
}

void LockRuleAdder::chooseApplication() {
    if (!hooks_.chooseApplication) {
        return;
    }
    // Cancelling keeps the application chosen before.
    if (auto chosen = hooks_.chooseApplication(window())) {
        bundleID_ = std::move(chosen);
        refresh();
    }
}

void LockRuleAdder::addRule() {
    // A rule with neither would match nothing.
    if (!kind_ && !bundleID_) {
        return;
    }
    if (hooks_.add) {
        hooks_.add(LockRule{Uuid::random(), kind_, bundleID_, std::nullopt});
    }
    bundleID_.reset();
    setKind(std::nullopt);
    // Needed besides setKind: with the picker already at "Anything" its index doesn't change, no
    // signal comes, and the button would still name the old application.
    refresh();
}

void LockRuleAdder::refresh() {
    if (bundleID_) {
        const std::string name = hooks_.appName ? hooks_.appName(*bundleID_) : *bundleID_;
        appButton_->setText(ui::Tr::tr("from %1").arg(QString::fromStdString(name)));
    } else {
        appButton_->setText(ui::Tr::tr(anyApp));
    }
    appButton_->updateGeometry();
    addButton_->setEnabled(kind_ || bundleID_);
}

} // namespace orvel
