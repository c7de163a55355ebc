#include "OrvelUI/Settings/SettingsWindow.h"

#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelUI/Panel/PanelScrollBar.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Settings/SettingsSidebar.h"
#include "OrvelUI/Settings/SettingsState.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/SymbolView.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {
namespace {

constexpr int searchHeight = 28;
constexpr double searchRadius = 7;
constexpr double headingPoints = 20;

// The sidebar: the muted sidebar colour at half strength over the window, with a hairline edge.
class SidebarColumn final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::windowBackground.current());
        QColor muted = Theme::surfaceMuted.current();
        muted.setAlphaF(0.5);
        painter.fillRect(rect(), muted);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), Theme::hairline.current());
    }
};

// The rounded box the search field sits in, with its magnifying glass.
class SearchBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::hairline.current(), 1));
        painter.setBrush(Theme::surface.current());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), searchRadius, searchRadius);
    }
};

// The detail column's background, under the scrolling content.
class DetailContent final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::windowBackground.current());
    }
};

} // namespace

SettingsWindow::SettingsWindow(SettingsState& state, SettingsContext& context, QWidget* parent)
    : QWidget(parent), state_(state), context_(context), model_(new SettingsSectionModel(this)),
      sidebarColumn_(new SidebarColumn(this)), list_(new QListView(sidebarColumn_)), detail_(new QScrollArea(this)) {
    setWindowTitle(ui::Tr::tr(titleText));
    setMinimumSize(minimumWindowSize);
    resize(defaultWindowSize);

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // Sidebar: search, then the sections.
    sidebarColumn_->setMinimumWidth(sidebarMinimum);
    sidebarColumn_->setMaximumWidth(sidebarMaximum);
    sidebarColumn_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* side = new QVBoxLayout(sidebarColumn_);
    side->setContentsMargins(10, 12, 10, 10);
    side->setSpacing(10);
    auto* box = new SearchBox(sidebarColumn_);
    box->setFixedHeight(searchHeight);
    auto* boxLine = new QHBoxLayout(box);
    boxLine->setContentsMargins(8, 0, 6, 0);
    boxLine->setSpacing(5);
    boxLine->addWidget(new SymbolView("magnifyingglass", 12, Theme::textTertiary), 0, Qt::AlignVCenter);
    search_ =
        new SearchField(SearchField::Binding{
                            .get = [this] { return QString::fromStdString(state_.search()); },
                            .set = [this](const QString& text) { state_.setSearch(text.toStdString()); },
                        },
                        ui::Tr::tr(searchPrompt), 13, box);
    search_->setAccessibleName(ui::Tr::tr(searchPrompt));
    boxLine->addWidget(search_, 1);
    side->addWidget(box);

    list_->setModel(model_);
    list_->setItemDelegate(new SettingsSectionDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setAccessibleName(ui::Tr::tr("Sections"));
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    side->addWidget(list_, 1);
    columns->addWidget(sidebarColumn_, sidebarIdeal);

    // Detail: the heading and the pane, no wider than the pane's maximum, aligned leading.
    detail_->setFrameShape(QFrame::NoFrame);
    detail_->setWidgetResizable(true);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PanelScrollBar::apply(*detail_);
    PanelScrollBar::apply(*list_);
    columns->addWidget(detail_, 780 - sidebarIdeal);

    // Selecting a row writes the section; an empty selection (a click on no row) is ignored, and
    // so is a current row moved by the search taking rows away.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid() && !model_->isPublishing()) {
            state_.setSection(static_cast<SettingsSection>(current.data(SettingsSectionModel::sectionRole).toInt()));
        }
    });
    connect(&state_, &SettingsState::sectionChanged, this, [this] {
        selectInList();
        // A section picked by typing into the search is built once the keystroke has been
        // handled, so typing never waits for a pane; several such changes build it once.
        if (searching_) {
            if (!paneQueued_) {
                paneQueued_ = true;
                QMetaObject::invokeMethod(this, [this] {
                    paneQueued_ = false;
                    showPane();
                }, Qt::QueuedConnection);
            }
            return;
        }
        showPane();
    });
    connect(&state_, &SettingsState::searchChanged, this, &SettingsWindow::searchDidChange);

    // Ctrl+F finds a section.
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });

    model_->setSections(visibleSections(state_.search()));
    selectInList();
    showPane();
}

SettingsWindow::~SettingsWindow() = default;

const std::vector<SettingsSection>& SettingsWindow::listedSections() const {
    return model_->sections();
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::windowBackground.current());
}

void SettingsWindow::searchDidChange() {
    search_->refresh(ui::Tr::tr(searchPrompt), 13);
    std::vector<SettingsSection> visible = visibleSections(state_.search());
    const bool none = visible.empty();
    const bool keeps = std::find(visible.begin(), visible.end(), state_.section()) != visible.end();
    const SettingsSection first = none ? state_.section() : visible.front();
    model_->setSections(std::move(visible));
    // Nothing found: the list is empty and the last pane stays. A selection the search hid moves
    // to the first section it left.
    if (!none && !keeps) {
        searching_ = true;
        state_.setSection(first);
        searching_ = false;
    }
    selectInList();
}

void SettingsWindow::selectInList() {
    const int row = model_->row(state_.section());
    const QModelIndex index = row >= 0 ? model_->index(row) : QModelIndex();
    if (index.isValid() && list_->currentIndex() != index) {
        list_->setCurrentIndex(index);
    } else if (!index.isValid()) {
        list_->clearSelection();
    }
}

void SettingsWindow::showPane() {
    if (pane_ != nullptr && shown_ == state_.section()) {
        return;
    }
    shown_ = state_.section();
    auto* content = new DetailContent;
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(detailPadding, detailPadding, detailPadding, detailPadding);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    heading_ = new ThemedLabel(toQString(title(shown_)), headingPoints, Theme::textPrimary, QFont::DemiBold, content);
    heading_->setAccessibleName(heading_->text());
    column->addWidget(heading_);
    pane_ = SettingsPanes::make(shown_, context_);
    pane_->setParent(content);
    pane_->setMaximumWidth(paneMaximumWidth);
    pane_->setAccessibleName(heading_->text());
    column->addWidget(pane_, 1);
    auto* limit = new QWidget(content);
    limit->setLayout(column);
    limit->setMaximumWidth(paneMaximumWidth);
    outer->addWidget(limit, 1);
    outer->addStretch(0);
    // The old pane goes once control is back in the event loop: a click inside it may have
    // changed the section.
    if (QWidget* old = detail_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    detailContent_ = content;
    detail_->setWidget(content);
}

} // namespace orvel
