#pragma once

#include <QLineEdit>

namespace orvel {

// A one-line text field drawn like the other controls: a rounded surface with a hairline ring
// (an accent ring while it has the keyboard), in the current appearance.
class TextField final : public QLineEdit {
    Q_OBJECT
public:
    static constexpr double radius = 6;

    explicit TextField(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
