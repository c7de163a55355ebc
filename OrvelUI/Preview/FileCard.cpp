/*
 * Shows a file's icon, name, type and size above buttons that open it or show it in its folder.
 * setSource() reads the facts from the file system and fills the labels; the buttons later pass
 * the stored path to the FileActions object. Colours are applied separately, at construction and
 * on each change of appearance.
 */
#include "OrvelUI/Preview/FileCard.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Preview/FileActions.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QVBoxLayout>

namespace orvel {
namespace {

using ui::Tr;

// One instance shared by the cards that were given no actions, built on first use and alive until
// the program ends.
DesktopFileActions& desktopActions() {
    static DesktopFileActions actions;
    return actions;
}

QLabel* centredLabel(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

// A FileActions object passed in is not owned by the card and must outlive its use by the buttons.
FileCard::FileCard(QWidget* parent, FileActions* actions)
    : QWidget(parent), actions_(actions != nullptr ? actions : &desktopActions()), icon_(new QLabel(this)),
      name_(centredLabel(this, Fonts::system(15, QFont::DemiBold))),
      type_(centredLabel(this, Fonts::system(12))), size_(centredLabel(this, Fonts::system(12))),
      open_(new SecondaryButton(Tr::tr("Open"), this)),
      reveal_(new SecondaryButton(Tr::tr("Show in Folder"), this)) {
    icon_->setAlignment(Qt::AlignHCenter);
    icon_->setFixedHeight(iconSize);
    // A click on either button leaves the keyboard focus where it was.
    open_->setFocusPolicy(Qt::NoFocus);
    reveal_->setFocusPolicy(Qt::NoFocus);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(open_);
    buttons->addWidget(reveal_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(6);
    layout->addStretch(1);
    layout->addWidget(icon_);
    layout->addSpacing(8);
    layout->addWidget(name_);
    layout->addWidget(type_);
    layout->addWidget(size_);
    layout->addSpacing(14);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(open_, &QPushButton::clicked, this, [this] {
        // Until a path is set the buttons can be clicked but have nothing to act on.
        if (!source_.isEmpty()) {
            actions_->open(source_);
        }
    });
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (!source_.isEmpty()) {
            actions_->showInFolder(source_);
        }
    });
    connect(&Appearance::current(), &Appearance::changed, this, &FileCard::applyColors);
    // The signal reports later changes only, so the first colours are applied by hand.
    applyColors();
}

FileCard::~FileCard() = default;

void FileCard::setSource(const QString& path) {
    // Setting the same path again skips the file system and MIME lookups and keeps the facts
    // already shown.
    if (path == source_) {
        return;
    }
    source_ = path;
    const QFileInfo info(path);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
    name_->setText(info.fileName());
    type_->setText(info.isDir() ? Tr::tr("Folder") : mime.comment());
    // The size is given for regular files; a folder or a missing path leaves the line empty.
    size_->setText(info.isFile() ? QString::fromStdString(byteCountText(info.size())) : QString());
    // Tries the theme's icon for the exact type, then the generic one for its family; if neither
    // exists, the app's own folder or document symbol is drawn instead.
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    const QPixmap pixmap = icon.isNull() ? Symbols::pixmap(info.isDir() ? "folder" : "doc", QSize(iconSize, iconSize),
                                                           Theme::textSecondary.current(), devicePixelRatioF())
                                         : icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF());
    icon_->setPixmap(pixmap);
    // A path that no longer exists still shows its name, but neither button can be used.
    const bool exists = info.exists();
    open_->setEnabled(exists);
    reveal_->setEnabled(exists);
}

QString FileCard::nameText() const {
    return name_->text();
}

QString FileCard::typeText() const {
    return type_->text();
}

QString FileCard::sizeText() const {
    return size_->text();
}

void FileCard::applyColors() {
    QPalette palette = this->palette();
    // One palette serves in turn: the name's label takes its copy before the text colour is
    // overwritten for the type and size, so the order matters.
    palette.setColor(QPalette::WindowText, Theme::textPrimary.current());
    name_->setPalette(palette);
    palette.setColor(QPalette::WindowText, Theme::textSecondary.current());
    type_->setPalette(palette);
    size_->setPalette(palette);
}

} // namespace orvel
