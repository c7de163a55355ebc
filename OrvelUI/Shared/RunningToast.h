#pragma once

#include "OrvelUI/Shared/CalloutView.h"

namespace orvel {

// The compact callout after a start: the application's icon, "Tavra is running" (or "is already
// running" when opened again) and how to open the search panel. It lets clicks through.
class RunningToast final : public CalloutView {
    Q_OBJECT
public:
    RunningToast(const QString& shortcut, bool again, QWidget* parent = nullptr);

    QString firstLine() const;
    QString secondLine() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shortcut_;
    bool again_;
};

} // namespace orvel
