#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>

class QVBoxLayout;

namespace orvel {

class ClipLibrary;

// The trash inside the History pane: its newest clips, each with "Restore", and the count of all
// trashed clips with "Empty Trash". Read off the main thread each time the list is made and after
// each of its own actions; what changes elsewhere shows the next time it is made.
class TrashList final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t shownCount = 8;
    static constexpr const char* emptyText = QT_TRANSLATE_NOOP("OrvelUI", "The Trash is empty.");

    explicit TrashList(ClipLibrary& library, QWidget* parent = nullptr);

    // Reads the trash again; the list is redrawn once it has been read.
    void reload();
    // Whether the last read has arrived (for tests and measurements).
    bool isLoaded() const { return loaded_; }
    std::size_t count() const { return count_; }

signals:
    void loaded();

private:
    ClipLibrary& library_;
    QWidget* content_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t count_ = 0;
    bool loaded_ = false;
};

} // namespace orvel
