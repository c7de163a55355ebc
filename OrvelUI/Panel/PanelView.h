#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelServices/PanelModel/Overlay.h"
#include "OrvelUI/Panel/PanelActions.h"
#include "OrvelUI/Shared/Motion.h"
#endif

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QStackedLayout;

namespace orvel {

class AIResultView;
class AssetStore;
class Backdrop;
class CheatSheetView;
class EmptyStateView;
class KeyHint;
class PaletteView;
class PanelViewModel;
class ResultList;
class ScopeBar;
class SnippetList;
class SearchField;

// The whole content of the search panel, 620 x 468: the search row (field, selection badge,
// scope chips), the clipboard access strip, the list or an empty state, the footer of key hints;
// over them the palette, AI result and cheat sheet cards on a dimming backdrop, and the toast.
// Holds no state: it re-renders from the panel model and acts through the panel's actions. Every
// key is the panel controller's; the search field and the palette's field are handed to it.
class PanelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 620;
    static constexpr int height = 468;
    static constexpr int searchRowHeight = 52;
    static constexpr int footerHeight = 32;
    static constexpr double searchTextSize = 19;

    // What the content area shows.
    enum class Content { snippets, emptyHistory, results, noMatches, emptyScope };
    // The card over the list, when one shows.
    enum class Card { none, palette, aiResult, cheatSheet };

    // The model must outlive the view; `assets` may be null (no thumbnails). `panelShortcut`
    // gives the user's panel shortcut in key words, read whenever a text names it.
    PanelView(PanelViewModel& model, PanelActions actions, const AssetStore* assets,
              std::function<QString()> panelShortcut, QWidget* parent = nullptr);
    ~PanelView() override;

    // ---- The rules, from the model alone ----

    static Content content(const PanelViewModel& model);
    // The footer's hints left to right, the trailing Shortcuts hint last.
    static std::vector<std::pair<QString, QString>> footerHints(const PanelViewModel& model);
    static Card card(const PanelViewModel& model);
    // The motion of an overlay change and of the panel's entrance, by Reduce Motion.
    static Motion overlayMotion(bool appearing, bool reduceMotion);
    static Motion presentMotion(bool presenting, bool reduceMotion);

    // ---- What is shown now (tests, snapshots) ----

    SearchField* searchField() const { return searchField_; }
    ScopeBar* scopeBar() const { return scopeBar_; }
    ResultList* resultList() const { return list_; }
    EmptyStateView* emptyState() const { return empty_; }
    SnippetList* snippetList() const { return snippets_; }
    Content shownContent() const { return shown_; }
    const std::vector<KeyHint*>& hints() const { return hints_; }
    QWidget* badge() const;
    QWidget* banner() const;
    QWidget* toast() const;
    Backdrop* backdrop() const { return backdrop_; }
    Card shownCard() const { return cardKind_; }
    QWidget* cardWidget() const { return card_; }
    PaletteView* palette() const { return paletteView_; }
    AIResultView* aiResult() const { return aiView_; }
    CheatSheetView* cheatSheet() const { return cheatView_; }
    // No transition is running: what shows is what the model says.
    bool isSettled() const;
    // Ends every running transition at once (snapshots).
    void settle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Badge;
    class Banner;
    class ToastPill;
    class Rule;

    void buildSearchRow(QWidget* column);
    void buildFooter(QWidget* column);
    void renderSearchRow();
    void renderContent();
    void renderFooter();
    void renderBanner();
    void renderToast();
    void renderOverlay();
    void renderPresented();
    void applyColours();
    void placeCard();
    void removeCard(bool animated);
    void layoutLayers();

    PanelViewModel& model_;
    PanelActions actions_;
    const AssetStore* assets_;
    std::function<QString()> panelShortcut_;

    QWidget* main_ = nullptr;
    QLabel* magnifier_ = nullptr;
    SearchField* searchField_ = nullptr;
    Badge* badge_ = nullptr;
    ScopeBar* scopeBar_ = nullptr;
    Banner* banner_ = nullptr;
    QStackedLayout* contentStack_ = nullptr;
    ResultList* list_ = nullptr;
    SnippetList* snippets_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    QWidget* footer_ = nullptr;
    QHBoxLayout* footerRow_ = nullptr;
    std::vector<KeyHint*> hints_;
    std::vector<std::pair<QString, QString>> shownHints_;
    Content shown_ = Content::results;

    Backdrop* backdrop_ = nullptr;
    Card cardKind_ = Card::none;
    QWidget* card_ = nullptr;
    PaletteView* paletteView_ = nullptr;
    AIResultView* aiView_ = nullptr;
    CheatSheetView* cheatView_ = nullptr;
    ToastPill* toast_ = nullptr;
    std::optional<bool> presented_;
};

} // namespace orvel
