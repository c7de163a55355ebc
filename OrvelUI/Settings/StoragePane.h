#pragma once

#include <QWidget>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Model/ClipKind.h"
#include "OrvelStore/StorageStats.h"
#include "OrvelUI/Shared/Theme.h"
#endif

#include <cstdint>
#include <optional>
#include <string>

class QVBoxLayout;

namespace orvel {

class ClipLibrary;
struct SettingsContext;

// The Storage pane: how much room the history takes, by kind, its largest items and the trash,
// measured off the main thread; one large item to the trash, or the old clips of one kind
// removed after the user agrees. Every change is followed by a new measurement once the
// library's writes have run, so the figures shown are never those from before it.
class StoragePane final : public QWidget {
    Q_OBJECT
public:
    static constexpr int largestShown = 10;
    static constexpr int barHeight = 10;
    static constexpr int segmentSpacing = 2;
    static constexpr double minimumSegment = 2;
    static constexpr int cleanUpDays[] = {7, 30, 90};

    StoragePane(ClipLibrary& library, SettingsContext& context, QWidget* parent = nullptr);

    static ThemeColor usageColor(ClipKind kind);
    static std::string cleanUpTitle(ClipKind kind, int days);
    // What the confirmation asks.
    static std::string cleanUpQuestion(ClipKind kind, int days);
    // Beside the size on disk ("on disk · 1 item") and under the bar ("Trash: 2 items, 1.5 kB").
    static std::string headlineCount(const StorageStats& stats);
    static std::string trashText(const StorageStats& stats);
    // The segments' widths in a bar of that width, in byKind order.
    static std::vector<double> segmentWidths(const StorageStats& stats, double barWidth);

    const std::optional<StorageStats>& stats() const { return stats_; }
    bool isLoaded() const { return loaded_; }
    // Measures again; the newest request wins over any still running.
    void measure();
    void cleanUp(ClipKind kind, int days);
    void trashClip(std::int64_t id);

signals:
    void measured();

private:
    void present(std::optional<StorageStats> stats);
    QWidget* usageView() const;
    QWidget* largestView() const;

    ClipLibrary& library_;
    SettingsContext& context_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    std::optional<StorageStats> stats_;
    bool loaded_ = false;
    std::uint64_t generation_ = 0;
};

} // namespace orvel
