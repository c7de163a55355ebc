#pragma once

#include "OrvelUI/Preview/PreviewActions.h"
#include "OrvelUI/Preview/PreviewPresentation.h"
#include "OrvelUI/Shared/Motion.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Model/ClipHeader.h"
#endif

#include <cstdint>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace orvel {

class LockService;
class PanelViewModel;

// What the preview window hosts: the clip selected in the panel's model as a document (or
// "Nothing selected"), inside a rounded card with a hairline border. The card fades, grows and
// slides in when the presentation shows it and back out when it hides. It follows the
// selection: another selected clip replaces the document with a short cross-fade. It handles no
// key and holds no state beyond what it draws.
class PreviewScreen final : public QWidget {
    Q_OBJECT
public:
    // Makes the view of one clip; the screen owns what it returns.
    using ContentFactory = std::function<QWidget*(const ClipHeader& clip, const PreviewScreen& screen)>;

    static constexpr double cornerRadius = 18;
    static constexpr double borderWidth = 0.5;
    // The card's start (or end) while hidden: slid 16 px toward the anchor, 10 px lower when
    // below it, at 97 %.
    static constexpr double hiddenScale = 0.97;
    static constexpr double hiddenSlide = 16;
    static constexpr double hiddenDrop = 10;

    // The model, presentation and locker must outlive the screen. Without a factory each clip
    // shows placeholderContent().
    PreviewScreen(PanelViewModel& model, PreviewPresentation& presentation, LockService& locker,
                  PreviewActions actions, ContentFactory content = {}, QWidget* parent = nullptr);
    ~PreviewScreen() override;

    PanelViewModel& model() const { return model_; }
    PreviewPresentation& presentation() const { return presentation_; }
    LockService& locker() const { return locker_; }
    const PreviewActions& actions() const { return actions_; }

    // The card's look at one moment of its entrance or exit.
    struct Frame {
        double opacity = 1;
        double scale = 1;
        double dx = 0;
        double dy = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    // Shown: as it is. Hidden: transparent, and (without Reduce Motion) smaller and slid.
    static Frame presentationFrame(bool shown, PreviewSide side, bool reduceMotion);
    // The spring that brings the card in or takes it out; a short ease-out under Reduce Motion.
    static Motion presentationMotion(bool entering, bool reduceMotion);
    // The cross-fade between the documents of two selected clips.
    static Motion selectionMotion(bool reduceMotion);

    // The clip whose document is shown; nullopt while "Nothing selected" shows.
    std::optional<std::int64_t> shownClipID() const { return shownID_; }
    // The document (or the empty state) currently in the card.
    QWidget* document() const { return document_; }
    // Where the card's presentation is now, and whether it is moving.
    Frame currentFrame() const { return frame_; }
    bool isPresenting() const { return !animation_.isNull(); }

    // Until the real document joins: the clip's title and its text.
    static QWidget* placeholderContent(const ClipHeader& clip, const PreviewScreen& screen);

    static constexpr const char* emptySymbol = "eye.slash";
    static constexpr const char* emptyTitle = QT_TRANSLATE_NOOP("OrvelUI", "Nothing selected");
    static constexpr const char* emptyMessage =
        QT_TRANSLATE_NOOP("OrvelUI", "Pick an item to preview it here.");

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Edge;

    void syncDocument(bool animated);
    void presentationChanged(bool shown);
    void setFrame(const Frame& frame);
    QPixmap pictureOfCard();
    void paintCard(QPainter& painter, const QRectF& rect) const;
    void applyCardMask();

    PanelViewModel& model_;
    PreviewPresentation& presentation_;
    LockService& locker_;
    PreviewActions actions_;
    ContentFactory content_;
    QWidget* card_ = nullptr;
    QWidget* document_ = nullptr;
    Edge* edge_ = nullptr;
    std::optional<std::int64_t> shownID_;
    Frame frame_;
    // Drawn in place of the live card while its entrance or exit runs.
    QPixmap picture_;
    QPointer<QVariantAnimation> animation_;
};

} // namespace orvel
