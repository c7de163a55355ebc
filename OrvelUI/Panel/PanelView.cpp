#include "OrvelUI/Panel/PanelView.h"

#include "OrvelCapture/PasteboardAccess.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelServices/Access/AccessBanner.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/AIResultView.h"
#include "OrvelUI/Panel/CheatSheetView.h"
#include "OrvelUI/Panel/EmptyStateView.h"
#include "OrvelUI/Panel/KeyHint.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PaletteView.h"
#include "OrvelUI/Panel/PanelScrollBar.h"
#include "OrvelUI/Panel/ResultList.h"
#include "OrvelUI/Panel/ScopeBar.h"
#include "OrvelUI/Panel/SnippetList.h"
#include "OrvelUI/Panel/ViewTransition.h"
#include "OrvelUI/Shared/Backdrop.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/ModalCard.h"
#include "OrvelUI/Shared/ModalTransition.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

using ui::Tr;

using KeyCodes::ctrlMask;
using KeyCodes::superMask;
using KeyCodes::shiftMask;

// Room around the centred cards: enough for their shadows (24 px below, none above).
constexpr int cardPadding = 24;
// The palette's card: its width and its room above the panel's bottom and trailing edges.
constexpr int paletteWidth = 372;
constexpr int paletteMaxHeight = 360;
constexpr int paletteTrailing = 14;
constexpr int paletteBottom = 40;
constexpr int toastGap = 40;
constexpr double footerFillOpacity = 0.55;
constexpr int footerPadding = 16;
constexpr int footerSpacing = 14;
constexpr int footerMinSpacing = 4;
constexpr double exitScale = 0.965;

QString keys(char character, std::uint32_t modifiers = 0) {
    const auto code = KeyCodes::keyCodeForCharacter(std::string(1, character));
    return toQString(code ? KeyCodes::displayText(*code, modifiers) : std::string(1, character));
}

QString keys(std::uint16_t code, std::uint32_t modifiers = 0) { return toQString(KeyCodes::displayText(code, modifiers)); }

bool reduceMotion() { return Appearance::current().reduceMotion(); }

} // namespace

// ---- Small painted parts ----

// A hairline across the column.
class PanelView::Rule final : public QWidget {
public:
    explicit Rule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 0.5), Theme::hairline.current());
    }
};

// "N selected" on an ink capsule, while several clips are selected.
class PanelView::Badge final : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

    void setCount(std::size_t count) {
        text_ = Tr::tr("%n selected", nullptr, static_cast<int>(count));
        setAccessibleName(text_);
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text_) + 16, metrics.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, Theme::textPrimary.current());
        painter.setPen(Theme::onInk.current());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// The strip that says the clipboard is closed to Tavra or asks before every copy.
class PanelView::Banner final : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent) { setFixedHeight(bannerHeight + 8); }

    void setAccess(PasteboardAccess access) {
        banner_.access = access;
        setAccessibleName(heading() + QLatin1Char(' ') + message());
        update();
    }
    static QString message() {
        return Tr::tr("New copies aren\u2019t being saved. Set Tavra to Allow in Privacy & Security.");
    }
    QString heading() const {
        return banner_.access == PasteboardAccess::denied
                   ? Tr::tr("The system is blocking Tavra from the clipboard")
                   : Tr::tr("The system asks before every copy");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(10, 8, width() - 20, bannerHeight);
        const QPainterPath shape = WindowChrome::roundedRect(box, 10);
        QColor fill = Theme::warning.current();
        fill.setAlphaF(0.1);
        painter.fillPath(shape, fill);
        QColor edge = Theme::warning.current();
        edge.setAlphaF(0.35);
        painter.setPen(QPen(edge, 0.5));
        painter.drawPath(WindowChrome::roundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 9.75));
        const QSize glyph(14, 14);
        const QPointF at(box.left() + 12, box.center().y() - glyph.height() / 2.0);
        painter.drawPixmap(at, Symbols::pixmap(banner_.symbol(), glyph, Theme::warning.current(), devicePixelRatioF()));
        const double textLeft = at.x() + glyph.width() + 10;
        const QFont title = Fonts::system(12.5, QFont::DemiBold);
        const QFont body = Fonts::system(11.5);
        const double titleHeight = QFontMetricsF(title).height();
        const double bodyHeight = QFontMetricsF(body).height();
        const double top = box.center().y() - (titleHeight + 1 + bodyHeight) / 2;
        const double textWidth = box.right() - 12 - textLeft;
        painter.setFont(title);
        painter.setPen(Theme::textPrimary.current());
        painter.drawText(QRectF(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         heading());
        painter.setFont(body);
        painter.setPen(Theme::textSecondary.current());
        painter.drawText(QRectF(textLeft, top + titleHeight + 1, textWidth, bodyHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(body).elidedText(message(), Qt::ElideRight, textWidth));
    }

private:
    static constexpr int bannerHeight = 46;
    AccessBanner banner_;
};

// The toast: a check mark, the message and an optional key hint on an ink pill, 40 px above the
// panel's bottom edge. Clicks pass through it.
class PanelView::ToastPill final : public QWidget {
public:
    explicit ToastPill(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleDescription(Tr::tr("Notice"));
    }

    void setToast(const Toast& toast) {
        id_ = toast.id;
        message_ = toQString(toast.message);
        action_ = toast.actionTitle ? toQString(*toast.actionTitle) : QString();
        setAccessibleName(action_.isEmpty() ? message_ : message_ + QLatin1Char(' ') + action_);
        resize(sizeHint());
        update();
    }
    const Uuid& id() const { return id_; }
    const QString& message() const { return message_; }
    const QString& action() const { return action_; }

    // The pill and the room its shadow takes around it.
    static constexpr int margin = 14;
    QSize sizeHint() const override {
        const QFontMetrics bold(messageFont());
        int w = 14 + 12 + 8 + bold.horizontalAdvance(message_) + 14;
        if (!action_.isEmpty()) {
            w += 8 + QFontMetrics(actionFont()).horizontalAdvance(action_);
        }
        return {w + 2 * margin, bold.height() + 16 + 2 * margin};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF pill = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
        const QPainterPath shape = WindowChrome::roundedRect(pill, 12);
        WindowChrome::paintShadow(painter, shape, QColor(0, 0, 0, int(255 * 0.18)), 10, 3);
        painter.fillPath(shape, Theme::textPrimary.current());
        const QColor ink = Theme::windowBackground.current();
        QColor mark = ink;
        mark.setAlphaF(0.85);
        const QSize glyph(12, 12);
        double x = pill.left() + 14;
        painter.drawPixmap(QPointF(x, pill.center().y() - glyph.height() / 2.0),
                           Symbols::pixmap("checkmark.circle.fill", glyph, mark, devicePixelRatioF()));
        x += glyph.width() + 8;
        painter.setFont(messageFont());
        painter.setPen(ink);
        const double messageWidth = QFontMetricsF(messageFont()).horizontalAdvance(message_);
        painter.drawText(QRectF(x, pill.top(), messageWidth + 1, pill.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         message_);
        if (!action_.isEmpty()) {
            x += messageWidth + 8;
            QColor faint = ink;
            faint.setAlphaF(0.7);
            painter.setFont(actionFont());
            painter.setPen(faint);
            painter.drawText(QRectF(x, pill.top(), pill.right() - x, pill.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             action_);
        }
    }

private:
    static QFont messageFont() { return Fonts::system(12, QFont::DemiBold); }
    static QFont actionFont() { return Fonts::system(12); }

    Uuid id_;
    QString message_;
    QString action_;
};

// ---- The rules ----

PanelView::Content PanelView::content(const PanelViewModel& model) {
    if (model.filter() == PanelFilter::snippets()) {
        return Content::snippets;
    }
    if (model.isLibraryEmpty()) {
        return Content::emptyHistory;
    }
    if (!model.results().empty()) {
        return Content::results;
    }
    return model.query().empty() ? Content::emptyScope : Content::noMatches;
}

std::vector<std::pair<QString, QString>> PanelView::footerHints(const PanelViewModel& model) {
    std::vector<std::pair<QString, QString>> hints;
    const QString enter = keys(KeyCodes::returnKey);
    if (model.selectedIDs().size() >= 2) {
        hints = {{enter, Tr::tr("Paste all")},
                 {keys(KeyCodes::returnKey, superMask), Tr::tr("Paste with Tab")},
                 {keys(KeyCodes::returnKey, ctrlMask), Tr::tr("Paste Stack")},
                 {keys('m', ctrlMask), Tr::tr("Merge")}};
    } else if (model.filter() == PanelFilter::snippets()) {
        hints = {{enter, Tr::tr("Paste snippet")}, {keys('n', ctrlMask), Tr::tr("New snippet")}};
    } else {
        hints = {{enter, Tr::tr("Paste")},
                 {keys(KeyCodes::returnKey, shiftMask), Tr::tr("Plain text")},
                 {model.query().empty() ? keys(KeyCodes::space, shiftMask) : keys('y', ctrlMask),
                  Tr::tr("Preview")},
                 {keys('k', ctrlMask), Tr::tr("Actions")}};
    }
    hints.emplace_back(keys('/', ctrlMask), Tr::tr("Shortcuts"));
    return hints;
}

PanelView::Card PanelView::card(const PanelViewModel& model) {
    switch (model.overlay()) {
    case Overlay::none: return Card::none;
    case Overlay::palette: return model.palette() ? Card::palette : Card::none;
    case Overlay::aiResult: return model.aiResult() ? Card::aiResult : Card::none;
    case Overlay::cheatSheet: return Card::cheatSheet;
    }
    return Card::none;
}

Motion PanelView::overlayMotion(bool appearing, bool reduceMotion) {
    if (reduceMotion) {
        return Motions::easeOut(appearing ? 120 : 100);
    }
    return appearing ? Motions::spring<340, 820>() : Motions::spring<240, 950>();
}

Motion PanelView::presentMotion(bool presenting, bool reduceMotion) {
    if (!presenting) {
        return {QEasingCurve(QEasingCurve::InCubic), 120};
    }
    return reduceMotion ? Motions::easeOut(80) : Motions::spring<260, 860>();
}

// ---- Building ----

PanelView::PanelView(PanelViewModel& model, PanelActions actions, const AssetStore* assets,
                     std::function<QString()> panelShortcut, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), assets_(assets),
      panelShortcut_(std::move(panelShortcut)) {
    setFixedSize(width, height);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("panelView"));

    main_ = new QWidget(this);
    main_->setGeometry(rect());
    auto* column = new QVBoxLayout(main_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildSearchRow(main_);
    column->addWidget(new Rule(main_));
    banner_ = new Banner(main_);
    column->addWidget(banner_);

    auto* contentBox = new QWidget(main_);
    contentStack_ = new QStackedLayout(contentBox);
    contentStack_->setContentsMargins(0, 0, 0, 0);
    list_ = new ResultList(model_, actions_, assets_, contentBox);
    PanelScrollBar::apply(*list_);
    snippets_ = new SnippetList(model_, actions_.pasteSnippet, contentBox);
    PanelScrollBar::apply(*snippets_->list());
    empty_ = new EmptyStateView(EmptyStateView::emptyScope(), contentBox);
    contentStack_->addWidget(list_);
    contentStack_->addWidget(snippets_);
    contentStack_->addWidget(empty_);
    column->addWidget(contentBox, 1);

    column->addWidget(new Rule(main_));
    buildFooter(main_);
    column->addWidget(footer_);

    toast_ = new ToastPill(this);
    toast_->hide();

    connect(&model_, &PanelViewModel::queryChanged, this, [this] {
        renderSearchRow();
        renderContent();
        renderFooter();
    });
    connect(&model_, &PanelViewModel::filterChanged, this, [this] {
        renderSearchRow();
        renderContent();
        renderFooter();
    });
    connect(&model_, &PanelViewModel::resultsChanged, this, [this] {
        renderSearchRow();
        renderContent();
    });
    connect(&model_, &PanelViewModel::rowsChanged, this, &PanelView::renderContent);
    connect(&model_, &PanelViewModel::snippetRowsChanged, this, [this] {
        renderSearchRow();
        renderContent();
    });
    connect(&model_, &PanelViewModel::selectedIDsChanged, this, [this] {
        renderSearchRow();
        renderFooter();
    });
    connect(&model_, &PanelViewModel::pasteboardAccessChanged, this, &PanelView::renderBanner);
    connect(&model_, &PanelViewModel::toastChanged, this, &PanelView::renderToast);
    connect(&model_, &PanelViewModel::overlayChanged, this, &PanelView::renderOverlay);
    connect(&model_, &PanelViewModel::paletteChanged, this, &PanelView::renderOverlay);
    connect(&model_, &PanelViewModel::aiResultChanged, this, &PanelView::renderOverlay);
    connect(&model_, &PanelViewModel::isPresentedChanged, this, &PanelView::renderPresented);
    // The user may have chosen another panel shortcut since the last opening.
    connect(&model_, &PanelViewModel::openCountChanged, this, &PanelView::renderContent);
    connect(&Appearance::current(), &Appearance::changed, this, &PanelView::applyColours);

    renderSearchRow();
    renderBanner();
    renderContent();
    renderFooter();
    renderToast();
    renderOverlay();
    applyColours();

    if (actions_.searchFieldCreated) {
        actions_.searchFieldCreated(searchField_);
    }
}

PanelView::~PanelView() = default;

void PanelView::buildSearchRow(QWidget* column) {
    auto* row = new QWidget(column);
    row->setFixedHeight(searchRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(18, 0, 14, 0);
    layout->setSpacing(10);
    magnifier_ = new QLabel(row);
    magnifier_->setFixedSize(17, 17);
    searchField_ = new SearchField(
        {[this] { return toQString(model_.query()); }, [this](const QString& text) { model_.typeQuery(text.toStdString()); }},
        toQString(model_.searchPlaceholder()), searchTextSize, row);
    badge_ = new Badge(row);
    badge_->setFont(Fonts::system(11.5, QFont::DemiBold));
    badge_->hide();
    scopeBar_ = new ScopeBar(model_, nullptr, row);
    layout->addWidget(magnifier_);
    layout->addWidget(searchField_, 1);
    layout->addWidget(badge_);
    layout->addWidget(scopeBar_);
    static_cast<QVBoxLayout*>(column->layout())->addWidget(row);
}

void PanelView::buildFooter(QWidget* column) {
    footer_ = new QWidget(column);
    footer_->setFixedHeight(footerHeight);
    footerRow_ = new QHBoxLayout(footer_);
    footerRow_->setContentsMargins(footerPadding, 0, footerPadding, 0);
    footerRow_->setSpacing(footerSpacing);
}

// ---- Rendering ----

void PanelView::renderSearchRow() {
    searchField_->refresh(toQString(model_.searchPlaceholder()), searchTextSize);
    const std::size_t selected = model_.selectedIDs().size();
    const bool showBadge = selected >= 2;
    if (showBadge) {
        badge_->setCount(selected);
    }
    if (showBadge != badge_->isVisibleTo(this)) {
        if (showBadge) {
            badge_->show();
            const ModalTransition::Phase grow{0.8, 0, ModalTransition::Anchor::centre};
            ViewTransition::play(*badge_, grow, true, reduceMotion() ? Motions::easeOut(100) : Motions::spring<200, 850>());
        } else {
            badge_->hide();
        }
    }
    scopeBar_->setVisible(!model_.isLibraryEmpty() || !model_.snippetRows().empty());
}

void PanelView::renderContent() {
    const Content now = content(model_);
    shown_ = now;
    switch (now) {
    case Content::snippets: contentStack_->setCurrentWidget(snippets_); return;
    case Content::results: contentStack_->setCurrentWidget(list_); return;
    case Content::emptyHistory:
        empty_->setContent(EmptyStateView::noHistory(panelShortcut_ ? panelShortcut_() : QString()));
        break;
    case Content::noMatches: empty_->setContent(EmptyStateView::noMatches(toQString(model_.query()))); break;
    case Content::emptyScope: empty_->setContent(EmptyStateView::emptyScope()); break;
    }
    contentStack_->setCurrentWidget(empty_);
}

void PanelView::renderFooter() {
    std::vector<std::pair<QString, QString>> wanted = footerHints(model_);
    if (wanted == shownHints_) {
        return;
    }
    shownHints_ = std::move(wanted);
    for (KeyHint* hint : hints_) {
        footerRow_->removeWidget(hint);
        hint->hide();
        hint->deleteLater();
    }
    hints_.clear();
    while (QLayoutItem* item = footerRow_->takeAt(0)) {
        delete item;
    }
    int needed = 0;
    for (std::size_t i = 0; i < shownHints_.size(); ++i) {
        if (i + 1 == shownHints_.size()) {
            footerRow_->addStretch(1);
        }
        auto* hint = new KeyHint(shownHints_[i].first, shownHints_[i].second, footer_);
        footerRow_->addWidget(hint);
        hints_.push_back(hint);
        needed += hint->sizeHint().width();
    }
    // Linux key words are longer than key glyphs: where the hints would not fit at the usual
    // spacing they move closer together rather than lose letters.
    const int gaps = std::max<int>(1, static_cast<int>(hints_.size()) - 1);
    const int room = width - 2 * footerPadding - needed;
    footerRow_->setSpacing(std::clamp(room / gaps, footerMinSpacing, footerSpacing));
}

void PanelView::renderBanner() {
    const PasteboardAccess access = model_.pasteboardAccess();
    const bool show = AccessBanner::isShown(access);
    banner_->setAccess(access);
    if (show == banner_->isVisibleTo(main_)) {
        return;
    }
    banner_->setVisible(show);
    if (show) {
        ViewTransition::fade(*banner_, 0, 1, Motions::easeOut(150));
    }
}

void PanelView::renderToast() {
    const std::optional<Toast>& toast = model_.toast();
    const bool motion = !reduceMotion();
    const ModalTransition::Phase phase{motion ? 0.96 : 1, motion ? 14.0 : 0, ModalTransition::Anchor::centre};
    if (!toast) {
        if (toast_->isVisibleTo(this)) {
            ViewTransition::play(*toast_, phase, false, Motions::easeOut(160), [pill = QPointer<QWidget>(toast_)] {
                if (pill) {
                    pill->hide();
                }
            });
        }
        return;
    }
    if (toast_->isVisibleTo(this) && toast_->id() == toast->id) {
        return;
    }
    // A new toast is a new element: it comes in afresh rather than changing the old one's text.
    toast_->setToast(*toast);
    layoutLayers();
    toast_->show();
    toast_->raise();
    ViewTransition::play(*toast_, phase, true, motion ? Motions::spring<300, 850>() : Motions::easeOut(120));
}

void PanelView::renderOverlay() {
    const Card wanted = card(model_);
    const bool overlay = model_.overlay() != Overlay::none;
    main_->setAttribute(Qt::WA_TransparentForMouseEvents, overlay);

    // The backdrop depends on the overlay alone.
    if (overlay && backdrop_ == nullptr) {
        backdrop_ = new Backdrop(actions_.closeOverlay, this);
        backdrop_->setGeometry(rect());
        // Only the panel's rounded card is dimmed.
        backdrop_->setMask(QRegion(
            WindowChrome::roundedRect(QRectF(rect()), OrvelPanel::cornerRadius).toFillPolygon().toPolygon()));
        backdrop_->show();
        toast_->raise(); // the toast stays above everything
        ViewTransition::fade(*backdrop_, 0, 1, overlayMotion(true, reduceMotion()));
    } else if (!overlay && backdrop_ != nullptr) {
        Backdrop* leaving = backdrop_;
        backdrop_ = nullptr;
        leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        ViewTransition::fade(*leaving, 1, 0, overlayMotion(false, reduceMotion()), [leaving] {
            leaving->hide();
            leaving->deleteLater();
        });
    }

    if (wanted == cardKind_) {
        if (wanted == Card::aiResult && aiView_ != nullptr) {
            aiView_->setState(*model_.aiResult());
        }
        if (wanted == Card::palette) {
            placeCard();
        }
        return;
    }
    removeCard(true);
    cardKind_ = wanted;
    switch (wanted) {
    case Card::none: return;
    case Card::palette:
        paletteView_ = new PaletteView(model_, actions_.paletteFieldCreated, this);
        card_ = paletteView_;
        break;
    case Card::aiResult:
        aiView_ = new AIResultView({actions_.aiPaste, actions_.aiCopy, actions_.closeOverlay});
        aiView_->setState(*model_.aiResult());
        card_ = new ModalCard(aiView_, cardPadding, this);
        break;
    case Card::cheatSheet:
        cheatView_ = new CheatSheetView(panelShortcut_ ? panelShortcut_() : QString(), actions_.closeOverlay);
        card_ = new ModalCard(cheatView_, cardPadding, this);
        break;
    }
    placeCard();
    card_->show();
    card_->raise();
    if (toast_->isVisible()) {
        toast_->raise();
    }
    const bool reduced = reduceMotion();
    const ModalTransition transition =
        wanted == Card::palette ? ModalTransition::modalPop(reduced) : ModalTransition::modalRise(reduced);
    ViewTransition::play(*card_, transition.insertion, true, overlayMotion(true, reduced));
}

void PanelView::removeCard(bool animated) {
    if (card_ == nullptr) {
        return;
    }
    QWidget* leaving = card_;
    const bool palette = cardKind_ == Card::palette;
    card_ = nullptr;
    paletteView_ = nullptr;
    aiView_ = nullptr;
    cheatView_ = nullptr;
    cardKind_ = Card::none;
    // The leaving card still draws while it goes, but takes nothing and shows nothing new.
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    leaving->setEnabled(false);
    if (!animated) {
        leaving->hide();
        leaving->deleteLater();
        return;
    }
    const bool reduced = reduceMotion();
    const ModalTransition transition = palette ? ModalTransition::modalPop(reduced) : ModalTransition::modalRise(reduced);
    ViewTransition::play(*leaving, transition.removal, false, overlayMotion(false, reduced), [leaving] {
        leaving->hide();
        leaving->deleteLater();
    });
}

void PanelView::placeCard() {
    if (card_ == nullptr) {
        return;
    }
    if (paletteView_ != nullptr) {
        const QSize ideal = paletteView_->sizeHint();
        const int margin = (ideal.width() - paletteWidth) / 2;
        const int cardHeight = std::min(paletteMaxHeight, ideal.height() - 2 * margin);
        const QRect cardRect(width - paletteTrailing - paletteWidth, height - paletteBottom - cardHeight, paletteWidth,
                             cardHeight);
        paletteView_->setGeometry(cardRect.adjusted(-margin, -margin, margin, margin));
        return;
    }
    const QSize size = card_->sizeHint().boundedTo(this->size());
    card_->setGeometry(QRect(QPoint((width - size.width()) / 2, (height - size.height()) / 2), size));
}

void PanelView::renderPresented() {
    const bool presented = model_.isPresented();
    const bool before = presented_.value_or(!presented);
    presented_ = presented;
    if (presented == before) {
        return;
    }
    // Hidden, the panel only resets: the next opening plays the entrance from nothing.
    if (!window()->isVisible()) {
        setGraphicsEffect(nullptr);
        return;
    }
    const bool reduced = reduceMotion();
    const double smallest = reduced ? 1 : exitScale;
    const auto frameAt = [presented, smallest](double t) {
        const double shown = presented ? t : 1 - t;
        return ModalTransition::Frame{shown, smallest + (1 - smallest) * shown, 0};
    };
    ViewTransition::animate(*this, presentMotion(presented, reduced), frameAt, {0.5, 0}, !presented);
}

void PanelView::layoutLayers() {
    main_->setGeometry(rect());
    if (backdrop_ != nullptr) {
        backdrop_->setGeometry(rect());
    }
    placeCard();
    const QSize pill = toast_->sizeHint();
    toast_->setGeometry(QRect(QPoint((width - pill.width()) / 2, height - toastGap - pill.height() + ToastPill::margin),
                              pill));
}

void PanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLayers();
}

// The footer's fill reaches the panel's rounded bottom corners and stops inside its border.
void PanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF footer(footer_->mapTo(this, QPoint(0, 0)), QSizeF(footer_->size()));
    const double inset = OrvelPanel::borderWidth;
    QPainterPath shape = WindowChrome::roundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                                   OrvelPanel::cornerRadius - inset);
    QPainterPath band;
    band.addRect(footer);
    QColor fill = Theme::surfaceMuted.current();
    fill.setAlphaF(footerFillOpacity);
    painter.fillPath(shape.intersected(band), fill);
}

void PanelView::applyColours() {
    magnifier_->setPixmap(Symbols::pixmap("magnifyingglass", QSize(16, 16), Theme::textTertiary.current(),
                                          devicePixelRatioF()));
    QPalette colours = searchField_->palette();
    colours.setColor(QPalette::Text, Theme::textPrimary.current());
    colours.setColor(QPalette::PlaceholderText, Theme::textTertiary.current());
    searchField_->setPalette(colours);
    update();
    for (QWidget* child : findChildren<QWidget*>()) {
        child->update();
    }
}

// ---- For tests ----

QWidget* PanelView::badge() const { return badge_; }
QWidget* PanelView::banner() const { return banner_; }
QWidget* PanelView::toast() const { return toast_; }

bool PanelView::isSettled() const {
    if (ViewTransition::isRunning(*this) || (toast_ != nullptr && ViewTransition::isRunning(*toast_))) {
        return false;
    }
    if (card_ != nullptr && ViewTransition::isRunning(*card_)) {
        return false;
    }
    if (backdrop_ != nullptr && ViewTransition::isRunning(*backdrop_)) {
        return false;
    }
    if (!scopeBar_->isSettled()) {
        return false;
    }
    // A leaving card or backdrop still on its way out.
    for (const QObject* child : children()) {
        if (const auto* widget = qobject_cast<const QWidget*>(child);
            widget != nullptr && widget != card_ && widget != backdrop_ && ViewTransition::isRunning(*widget)) {
            return false;
        }
    }
    return true;
}

void PanelView::settle() {
    // Every running animation of the tree, the scope bar's glide and the rows' fades included.
    for (QVariantAnimation* animation : findChildren<QVariantAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() == 1) {
            animation->setCurrentTime(animation->totalDuration());
        }
    }
}

} // namespace orvel
