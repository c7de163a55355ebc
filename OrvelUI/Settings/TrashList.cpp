#include "OrvelUI/Settings/TrashList.h"

#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace orvel {
namespace {

constexpr int lineSpacing = 6;

} // namespace

TrashList::TrashList(ClipLibrary& library, QWidget* parent) : QWidget(parent), library_(library) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    reload();
}

void TrashList::reload() {
    const std::uint64_t generation = ++generation_;
    QPointer<TrashList> self(this);
    library_.trashSummary(shownCount, [self, generation](ClipLibrary::TrashSummary summary) {
        // A reload asked for meanwhile wins.
        if (!self || generation != self->generation_) {
            return;
        }
        TrashList& list = *self;
        if (list.content_ != nullptr) {
            list.content_->hide();
            list.layout()->removeWidget(list.content_);
            list.content_->deleteLater();
        }
        list.content_ = new QWidget(&list);
        auto* column = new QVBoxLayout(list.content_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(lineSpacing);
        if (summary.count == 0) {
            column->addWidget(new ThemedLabel(ui::Tr::tr(emptyText), 12, Theme::textTertiary));
        } else {
            for (const ClipHeader& clip : summary.newest) {
                auto* line = new QHBoxLayout;
                auto* title = new ThemedLabel({}, 12.5, Theme::textPrimary);
                QString text = SettingsText::q(clip.title);
                text.replace(QLatin1Char('\n'), QLatin1Char(' '));
                title->setText(title->fontMetrics().elidedText(text, Qt::ElideRight, 380));
                title->setToolTip(text.left(500));
                line->addWidget(title, 1);
                LinkButton* restore = new LinkButton(ui::Tr::tr("Restore"), list.content_);
                restore->setAccessibleName(ui::Tr::tr("Restore %1").arg(text.left(80)));
                QObject::connect(restore, &QPushButton::clicked, &list, [self, id = clip.id] {
                    if (self) {
                        self->library_.restore({id}, [self](auto) {
                            if (self) {
                                self->reload();
                            }
                        });
                    }
                });
                line->addWidget(restore);
                column->addLayout(line);
            }
            auto* footer = new QHBoxLayout;
            footer->addWidget(
                new ThemedLabel(
                    ui::Tr::tr("%1 in Trash").arg(QLocale().toString(static_cast<qlonglong>(summary.count))),
                    11.5, Theme::textTertiary),
                1);
            LinkButton* empty = new LinkButton(ui::Tr::tr("Empty Trash"), list.content_);
            QObject::connect(empty, &QPushButton::clicked, &list, [self] {
                if (!self) {
                    return;
                }
                self->library_.emptyTrash();
                self->library_.afterPendingWrites([self] {
                    if (self) {
                        self->reload();
                    }
                });
            });
            footer->addWidget(empty);
            column->addLayout(footer);
        }
        list.layout()->addWidget(list.content_);
        list.count_ = summary.count;
        list.loaded_ = true;
        emit list.loaded();
    });
}

} // namespace orvel
