#pragma once

#include "OrvelUI/Shared/FadingPicture.h"

#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace orvel {

class ThumbnailCache;

// A file's icon, scaled to fit its frame; nothing until it is there. A cached icon shows at
// once, a looked-up one fades in over 0.12 s. A view reused for another path loads that path's
// icon, and an icon that arrives for a path the view no longer shows is not taken.
class FileIcon final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fadeMs = 120;

    explicit FileIcon(QWidget* parent = nullptr, ThumbnailCache* cache = nullptr);

    void setPath(const std::filesystem::path& path);
    const std::optional<std::filesystem::path>& path() const { return path_; }
    const std::optional<QPixmap>& image() const { return picture_.image(); }
    bool isFading() const { return picture_.isFading(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThumbnailCache& cache_;
    std::optional<std::filesystem::path> path_;
    FadingPicture picture_;
};

} // namespace orvel
