#pragma once

#include "OrvelUI/Shared/Motion.h"

#ifndef Q_MOC_RUN
#include "OrvelUI/Stack/StackHUDState.h"
#endif

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QPainter;
class QVariantAnimation;

namespace orvel {

class StackHUDModel;

// The Paste Stack card: a header (symbol, name, status badge, close button), the explanation
// while collecting or the next three titles with a progress bar while running, and a footer with
// the keys. Painted from the model and repainted on each change of it. The close button ends
// the stack. A change of the state while the card is up springs the parts to their new places;
// rows come in by fading and leave by fading while moving up.
class StackHUDView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 300;
    static constexpr int outerMargin = 1;
    static constexpr int padding = 12;
    static constexpr int sectionSpacing = 10;
    static constexpr int rowSpacing = 4;
    static constexpr int cornerRadius = 14;
    static constexpr int closeSide = 20;
    static constexpr int shownRows = 3;

    // One title row as drawn: which entry it is, where and how opaque.
    struct DrawnRow {
        std::size_t index = 0;
        std::string title;
        QRectF rect;
        double opacity = 1;
    };
    // Every part below the header as drawn at one moment of a change (or at rest); a part with
    // opacity 0 is not drawn.
    struct Scene {
        // The header's symbol, the stack's or the check mark once finished: on a change between
        // them the old one shrinks and fades out, then the new one grows in (without `slide`
        // they only cross-fade). Only what is drawn is listed.
        struct Symbol {
            bool finished = false;
            double scale = 1;
            double opacity = 1;
        };
        std::vector<Symbol> symbols;
        // The badge's text; the number of entries left counts to the new one on its way.
        std::string status;
        QRectF explanation;
        double explanationOpacity = 0;
        std::vector<DrawnRow> rows;
        QRectF more;
        double moreOpacity = 0;
        std::size_t moreCount = 0;
        QRectF progress;
        double progressOpacity = 0;
        double fraction = 0;
        QRectF footer;
        // The card's height with its margin; it grows or shrinks with the change.
        double height = 0;
    };

    StackHUDView(StackHUDModel& model, std::function<void()> close, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Where the close button is, in the view's coordinates.
    QRect closeButtonRect() const;
    // The texts in the user's key words.
    static QString explanation();
    static QString footerText(bool finished);
    static QString closeToolTip();

    // The timing of a change: the card's spring, or the short ease-out under Reduce Motion.
    static Motion changeMotion(bool reduceMotion);
    // The scene on the way from one state to the next at eased progress `t` (0 the old state's
    // places, 1 the new one's; a spring passes 1 a little). With `slide` leaving rows move up by
    // their height and the other parts glide; without, everything takes its new place at once and
    // only fades.
    static Scene sceneAt(const StackHUDState& from, const StackHUDState& to, double t, bool slide);
    // What is drawn now.
    Scene scene() const;
    // The change under way, null at rest.
    QVariantAnimation* change() const;
    bool isChanging() const;

signals:
    // Each step of a change, and its end.
    void moved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The parts' places for the current state, from the top.
    struct Layout {
        QRect header;
        std::vector<QRect> rows;
        QRect more;     // empty when there is no more-line
        QRect progress; // empty unless running
        QRect explanation;
        QRect footer;
        int height = 0;
    };
    static Layout layoutOf(const StackHUDState& state);
    Layout layout() const;
    void refresh();
    void paintRow(QPainter& painter, const DrawnRow& row) const;

    StackHUDModel& model_;
    // The state the running change started from (the shown one at rest), the state it goes to,
    // and how far it has come.
    StackHUDState from_;
    StackHUDState to_;
    double progress_ = 1;
    bool slide_ = true;
    QPointer<QVariantAnimation> change_;
    std::function<void()> close_;
    bool closeHovered_ = false;
};

} // namespace orvel
