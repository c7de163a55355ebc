#pragma once

#include "OrvelUI/Shared/FadingPicture.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace orvel {

class ThumbnailCache;

// A thumbnail that fills its frame (aspect ratio kept, the overflow cropped), with a muted
// placeholder until the picture is there. A cached picture shows at once; one that has to be
// decoded fades in over 0.15 s, while the previous picture stays until then.
//
// A view may be reused for another file before its picture arrives: a picture is taken only
// when it is still the one the view shows now, so a late decode never paints another file.
class AsyncThumbnail final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fadeMs = 150;

    explicit AsyncThumbnail(QWidget* parent = nullptr, ThumbnailCache* cache = nullptr);

    // Loads when the file changes; a new pixel size alone does not load again.
    void setSource(const std::filesystem::path& file, int pixelSize);

    // The cache key of the picture the view wants now.
    const QString& currentKey() const { return picture_.key(); }
    const std::optional<QPixmap>& image() const { return picture_.image(); }
    bool isFading() const { return picture_.isFading(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    ThumbnailCache& cache_;
    std::optional<std::filesystem::path> file_;
    int pixelSize_ = 0;
    FadingPicture picture_;
};

} // namespace orvel
