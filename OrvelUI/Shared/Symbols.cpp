/*
 * Turns named SVG drawings from the program's resources into pixmaps and icons of one colour. The
 * lookups and pixmap() first make sure that the resources are registered, and icon() does so
 * through contains(). An icon's engine holds a name and a colour and calls pixmap() for the size
 * it is asked for. On the GUI thread finished pixmaps go into Qt's shared cache; on another thread
 * they are drawn anew at each call.
 */
#include "OrvelUI/Shared/Symbols.h"

#include "OrvelCore/Base/Log.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QThread>

#include <mutex>
#include <string>

// Resources of a static library must be registered by name, outside any namespace.
static void registerSymbolResources() {
    Q_INIT_RESOURCE(symbols);
}

namespace orvel::Symbols {
namespace {

const Logger log("app");

void ensureResources() {
    // Registers once even when several threads arrive together; the others wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { registerSymbolResources(); });
}

QString resourcePath(std::string_view name) {
    return QStringLiteral(":/symbols/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
           QStringLiteral(".svg");
}

// Draws the symbol whenever the icon is asked for a size.
class SymbolEngine final : public QIconEngine {
public:
    SymbolEngine(std::string name, QColor colour) : name_(std::move(name)), colour_(colour) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = colour_;
        if (mode == QIcon::Disabled) {
            // Scales the colour's own alpha, so one at 0.5 becomes 0.225.
            colour.setAlphaF(colour.alphaF() * 0.45);
        }
        // Taken from the device painted on, so the pixmap has as many pixels as will be shown.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        painter->drawPixmap(rect, Symbols::pixmap(name_, rect.size(), colour, ratio));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // A new QPixmap holds undefined pixels, so it is cleared before paint() draws over it.
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }
    QIconEngine* clone() const override { return new SymbolEngine(name_, colour_); }

private:
    std::string name_;
    QColor colour_;
};

} // namespace

bool contains(std::string_view name) {
    ensureResources();
    return QFile::exists(resourcePath(name));
}

std::vector<std::string> names() {
    ensureResources();
    std::vector<std::string> result;
    for (QDirIterator it(QStringLiteral(":/symbols")); it.hasNext();) {
        it.next();
        QString file = it.fileName();
        file.chop(4); // ".svg"
        result.push_back(file.toStdString());
    }
    return result;
}

QPixmap pixmap(std::string_view name, QSize size, const QColor& colour, qreal devicePixelRatio) {
    ensureResources();
    // Rows draw the same few symbols on every frame of a scroll; parsing and drawing the
    // drawing each time costs more than the rest of a row. The cache is the GUI thread's.
    const bool cached = QCoreApplication::instance() != nullptr &&
                        QThread::currentThread() == QCoreApplication::instance()->thread();
    // The key carries each input that changes the pixels, alpha included; with one left out, a
    // pixmap of the wrong colour or sharpness could be handed back.
    const QString key = QStringLiteral("symbol:%1:%2x%3:%4:%5")
                            .arg(QString::fromUtf8(name.data(), qsizetype(name.size())))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(colour.rgba(), 8, 16)
                            .arg(devicePixelRatio);
    if (QPixmap found; cached && QPixmapCache::find(key, &found)) {
        return found;
    }
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid() || size.isEmpty()) {
        log.error("no symbol named {}", name);
        // Returns before the insert below, so a failure is not cached and is logged again at the
        // next call.
        return {};
    }
    // The pixmap grows with the ratio while the painter keeps to device-independent units: 16 by
    // 16 at a ratio of 2 has 32 by 32 pixels and is still drawn on as 16 by 16.
    QPixmap result(size * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keep the drawing's proportions, centred.
    QSizeF drawn = renderer.defaultSize().toSizeF().scaled(QSizeF(size), Qt::KeepAspectRatio);
    // A 20 by 10 drawing in a 16 by 16 symbol is scaled to 16 by 8 and starts at (0, 4).
    const QRectF target(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn);
    renderer.render(&painter, target);
    // The drawings are black: keep their shape, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), colour);
    // Painting must be over before the pixmap is copied into the cache and returned.
    painter.end();
    if (cached) {
        QPixmapCache::insert(key, result);
    }
    return result;
}

QIcon icon(std::string_view name, const QColor& colour) {
    if (!contains(name)) {
        log.error("no symbol named {}", name);
        return {};
    }
    // The icon owns the engine, which gets its own copy of the name because the view may not
    // outlive this call.
    return QIcon(new SymbolEngine(std::string(name), colour));
}

} // namespace orvel::Symbols
