#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace orvel {

class FileActions;

// Any other file: its icon, name, type and size, with Open and Show in Folder.
class FileCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSize = 96;

    // `actions`: nullptr uses the desktop's. Not owned.
    explicit FileCard(QWidget* parent = nullptr, FileActions* actions = nullptr);
    ~FileCard() override;

    // Reads the file's facts again only for another path.
    void setSource(const QString& path);
    const QString& source() const { return source_; }

    QString nameText() const;
    QString typeText() const;
    QString sizeText() const;
    QPushButton* openButton() const { return open_; }
    QPushButton* showInFolderButton() const { return reveal_; }

private:
    void applyColors();

    FileActions* actions_;
    QString source_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* type_;
    QLabel* size_;
    QPushButton* open_;
    QPushButton* reveal_;
};

} // namespace orvel
