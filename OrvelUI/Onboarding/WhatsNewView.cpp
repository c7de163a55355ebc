/*
 * Lays out the release notes as a fixed-size page and hosts that page in a window. The window
 * hands the release list and the user's panel shortcut to a new view, whose constructor turns each
 * highlight into a row, converting its title and detail on the way. Nothing updates a view
 * afterwards, so new notes or a changed shortcut need another showing. A click on Continue and the
 * Return key both end in the callback given to the view, which the window uses to close itself.
 */
#include "OrvelUI/Onboarding/WhatsNewView.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelUI/Onboarding/OnboardingParts.h"
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/CalloutView.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PointerScreen.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/ThemedLabels.h"
#include "OrvelUI/Shared/Tr.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace orvel {
namespace {

constexpr int iconSide = 52;
constexpr int symbolSide = 28;
// The design's panel shortcut, as the notes write it.
constexpr std::string_view designPanelShortcut = "\u2318\u21e7V";

QWidget* highlightRow(const WhatsNew::Highlight& highlight, const QString& panelShortcut, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(symbolCircle(highlight.symbol, symbolSide, 15, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ThemedLabels::label(WhatsNewView::shown(highlight.title, panelShortcut),
                                         Fonts::system(13.5, QFont::DemiBold), Theme::textPrimary, row));
    QLabel* detail = ThemedLabels::label(WhatsNewView::shown(highlight.detail, panelShortcut), Fonts::system(12.5),
                                         Theme::textSecondary, row);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    // The stretch gives the texts the width left beside the circle, and the detail wraps within
    // it.
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// The copy into a std::string supplies the terminating zero that a string_view does not promise.
// With "Alt+V" as the shortcut, "⌘⇧V palette" comes out as "Alt+V palette".
QString WhatsNewView::shown(std::string_view text, const QString& panelShortcut) {
    // Translated before the chords in the note become key words.
    std::string out = ui::Tr::tr(std::string(text).c_str()).toStdString();
    // The panel chord is replaced before the other chords, while its glyphs are still there to
    // find. The search resumes after the inserted text, so a shortcut that itself contains the
    // design chord cannot loop forever.
    for (std::size_t at = out.find(designPanelShortcut); at != std::string::npos;
         at = out.find(designPanelShortcut, at)) {
        const std::string replacement = panelShortcut.toStdString();
        out.replace(at, designPanelShortcut.size(), replacement);
        at += replacement.size();
    }
    return QString::fromStdString(KeyCodes::replacingGlyphChords(out));
}

// `releases` is moved from before the body runs, so the body reads `releases_`.
WhatsNewView::WhatsNewView(std::vector<WhatsNew::Release> releases, QString panelShortcut, std::function<void()> done,
                           QWidget* parent)
    : QWidget(parent), releases_(std::move(releases)) {
    setFixedSize(width, height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(24, 24, 24, 24);
    sections->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(content);
    icon->setFixedSize(iconSide, iconSide);
    icon->setScaledContents(true);
    icon->setPixmap(applicationIcon(iconSide, devicePixelRatioF()));
    header->addWidget(icon);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(2);
    headerTexts->addWidget(
        ThemedLabels::label(ui::Tr::tr("What’s new"),
                            Fonts::withDesign(Fonts::system(24, QFont::DemiBold), Fonts::Design::rounded),
                            Theme::textPrimary, content));
    // front() on an empty vector is undefined, hence the check. The list is not sorted here: the
    // caller must pass the newest release first.
    const QString newest = releases_.empty() ? QString() : toQString(releases_.front().version);
    headerTexts->addWidget(ThemedLabels::label(toQString(Brand::name) + QLatin1Char(' ') + newest, Fonts::system(12.5),
                                               Theme::textSecondary, content));
    header->addLayout(headerTexts, 1);
    sections->addLayout(header);

    for (const WhatsNew::Release& release : releases_) {
        auto* section = new QVBoxLayout;
        section->setSpacing(12);
        // A single release has its version in the header already; its date is then not shown at
        // all.
        if (releases_.size() >= 2) {
            section->addWidget(ThemedLabels::label(ui::Tr::tr("%1 \u00B7 %2")
                                                       .arg(toQString(release.version), ui::Tr::tr(std::string(release.date).c_str())),
                                                   Fonts::system(10.5, QFont::DemiBold), Theme::textTertiary, content));
        }
        for (const WhatsNew::Highlight& highlight : release.highlights) {
            section->addWidget(highlightRow(highlight, panelShortcut, content));
        }
        sections->addLayout(section);
    }
    sections->addStretch(1);
    // Set once the content has its layout, as QScrollArea requires; the scroll area owns the
    // content from here on.
    scroll->setWidget(content);
    // The scroll area takes all spare height, so Continue stays in view however long the notes
    // are.
    column->addWidget(scroll, 1);

    // The divider, drawn by paintEvent in the hairline colour.
    divider_ = new QWidget(this);
    divider_->setFixedHeight(1);
    column->addWidget(divider_);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->addStretch(1);
    continue_ = new PrimaryButton(ui::Tr::tr("Continue"), this);
    bar->addWidget(continue_);
    column->addLayout(bar);
    // An empty std::function throws when called, so without a callback the button does nothing.
    connect(continue_, &QPushButton::clicked, this, [done = std::move(done)] {
        if (done) {
            done();
        }
    });
    // Lays the children out now, so the divider's geometry, which paintEvent reads, is set before
    // the first paint.
    column->activate();
}

// Qt reports the keypad's key as Key_Enter, apart from Key_Return. Going through click() keeps one
// path to the callback.
void WhatsNewView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        continue_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WhatsNewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::windowBackground.current());
    // Painted after the background, which would cover it. The divider is a direct child, so its
    // geometry is already in this widget's coordinates.
    painter.fillRect(divider_->geometry(), Theme::hairline.current());
}

// CustomizeWindowHint drops the default window buttons, leaving the title and the close button.
WhatsNewWindow::WhatsNewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(ui::Tr::tr("What’s New in %1").arg(toQString(Brand::name)));
    setFixedSize(WhatsNewView::width, WhatsNewView::height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The old view is hidden at once but deleted from the event loop, so one of its own handlers may
// still be running when it is replaced.
void WhatsNewWindow::show(std::vector<WhatsNew::Release> releases, const QString& panelShortcut) {
    if (view_) {
        layout()->removeWidget(view_);
        view_->hide();
        view_->deleteLater();
    }
    view_ = new WhatsNewView(std::move(releases), panelShortcut, [this] { close(); }, this);
    layout()->addWidget(view_);
    PointerScreen::showOnPointerScreen(*this);
    // Gives the view the keyboard, so Return reaches its keyPressEvent without a click first.
    view_->setFocus();
}

} // namespace orvel
