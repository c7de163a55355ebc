/*
 * Stacks a search field, a one-pixel rule and the result list, with the model as the single holder
 * of the query. Typing goes to the model, and its change signals bring the field up to date again.
 */
#include "OrvelUI/Panel/PanelListContent.h"

#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/ResultList.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/Theme.h"

#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

namespace orvel {
namespace {

// Used both for the row's fixed height and for the rule's y position in paintEvent, so the line
// stays in the gap below the row.
constexpr int searchRowHeight = 56;

} // namespace

PanelListContent::PanelListContent(PanelViewModel& model, PanelActions actions, const AssetStore* assets,
                                   QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(searchRowHeight);
    auto* searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(20, 0, 20, 0);
    // The field reads and writes the query through these two callbacks, which use the model by
    // reference.
    searchField_ = new SearchField(
        {[this] { return QString::fromStdString(model_.query()); },
         [this](const QString& text) { model_.typeQuery(text.toStdString()); }},
        QString::fromStdString(model_.searchPlaceholder()), searchTextSize, searchRow);
    searchLayout->addWidget(searchField_);
    layout->addWidget(searchRow);

    // The rule under the search row, drawn by paintEvent in the current appearance's colour.
    layout->addSpacing(1);

    // Passes the member, since the constructor's parameter of similar name has already been moved
    // from.
    list_ = new ResultList(model_, actions_, assets, this);
    auto* listBox = new QVBoxLayout();
    // The list keeps its rows 8 px in from the sides itself.
    listBox->setContentsMargins(0, 4, 0, 0);
    listBox->addWidget(list_);
    layout->addLayout(listBox, 1);

    // A query can also change without typing, and the placeholder is fetched anew each time
    // because it comes from the model too.
    connect(&model_, &PanelViewModel::queryChanged, this, [this] {
        searchField_->refresh(QString::fromStdString(model_.searchPlaceholder()), searchTextSize);
    });
    connect(&model_, &PanelViewModel::filterChanged, this, [this] {
        searchField_->refresh(QString::fromStdString(model_.searchPlaceholder()), searchTextSize);
    });
    connect(&Appearance::current(), &Appearance::changed, this, [this] { update(); });

    // Comes last, so the receiver gets the field when the content is fully built.
    if (actions_.searchFieldCreated) {
        actions_.searchFieldCreated(searchField_);
    }
}

PanelListContent::~PanelListContent() = default;

void PanelListContent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, searchRowHeight, width(), 1), Theme::hairline.current());
}

} // namespace orvel
