#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelUI/Preview/PreviewActions.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace orvel {

class AssetStore;
class CardIconButton;

// The bar above a previewed item: the previous and next chevrons, the item's tile, its title
// and facts, a mode picker when the content has two ways to be shown, and the reveal, open,
// share and close buttons. A drag on the bar's empty parts moves the preview window.
class PreviewFrameHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr int tileSide = 36;
    static constexpr int chevronSide = 22; // the card button at 85 %
    static constexpr int pickerWidth = 120;
    static constexpr const char* factSeparator = "  \u00B7  ";

    // `reveal` runs for the reveal button (it shows the previewed item's file); the other
    // buttons call `actions`. `assets`: nullptr draws no pictures in the tile. Not owned.
    PreviewFrameHeader(const ClipHeader& clip, const AssetStore* assets, const PreviewActions& actions,
                       std::function<void()> reveal, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setFacts(const QStringList& facts);
    // Segments with their labels and the chosen one; nullopt hides the picker. `choose` gets
    // the index of a segment the user picks.
    void setPicker(const std::optional<QStringList>& labels, int chosen, std::function<void(int)> choose);
    void setRevealShown(bool shown);
    void setOpen(bool shown, const QString& help);
    void setShareShown(bool shown);

    // The whole title; the label shows it cut to the bar's width.
    QString titleText() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* factsLabel() const { return facts_; }
    // Nothing while the picker is hidden.
    QWidget* picker() const { return picker_; }
    std::optional<QStringList> pickerLabels() const;
    int pickerChoice() const;
    // Picks a segment as a click would.
    void choose(int index);
    CardIconButton* previousButton() const { return previous_; }
    CardIconButton* nextButton() const { return next_; }
    CardIconButton* revealButton() const { return reveal_; }
    CardIconButton* openButton() const { return open_; }
    CardIconButton* shareButton() const { return share_; }
    CardIconButton* closeButton() const { return close_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* title_;
    QLabel* facts_;
    QWidget* picker_ = nullptr;
    QWidget* pickerSlot_;
    CardIconButton* previous_;
    CardIconButton* next_;
    CardIconButton* reveal_;
    CardIconButton* open_;
    CardIconButton* share_;
    CardIconButton* close_;
};

} // namespace orvel
