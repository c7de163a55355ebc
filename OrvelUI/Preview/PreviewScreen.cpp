/*
 * Draws the preview card and keeps the document inside it matched to the model's selected clip.
 * Selection and result changes lead to syncDocument, which swaps the document widget and may fade
 * a picture of the old one away. A change of the shown flag leads to presentationChanged, which
 * animates a Frame between its hidden and shown looks. While that runs, the live card and its edge
 * are hidden and paintEvent draws one picture of both, moved, scaled and faded by frame_. Without
 * compositing the card is shown directly, with no such animation.
 */
#include "OrvelUI/Preview/PreviewScreen.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/EmptyStateView.h"
#include "OrvelUI/Preview/TextPreview.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

using ui::Tr;

// Its constants serve as template arguments by reference, so they must be objects with static
// storage, as these at namespace scope are.
struct SpringShape {
    double response;
    double damping;
};
constexpr SpringShape entranceSpring{0.34, 0.82};
constexpr SpringShape exitSpring{0.24, 0.95};
constexpr int reducedEntranceMs = 120;
constexpr int reducedExitMs = 100;
constexpr int selectionFadeMs = 160;
constexpr int reducedSelectionFadeMs = 10;

// A custom easing curve takes a plain function, so each spring has its own.
template <const SpringShape& shape>
qreal springCurve(qreal progress) {
    // Pins the end to exactly 1, whatever the spring's formula gives at its settling time.
    if (progress >= 1) {
        return 1;
    }
    // Qt passes progress from 0 to 1; multiplying by the settling time turns it into the spring's
    // own time.
    const double settle = Motions::springSettlingTime(shape.response, shape.damping);
    return Motions::springProgress(shape.response, shape.damping, progress * settle);
}

template <const SpringShape& shape>
Motion spring() {
    QEasingCurve curve;
    curve.setCustomType(&springCurve<shape>);
    // The duration comes from the same settling time that springCurve stretches progress over. The
    // two must stay in step, or the spring would play faster or slower than its response says.
    return {curve, static_cast<int>(std::lround(Motions::springSettlingTime(shape.response, shape.damping) * 1000))};
}

// A spring curve can run past 1. Scale and offsets may follow it, but opacity is clamped: at t =
// 1.02 a move from hidden to shown gives scale 1.0006 and opacity 1.
PreviewScreen::Frame mix(const PreviewScreen::Frame& from, const PreviewScreen::Frame& to, double t) {
    const auto at = [t](double a, double b) { return a + (b - a) * t; };
    return {std::clamp(at(from.opacity, to.opacity), 0.0, 1.0), at(from.scale, to.scale), at(from.dx, to.dx),
            at(from.dy, to.dy)};
}

EmptyStateView::Content nothingSelected() {
    return {QString::fromUtf8(PreviewScreen::emptySymbol), Tr::tr(PreviewScreen::emptyTitle),
            Tr::tr(PreviewScreen::emptyMessage)};
}

// The old document's picture over the new one while it fades out.
class FadingPicture final : public QWidget {
public:
    // Being a child of the widget it covers, it goes away with that widget at the latest. Mouse
    // events pass through to the new document underneath.
    FadingPicture(QWidget& over, QPixmap picture) : QWidget(&over), picture_(std::move(picture)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(over.rect());
    }
    void setOpacity(double opacity) {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    double opacity_ = 1;
};

} // namespace

// The hairline around the card, drawn over whatever the document paints at its edges.
class PreviewScreen::Edge final : public QWidget {
public:
    explicit Edge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so the path moves in by half the line: 0.25 px for a 0.5
        // px border, with the radius reduced to 17.75. The stroke's outer side then follows the
        // card's own outline.
        const double inset = borderWidth / 2;
        painter.setPen(QPen(Theme::hairline.current(), borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            WindowChrome::roundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius - inset));
    }
};

PreviewScreen::PreviewScreen(PanelViewModel& model, PreviewPresentation& presentation, LockService& locker,
                             PreviewActions actions, ContentFactory content, QWidget* parent)
    : QWidget(parent), model_(model), presentation_(presentation), locker_(locker), actions_(std::move(actions)),
      content_(std::move(content)) {
    // Must be settled before syncDocument below, which may call the factory at once; calling an
    // empty std::function throws.
    if (!content_) {
        content_ = &PreviewScreen::placeholderContent;
    }
    setAttribute(Qt::WA_TranslucentBackground);
    card_ = new QWidget(this);
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edge_ = new Edge(this);
    // Takes on the presentation's present state without animating, so a screen made while hidden
    // starts at opacity 0.
    frame_ = presentationFrame(presentation_.isShown(), presentation_.side(), Appearance::current().reduceMotion());
    // Without a compositor nothing can fade: the card is simply there while the window is.
    card_->setVisible(frame_.opacity > 0 || !WindowChrome::compositing());

    connect(&presentation_, &PreviewPresentation::shownChanged, this, &PreviewScreen::presentationChanged);
    // Should both signals arrive for one selection, the second call finds shownID_ already equal
    // and returns.
    connect(&model_, &PanelViewModel::selectedIDChanged, this, [this] { syncDocument(true); });
    connect(&model_, &PanelViewModel::resultsChanged, this, [this] { syncDocument(true); });
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    // Builds the first document even though the screen is not visible yet. From here on document_
    // is not null between calls.
    syncDocument(false);
}

PreviewScreen::~PreviewScreen() {
    // Child objects are destroyed after this class's members, so a running animation is stopped
    // before its callbacks could write to members that are gone.
    if (animation_) {
        animation_->stop();
    }
}

PreviewScreen::Frame PreviewScreen::presentationFrame(bool shown, PreviewSide side, bool reduceMotion) {
    if (shown) {
        return {};
    }
    // Under Reduce Motion only the opacity differs from the shown frame, so the card fades in
    // place.
    if (reduceMotion) {
        return {0, 1, 0, 0};
    }
    // The card hides toward its anchor: a preview to the right of it starts 16 px further left,
    // one to the left 16 px further right. A centred one is moved only downward, by 10 px.
    const double dx = side == PreviewSide::right ? -hiddenSlide : side == PreviewSide::left ? hiddenSlide : 0;
    const double dy = side == PreviewSide::center ? hiddenDrop : 0;
    return {0, hiddenScale, dx, dy};
}

Motion PreviewScreen::presentationMotion(bool entering, bool reduceMotion) {
    if (reduceMotion) {
        return Motions::easeOut(entering ? reducedEntranceMs : reducedExitMs);
    }
    return entering ? spring<entranceSpring>() : spring<exitSpring>();
}

Motion PreviewScreen::selectionMotion(bool reduceMotion) {
    if (reduceMotion) {
        return {QEasingCurve(QEasingCurve::Linear), reducedSelectionFadeMs};
    }
    return {QEasingCurve(QEasingCurve::InOutQuad), selectionFadeMs};
}

// ---- The document ----

void PreviewScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Selections made while the preview was away are caught up without a fade.
    syncDocument(false);
}

void PreviewScreen::syncDocument(bool animated) {
    const std::optional<ClipHeader> selected = model_.selected();
    const std::optional<std::int64_t> id = selected ? std::optional(selected->id) : std::nullopt;
    // An empty shownID_ means both "nothing selected" and "nothing built yet", and the null test
    // on document_ tells the two apart.
    if (document_ != nullptr && id == shownID_) {
        return;
    }
    // A hidden preview builds nothing: the selection can move through many clips meanwhile.
    if (document_ != nullptr && !isVisible()) {
        return;
    }
    QWidget* previous = document_;
    // The old document's picture fades out over the new one.
    QPixmap leaving;
    // The picture has to be taken before the old document is hidden and leaves the layout. While
    // an entrance or exit runs the card itself is hidden, so the swap then happens without a fade.
    if (animated && previous != nullptr && card_->isVisible()) {
        leaving = previous->grab();
    }
    if (previous != nullptr) {
        card_->layout()->removeWidget(previous);
        previous->hide();
        // Deletion is put off to the event loop because the selection change may have started in a
        // handler of the old document that is still running.
        previous->deleteLater();
    }
    shownID_ = id;
    // A factory may return null; the empty state then stands in, while shownID_ still names the
    // selected clip.
    document_ = selected ? content_(*selected, *this) : nullptr;
    if (document_ == nullptr) {
        document_ = new EmptyStateView(nothingSelected());
    }
    card_->layout()->addWidget(document_);
    // A child added to a widget already on screen stays hidden until told otherwise.
    document_->show();
    if (!leaving.isNull()) {
        const Motion motion = selectionMotion(Appearance::current().reduceMotion());
        // Lies over the card outside its layout. The layout has no margins, so a picture drawn at
        // 0,0 lines up with where the old document was.
        auto* fading = new FadingPicture(*card_, std::move(leaving));
        fading->show();
        fading->raise();
        auto* fade = new QVariantAnimation(fading);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(motion.durationMs);
        fade->setEasingCurve(motion.curve);
        connect(fade, &QVariantAnimation::valueChanged, fading,
                [fading](const QVariant& value) { fading->setOpacity(value.toDouble()); });
        // The overlay owns its animation and deletes itself at the end. No member tracks it, so
        // quick selection changes can have several overlays fading at once.
        connect(fade, &QVariantAnimation::finished, fading, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

QWidget* PreviewScreen::placeholderContent(const ClipHeader& clip, const PreviewScreen& screen) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new QLabel(clip.isLocked ? Tr::tr("Locked item") : QString::fromStdString(clip.title));
    title->setFont(Fonts::withDesign(Fonts::system(15, QFont::DemiBold), Fonts::Design::rounded));
    title->setContentsMargins(18, 14, 18, 12);
    title->setTextFormat(Qt::PlainText);
    // A palette stores a fixed colour, so it has to be set again whenever the appearance changes.
    // With the label as context object, the connection ends when the label does.
    const auto recolour = [title] {
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, Theme::textPrimary.current());
        title->setPalette(palette);
    };
    recolour();
    QObject::connect(&Appearance::current(), &Appearance::changed, title, recolour);
    layout->addWidget(title);
    auto* text = new TextPreview;
    std::optional<std::string> body;
    // For a locked clip the library is not asked for the text at all, and the fallback below is
    // empty too. An unlocked clip without preview text shows its title as the body.
    if (!clip.isLocked) {
        body = screen.model().library().previewText(clip.id);
    }
    text->setInput(TextPreview::plainAttributed(QString::fromStdString(body.value_or(clip.isLocked ? "" : clip.title)),
                                                clip.kind == ClipKind::code, 13),
                   true, false);
    layout->addWidget(text, 1);
    return page;
}

// ---- Presentation ----

void PreviewScreen::presentationChanged(bool shown) {
    const bool reduceMotion = Appearance::current().reduceMotion();
    const Frame target = presentationFrame(shown, presentation_.side(), reduceMotion);
    if (animation_) {
        // Stopping part-way does not emit finished, so the old run's end handler stays silent and
        // frame_ keeps the last drawn position for a reversal to start from.
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    if (!WindowChrome::compositing()) {
        frame_ = target;
        card_->show();
        edge_->raise();
        update();
        return;
    }
    // Starts from where the card is, so a reversal mid-way does not jump.
    const Frame start = shown && frame_.opacity == 0 ? presentationFrame(false, presentation_.side(), reduceMotion)
                                                     : frame_;
    if (picture_.isNull() || card_->isVisible()) {
        picture_ = pictureOfCard();
    }
    // paintEvent draws the picture only while the card is not visible, so both live widgets stay
    // hidden for the whole run.
    card_->hide();
    edge_->hide();
    const Motion motion = presentationMotion(shown, reduceMotion);
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(std::max(motion.durationMs, 1));
    animation->setEasingCurve(motion.curve);
    // The animated value is the eased progress itself, from 0 to 1, and mix turns it into a frame.
    // Start and target are captured by value because they are locals of this call.
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this, start, target](const QVariant& value) { setFrame(mix(start, target, value.toDouble())); });
    // On entering, the live card takes over from the picture, which is then dropped. On leaving,
    // the card stays hidden. Clearing animation_ makes isPresenting() false.
    connect(animation, &QVariantAnimation::finished, this, [this, target, shown] {
        setFrame(target);
        animation_ = nullptr;
        if (shown) {
            picture_ = {};
            card_->show();
            edge_->show();
            edge_->raise();
        }
    });
    animation_ = animation;
    // Set before the run begins so that a repaint cannot show the frame left from an earlier
    // state.
    setFrame(start);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PreviewScreen::setFrame(const Frame& frame) {
    frame_ = frame;
    update();
}

QPixmap PreviewScreen::pictureOfCard() {
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels, and its ratio lets painting use logical ones: at ratio
    // 2 an 820 by 600 screen gives 1640 by 1200 pixels that still draw as 820 by 600.
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCard(painter, QRectF(rect()));
    painter.setClipPath(WindowChrome::roundedRect(QRectF(rect()), cornerRadius));
    // Passing DrawChildren alone leaves out the card's own background, so the fill from paintCard
    // stays visible behind the document.
    card_->render(&painter, card_->pos(), QRegion(), QWidget::DrawChildren);
    painter.setClipping(false);
    // Only one painter may be active on a pixmap, so this one must end before the edge gets its
    // own.
    painter.end();
    QPainter edge(&picture);
    edge_->render(&edge, edge_->pos(), QRegion(), QWidget::DrawChildren);
    return picture;
}

void PreviewScreen::paintCard(QPainter& painter, const QRectF& rect) const {
    painter.fillPath(WindowChrome::roundedRect(rect, cornerRadius), Theme::windowBackground.current());
}

void PreviewScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (card_->isVisible()) {
        paintCard(painter, QRectF(rect()));
        return;
    }
    if (picture_.isNull() || frame_.opacity <= 0) {
        return;
    }
    const QPointF centre = QRectF(rect()).center();
    painter.setOpacity(frame_.opacity);
    // Scaling happens about the centre, and the offset is applied outside it, so dx and dy stay in
    // unscaled pixels. At width 820, scale 0.97 and dx 16, the left edge lands at 410 - 397.7 + 16
    // = 28.3.
    painter.translate(centre + QPointF(frame_.dx, frame_.dy));
    painter.scale(frame_.scale, frame_.scale);
    painter.translate(-centre);
    painter.drawPixmap(0, 0, picture_);
}

void PreviewScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Neither child is in a layout of this widget, so both are sized here by hand. The mask comes
    // last because it is built from the card's new rectangle.
    card_->setGeometry(rect());
    edge_->setGeometry(rect());
    edge_->raise();
    applyCardMask();
}

void PreviewScreen::applyCardMask() {
    // The documents paint square; the card's corners are cut from them.
    const QPainterPath shape = WindowChrome::roundedRect(QRectF(card_->rect()), cornerRadius);
    // A region holds whole pixels, so the corner is cut without antialiasing.
    card_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace orvel
