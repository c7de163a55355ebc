#pragma once

#include "OrvelUI/Notch/NotchShape.h"
#include "OrvelUI/Notch/NotchShelfActions.h"
#include "OrvelUI/Shared/PaintedButtons.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvel {

class NotchCardStrip;
class NotchShelfState;
class PanelViewModel;
class ScopeBar;
class SearchField;

// What fills the notch shelf's panel: closed, a black strip the size of the notch; open, a 720
// wide black card hanging from it with a header beside the notch, the search row with the scope
// tabs, the strip of cards (or an empty state) and a bar of key hints or the undo toast. It keeps
// no state of its own: the query, scope, results, selection and toast are the model's, open or
// closed is the shelf state's, and every action goes out through the actions. Always dark.
class NotchShelfView final : public QWidget {
public:
    static constexpr double shelfWidth = 720;
    static constexpr double columnInset = 14;
    static constexpr double rowsHeight = 266; // below the notch: 8 + 40 + 12 + 156 + 8 + 28 + 14
    static constexpr double searchRowHeight = 40;
    static constexpr double bottomBarHeight = 28;
    static constexpr double shadowRoom = 46; // the panel's margin beside and below the card

    // `measures` gives the drawn notch's numbers, read at each drawing of the closed form;
    // `shortcutText` the panel shortcut in the desktop's words.
    NotchShelfView(PanelViewModel& model, NotchShelfState& state, NotchShelfActions actions,
                   std::function<NotchMeasures()> measures, std::function<QString()> shortcutText,
                   QWidget* parent = nullptr);
    ~NotchShelfView() override;

    // The panel's size for a notch height: the card plus the shadow's room.
    static QSizeF panelSize(double notchHeight);
    // The count at the right of the bottom bar: "1 item" with no query, "2 matches" with one.
    static QString countText(std::int64_t total, bool searching);
    // The card's rectangle inside the view.
    QRectF cardRect() const;
    // The black background as it is drawn now (between the notch strip and the card).
    QPainterPath backgroundPath() const;
    double expansion() const { return expansion_; }
    double contentOpacity() const { return contentOpacity_; }
    bool isSettled() const;
    // Skips the running animations to their end.
    void finishAnimations();

    NotchCardStrip* strip() const { return strip_; }
    SearchField* searchField() const { return searchField_; }
    ScopeBar* scopeBar() const { return scopeBar_; }

    // After each paint (the shelf's first frame is measured from it).
    std::function<void()> onPainted;

    // Hit areas of the painted buttons, in view coordinates; none while not shown.
    std::optional<QRectF> settingsButton() const;
    std::optional<QRectF> openButton() const;
    std::optional<QRectF> undoButton() const;
    std::optional<QRectF> emptyStateButton() const;
    // The painted buttons shown now, with their names, tooltips and actions.
    std::vector<PaintedButton> buttons() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class EmptyState { none, snippets, nothingCopied, noMatches };
    EmptyState emptyState() const;
    void expandedChanged();
    void layoutContent();
    void refresh();
    void applyShape();
    void focusSearchField();
    double notchHeight() const;
    QRectF columnRect() const;
    void paintHeader(QPainter& painter, const QRectF& row);
    void paintSearchRow(QPainter& painter, const QRectF& row);
    void paintEmptyState(QPainter& painter, const QRectF& area);
    void paintBottomBar(QPainter& painter, const QRectF& bar);

    PanelViewModel& model_;
    NotchShelfState& state_;
    NotchShelfActions actions_;
    std::function<NotchMeasures()> measures_;
    std::function<QString()> shortcutText_;
    SearchField* searchField_ = nullptr;
    ScopeBar* scopeBar_ = nullptr;
    NotchCardStrip* strip_ = nullptr;
    double expansion_ = 0;
    double contentOpacity_ = 0;
    QVariantAnimation expansionAnimation_;
    QVariantAnimation contentAnimation_;
    std::optional<QPointF> hover_;
};

} // namespace orvel
