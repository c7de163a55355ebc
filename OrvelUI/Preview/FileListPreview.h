#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;

namespace orvel {

class FileActions;
class FileCard;

// Several copied files: a list of them on the left, the chosen one's file card on the right.
// The first file is the current one until the user clicks another row.
class FileListPreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr int listWidth = 240;
    static constexpr int rowHeight = 30;
    static constexpr int iconSide = 22;

    // `paths`: absolute file paths in the item's order. `actions` goes to the file card;
    // nullptr uses the desktop's. Not owned.
    explicit FileListPreview(std::vector<QString> paths, QWidget* parent = nullptr, FileActions* actions = nullptr);

    const std::vector<QString>& paths() const { return paths_; }
    // The clicked file, else the first, else nothing.
    std::optional<QString> current() const;
    void select(const QString& path);

    QAbstractButton* row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    // Nothing when the list is empty.
    FileCard* card() const { return card_; }

private:
    std::vector<QString> paths_;
    std::optional<QString> selected_;
    std::vector<QAbstractButton*> rows_;
    FileCard* card_ = nullptr;
};

} // namespace orvel
