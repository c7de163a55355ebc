#pragma once

#include <QComboBox>

namespace orvel {

// A pop-up choice of fixed width: the chosen item's text in a rounded surface field with a hairline
// ring and a chevron at the end. With no item chosen (index -1) the field is blank, which is how
// a stored value that matches no choice shows. Its accessible name is the label of its row.
class PopupPicker final : public QComboBox {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 28;
    static constexpr double radius = 7;
    static constexpr int textInset = 10;
    static constexpr int chevronSide = 10;

    PopupPicker(int width, const QString& accessibleName = {}, QWidget* parent = nullptr);

    // Shows a choice without telling anyone (a setting changed elsewhere).
    void showIndex(int index);
    // Widens the field past its width where the longest choice would not fit (the desktop's
    // font may be wider than the design's); never narrows it.
    void fitChoices();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int width_;
};

} // namespace orvel
