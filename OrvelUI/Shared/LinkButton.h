#pragma once

#include <QPushButton>

namespace orvel {

// A button drawn as a link: its text alone in the accent colour (12 pt), underlined while the
// pointer rests on it.
class LinkButton final : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
