/*
 * Builds a list of file rows beside one file card and keeps the two in step. No row stores whether
 * it is the current one: each asks the preview through a callback while it paints, and the preview
 * answers from the selected path or, before any selection, the first path. A click runs select(),
 * which stores the path, hands it to the card and repaints the rows.
 */
#include "OrvelUI/Preview/FileListPreview.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Preview/FileCard.h"
#include "OrvelUI/Shared/FileIcon.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace orvel {

namespace {

// One file: its icon and its name cut in the middle, on the chip fill while it is the current one.
class FileRow final : public QAbstractButton {
public:
    // `isCurrent` is called on every paint, so it must stay callable as long as the row lives and
    // must be cheap.
    FileRow(const QString& path, std::function<bool()> isCurrent, QWidget* parent)
        : QAbstractButton(parent), isCurrent_(std::move(isCurrent)) {
        name_ = QFileInfo(path).fileName();
        setText(name_);
        setToolTip(path);
        setAccessibleName(name_);
        setFixedHeight(FileListPreview::rowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* icon = new FileIcon(this);
        // Centred by hand, as the row has no layout: (30 - 22) / 2 leaves 4 above and below the
        // icon.
        icon->setGeometry(8, (FileListPreview::rowHeight - FileListPreview::iconSide) / 2, FileListPreview::iconSide,
                          FileListPreview::iconSide);
        // Without this the icon would take the clicks on it and the row would not react there.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setPath(path.toStdString());
        // Colours are read while painting, so a theme change needs no more than a repaint.
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isCurrent_()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 7, 7);
            // The chip fill of the design: #E6E9F2 / #262A36.
            painter.fillPath(shape, Theme::accentSoft.current());
        }
        const QFont font = Fonts::system(12.5);
        painter.setFont(font);
        painter.setPen(Theme::textPrimary.current());
        const int left = 8 + FileListPreview::iconSide + 8;
        // In a row 224 wide the text starts at 38 and gets 224 - 38 - 8 = 178. The lower bound of
        // 0 keeps a very narrow row from passing a negative width.
        const int width = std::max(0, this->width() - left - 8);
        painter.drawText(QRect(left, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(name_, Qt::ElideMiddle, width));
    }

private:
    QString name_;
    std::function<bool()> isCurrent_;
};

class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedWidth(1);
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Half a point: a one-pixel line at half strength.
        QColor line = Theme::hairline.current();
        QPainter(this).fillRect(rect(), line);
    }
};

} // namespace

FileListPreview::FileListPreview(std::vector<QString> paths, QWidget* parent, FileActions* actions)
    : QWidget(parent), paths_(std::move(paths)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(listWidth);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    for (const QString& path : paths_) {
        // The path is captured by value, since the callbacks outlive the loop. Rows are compared
        // by path, not by index, so equal paths are highlighted together.
        auto* file = new FileRow(path, [this, path] { return current() == path; }, list);
        connect(file, &QAbstractButton::clicked, this, [this, path] { select(path); });
        rows_.push_back(file);
        column->addWidget(file);
    }
    // Takes the spare height, so a short list stays at the top.
    column->addStretch(1);
    scroll->setWidget(list);
    // setWidget() fills the list with the palette's window colour; it lies on the preview's ground.
    list->setAutoFillBackground(false);
    row->addWidget(scroll);
    row->addWidget(new Divider(this));

    // With no paths card_ stays null and the stretch fills its place, which keeps the list at the
    // left edge.
    if (!paths_.empty()) {
        card_ = new FileCard(this, actions);
        card_->setSource(paths_.front());
        row->addWidget(card_, 1);
    } else {
        row->addStretch(1);
    }
}

std::optional<QString> FileListPreview::current() const {
    if (selected_) {
        return selected_;
    }
    if (!paths_.empty()) {
        return paths_.front();
    }
    return std::nullopt;
}

// The path is not looked up in paths_: one that is not listed still goes to the card, and no row
// is highlighted.
void FileListPreview::select(const QString& path) {
    selected_ = path;
    if (card_) {
        card_->setSource(path);
    }
    // Both the row that loses the highlight and the one that gains it must repaint; updating all
    // of them saves remembering the previous one.
    for (QAbstractButton* file : rows_) {
        file->update();
    }
}

} // namespace orvel
