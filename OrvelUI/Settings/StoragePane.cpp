/*
 * Shows how much room the history takes and lets the user clear some of it. measure() asks the
 * library for figures and returns at once; the answer goes to present(), which throws the old
 * content away and builds it anew through usageView() and largestView(). cleanUp() and trashClip()
 * write through the library and measure again after the pending writes. Two members steer this:
 * generation_ rejects answers that a later request has overtaken, and loaded_ tells a failed
 * measurement from one still running.
 */
#include "OrvelUI/Settings/StoragePane.h"

#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/ThemedAlert.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <climits>

namespace orvel {
namespace {

constexpr int dotSide = 8;
constexpr int titleWidth = 380;
constexpr double segmentOpacity = 0.8;

QString q(std::string_view text) { return SettingsText::q(text); }

// A count as tr() takes it; no store holds more than an int's worth of items.
int count(std::int64_t n) {
    // Clamped before the cast, which would otherwise change the value: 3000000000 becomes
    // 2147483647 and -1 becomes 0.
    return static_cast<int>(std::clamp<std::int64_t>(n, 0, INT_MAX));
}

// Works byte by byte. The unsigned char parameter matters: std::tolower is undefined for the
// negative values that non-ASCII bytes have where char is signed.
std::string lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The share of each kind as a capsule of coloured segments.
class UsageBar final : public QWidget {
public:
    // Takes the figures by value, so the bar can repaint without depending on the pane's stats_.
    UsageBar(StorageStats stats, QWidget* parent) : QWidget(parent), stats_(std::move(stats)) {
        setFixedHeight(StoragePane::barHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(ui::Tr::tr("Usage by kind"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // Clipping to the capsule rounds the outer ends and cuts off what runs past the right
        // edge. Shares of 50, 30 and 20 % in a bar 300 wide give 150, 90 and 60; with two gaps of
        // 2 they end at 304, and the last 4 px are not seen.
        painter.setClipPath(capsule);
        // The track shows through the gaps, and through the segments too, as they are not fully
        // opaque.
        painter.fillRect(rect(), Theme::surfacePressed.current());
        double x = 0;
        // The widths come in byKind order, one for each entry, so the same index finds the kind's
        // colour.
        const auto widths = StoragePane::segmentWidths(stats_, width());
        for (std::size_t i = 0; i < widths.size(); ++i) {
            QColor colour = StoragePane::usageColor(stats_.byKind[i].kind).current();
            colour.setAlphaF(segmentOpacity);
            painter.fillRect(QRectF(x, 0, widths[i], height()), colour);
            x += widths[i] + StoragePane::segmentSpacing;
        }
    }

private:
    StorageStats stats_;
};

class Dot final : public QWidget {
public:
    Dot(ThemeColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(dotSide, dotSide); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_.current());
        painter.drawEllipse(rect());
    }

private:
    ThemeColor colour_;
};

} // namespace

// Each pair is the light colour, then the dark one. Images and screenshots share a colour, so
// their segments differ only by position.
ThemeColor StoragePane::usageColor(ClipKind kind) {
    // The desktop's standard named colours, light and dark.
    switch (kind) {
    case ClipKind::text: return {0x8E8E93, 0x8E8E93};
    case ClipKind::link: return {0x007AFF, 0x0A84FF};
    case ClipKind::email: return {0x5856D6, 0x5E5CE6};
    case ClipKind::color: return Theme::accent;
    case ClipKind::code: return {0xAF52DE, 0xBF5AF2};
    case ClipKind::image:
    case ClipKind::screenshot: return {0x30B0C7, 0x40C8E0};
    case ClipKind::video: return {0xFF2D55, 0xFF375F};
    case ClipKind::file: return {0xFF9500, 0xFF9F0A};
    }
    // Reached for a value outside the cases, which gets the same grey as text. The switch has no
    // default, so compilers can warn when a new kind lacks a case.
    return {0x8E8E93, 0x8E8E93};
}

// tr() puts the days in for %n and picks the plural form by them; the kind's name then fills %1,
// in lower case because it stands inside the sentence.
std::string StoragePane::cleanUpTitle(ClipKind kind, int days) {
    return ui::Tr::tr("Remove %1 older than %n day(s)", nullptr, days)
        .arg(q(lowercase(title(kind))))
        .toStdString();
}

std::string StoragePane::cleanUpQuestion(ClipKind kind, int days) {
    return ui::Tr::tr("Remove %1 not used in the last %n day(s)?", nullptr, days)
        .arg(q(lowercase(title(kind))))
        .toStdString();
}

std::string StoragePane::headlineCount(const StorageStats& stats) {
    return ui::Tr::tr("on disk \u00B7 %n item(s)", nullptr, count(stats.totalClips)).toStdString();
}

// Two steps: tr() takes the number of items as %n, then arg() fills %1 with the size.
std::string StoragePane::trashText(const StorageStats& stats) {
    return ui::Tr::tr("Trash: %n item(s), %1", nullptr, count(stats.trashedClips))
        .arg(q(byteCountText(stats.trashedBytes)))
        .toStdString();
}

// Each kind gets its share of the bar, but at least minimumSegment so that a tiny one can still be
// seen. With 1000 bytes in all and a bar of 300, kinds of 700, 299 and 1 bytes get 210, 89.7 and 2
// instead of 0.3. The sum may therefore exceed the bar, which paintEvent() clips.
std::vector<double> StoragePane::segmentWidths(const StorageStats& stats, double barWidth) {
    std::vector<double> widths;
    // At least 1, so an empty store does not divide by zero.
    const double total = static_cast<double>(std::max<std::int64_t>(stats.totalBytes, 1));
    for (const StorageStats::KindUsage& usage : stats.byKind) {
        widths.push_back(std::max(minimumSegment, barWidth * static_cast<double>(usage.bytes) / total));
    }
    return widths;
}

StoragePane::StoragePane(ClipLibrary& library, SettingsContext& context, QWidget* parent)
    : QWidget(parent), library_(library), context_(context) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // Shows the "Measuring" line first, as loaded_ is still false; the answer to measure()
    // replaces it. column_ must exist by now, since present() adds to it.
    present(std::nullopt);
    measure();
}

// Numbers each request. If requests 5 and 6 are both running, generation_ is 6 and the answer to 5
// is dropped whenever it comes. The figures on show stay until the new answer arrives. That answer
// builds widgets, so it has to be delivered on the main thread.
void StoragePane::measure() {
    const std::uint64_t generation = ++generation_;
    QPointer<StoragePane> self(this);
    library_.storageStats([self, generation](std::optional<StorageStats> stats) {
        // An older run that ends late never replaces a newer one's figures.
        if (!self || generation != self->generation_) {
            return;
        }
        // Set before present(), because usageView() reads it to choose between the failure text
        // and the progress line.
        self->loaded_ = true;
        self->present(std::move(stats));
        emit self->measured();
    });
}

void StoragePane::cleanUp(ClipKind kind, int days) {
    const std::string question = cleanUpQuestion(kind, days);
    bool agreed = false;
    // When the context supplies a confirmation it replaces the dialog and receives the same
    // question.
    if (context_.confirmCleanUp) {
        agreed = context_.confirmCleanUp(window(), question);
    } else {
        ThemedAlert alert(
            q(question),
            ui::Tr::tr("They are deleted for good, without going to the Trash. Pinned and protected "
                       "items stay."),
            {{ui::Tr::tr("Remove"), ThemedAlert::Role::destructive},
             {ui::Tr::tr("Cancel"), ThemedAlert::Role::cancel}},
            "trash", window());
        // Agreement is index 0, the "Remove" button listed first. Changing the order of the
        // buttons would change what this accepts.
        agreed = alert.ask() == 0u;
    }
    if (!agreed) {
        return;
    }
    library_.removeClips(kind, days);
    // Measured once the removal has run, not before it.
    QPointer<StoragePane> self(this);
    library_.afterPendingWrites([self] {
        if (self) {
            self->measure();
        }
    });
}

// Asks nothing first, since the item goes to the Trash and is not deleted. The result is ignored:
// the new measurement shows what the store holds either way.
void StoragePane::trashClip(std::int64_t id) {
    const std::int64_t ids[] = {id};
    (void)library_.trash(ids);
    QPointer<StoragePane> self(this);
    library_.afterPendingWrites([self] {
        if (self) {
            self->measure();
        }
    });
}

void StoragePane::present(std::optional<StorageStats> stats) {
    // Stored first, because usageView() and largestView() read stats_ and not the argument.
    stats_ = std::move(stats);
    // deleteLater() keeps the old widgets alive until control is back in the event loop, in case
    // one of their handlers is still running. Until then they would be drawn together with the new
    // ones, so they are hidden and taken out of the layout.
    if (content_ != nullptr) {
        content_->hide();
        column_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* pane = new SettingsPaneView(content_);
    inner->addWidget(pane);
    SettingsGroup* usage = pane->addGroup(ui::Tr::tr("Usage"), std::nullopt);
    usage->add(usageView());
    // The group is left out when there is nothing to list. largestView() relies on this check, as
    // it dereferences stats_ without one of its own.
    if (stats_ && !stats_->largest.empty()) {
        SettingsGroup* largest = pane->addGroup(ui::Tr::tr("Largest items"), std::nullopt);
        largest->add(largestView());
    }
    column_->addWidget(content_);
}

// Builds one of three views: the failure text, the progress line, or the figures. The returned
// widget has no parent until present() adds it to a group.
QWidget* StoragePane::usageView() const {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SettingsGroup::rowSpacing);
    if (!stats_) {
        // An answer has come but brought no figures, so the measurement failed.
        if (loaded_) {
            column->addWidget(
                new ThemedLabel(ui::Tr::tr("Couldn\u2019t read the storage details. Try again in a moment."),
                                12.5, Theme::textSecondary));
            return view;
        }
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addStretch(1);
        auto* spinner = new QProgressBar(view);
        // A range of 0 to 0 turns the bar into a busy indicator with no percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(60, 6);
        line->addWidget(spinner, 0, Qt::AlignVCenter);
        line->addWidget(new ThemedLabel(ui::Tr::tr("Measuring\u2026"), 12.5, Theme::textSecondary));
        line->addStretch(1);
        column->addLayout(line);
        return view;
    }
    const StorageStats& stats = *stats_;

    auto* headline = new QHBoxLayout;
    headline->setSpacing(6);
    auto* disk = new ThemedLabel(q(byteCountText(stats.diskBytes)), 26, Theme::textPrimary, QFont::DemiBold);
    disk->setFont(Fonts::withDesign(disk->font(), Fonts::Design::rounded));
    // Aligned by baseline so that the large size and the small count beside it stand on one line
    // of text.
    headline->addWidget(disk, 0, Qt::AlignBaseline);
    headline->addWidget(new ThemedLabel(q(headlineCount(stats)), 12.5,
                                        Theme::textSecondary),
                        0, Qt::AlignBaseline);
    headline->addStretch(1);
    column->addLayout(headline);
    column->addWidget(new UsageBar(stats, view));

    // One row per kind in the order of the bar's segments, its dot in the same base colour, so the
    // rows serve as the bar's legend.
    for (const StorageStats::KindUsage& usage : stats.byKind) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new Dot(usageColor(usage.kind), view), 0, Qt::AlignVCenter);
        row->addWidget(new ThemedLabel(q(title(usage.kind)), 12.5, Theme::textPrimary));
        row->addStretch(1);
        row->addWidget(
            new ThemedLabel(QStringLiteral("%1 \u00B7 %2")
                                .arg(q(NumberFormat::integer(usage.count)), q(byteCountText(usage.bytes))),
                            12, Theme::textSecondary));
        auto* cleanUpButton = new LinkButton(ui::Tr::tr("Clean up"), view);
        cleanUpButton->setAccessibleName(ui::Tr::tr("Clean up %1").arg(q(title(usage.kind))));
        auto* menu = new QMenu(cleanUpButton);
        for (const int days : cleanUpDays) {
            QAction* action = menu->addAction(q(cleanUpTitle(usage.kind, days)));
            // This method is const but the action has to call cleanUp(), which is not, hence the
            // cast.
            QPointer<StoragePane> self(const_cast<StoragePane*>(this));
            // Kind and days are captured by value: usage refers into stats_, which the next
            // present() replaces.
            QObject::connect(action, &QAction::triggered, view, [self, kind = usage.kind, days] {
                // After the menu has closed: the alert must not open inside its event handling.
                QMetaObject::invokeMethod(
                    self, [self, kind, days] { if (self) self->cleanUp(kind, days); }, Qt::QueuedConnection);
            });
        }
        // popup() returns at once, unlike exec(), so no nested event loop runs inside the click.
        // The point (0, height) puts the menu just under the button's left edge.
        QObject::connect(cleanUpButton, &QPushButton::clicked, cleanUpButton, [cleanUpButton, menu] {
            menu->popup(cleanUpButton->mapToGlobal(QPoint(0, cleanUpButton->height())));
        });
        row->addWidget(cleanUpButton);
        column->addLayout(row);
    }
    // An empty trash gets no line.
    if (stats.trashedClips >= 1) {
        column->addWidget(new ThemedLabel(q(trashText(stats)), 11.5, Theme::textTertiary));
    }
    return view;
}

QWidget* StoragePane::largestView() const {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto& largest = stats_->largest;
    // Takes the entries in the order the figures list them, at most largestShown: 25 give 10 rows
    // and 4 give 4.
    const std::size_t shown = std::min<std::size_t>(largest.size(), largestShown);
    for (std::size_t i = 0; i < shown; ++i) {
        const ClipHeader& clip = largest[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // Created empty because the title is shortened to titleWidth with the metrics of the
        // label's own font, which exist once the label does.
        auto* title = new ThemedLabel({}, 12.5, Theme::textPrimary);
        QString text = q(clip.title);
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        title->setText(title->fontMetrics().elidedText(text, Qt::ElideRight, titleWidth));
        // The tooltip gives more of the title than the row has room for, cut at 500 characters
        // because a title may be very long.
        title->setToolTip(text.left(500));
        row->addWidget(title);
        row->addStretch(1);
        row->addWidget(new ThemedLabel(q(byteCountText(clip.byteSize)), 12, Theme::textSecondary));
        QPointer<StoragePane> self(const_cast<StoragePane*>(this));
        // Queued so that the button's click handler has returned before trashClip() runs. The id
        // is captured by value, as the clip belongs to stats_.
        auto* trash = new RowIconButton("trash", ui::Tr::tr("Move to Trash"), false, [self, id = clip.id] {
            QMetaObject::invokeMethod(
                self, [self, id] { if (self) self->trashClip(id); }, Qt::QueuedConnection);
        });
        trash->setAccessibleName(ui::Tr::tr("Move to Trash: %1").arg(text.left(80)));
        row->addWidget(trash);
        column->addLayout(row);
    }
    return view;
}

// Returns null without a library, so the caller has to check before using the result.
QWidget* makeStoragePane(SettingsContext& context) {
    if (context.library == nullptr) {
        return nullptr;
    }
    return new StoragePane(*context.library, context);
}

} // namespace orvel
