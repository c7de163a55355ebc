#pragma once

#include "OrvelUI/Shared/Theme.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QLabel;

// The small views the first-run pages are made of.
namespace orvel {

// A row of keys, one cap per word: 22 pt semibold on a card-filled rounded key at least 46 x 46,
// with a hard two-pixel edge beneath.
class KeyCapRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int capSide = 46;
    static constexpr int spacing = 6;

    explicit KeyCapRow(QStringList keys, QWidget* parent = nullptr);
    const QStringList& keys() const { return keys_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int capWidth(const QString& key) const;

    QStringList keys_;
};

// A symbol of `points` in the accent colour, centred on an accent-tinted circle of `side`.
QWidget* symbolCircle(std::string_view symbol, int side, double points, QWidget* parent);
// A page's title: the symbol in the accent colour on an accent-tinted circle of 36, then the
// title at 22 pt semibold.
QWidget* stepTitle(std::string_view symbol, const QString& title, QWidget* parent);
// A checkmark in the accent colour and the text at 13 pt, wrapping.
QWidget* bullet(const QString& text, QWidget* parent);

// One dot per page: the current one 18 wide in the accent colour, the others 6 wide in the
// track colour, all 6 high. It only shows the position.
class PageDots final : public QWidget {
    Q_OBJECT
public:
    PageDots(int count, QWidget* parent = nullptr);
    void setCurrent(int index);
    int current() const { return current_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_;
    int current_ = 0;
};

// A rounded card behind its children, filled with a colour chosen at paint time.
class CardFrame final : public QWidget {
    Q_OBJECT
public:
    CardFrame(double radius, std::function<QColor()> fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    std::function<QColor()> fill_;
};

// A small indeterminate spinner: an arc that turns while the spinner is shown.
class Spinner final : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace orvel
