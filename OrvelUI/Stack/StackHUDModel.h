#pragma once

#include <QObject>

#ifndef Q_MOC_RUN
#include "OrvelUI/Stack/StackHUDState.h"
#endif

namespace orvel {

// The display's observable state. Setting an equal state stores it without a signal.
class StackHUDModel final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const StackHUDState& state() const { return state_; }
    void setState(StackHUDState state);

signals:
    void changed();

private:
    StackHUDState state_;
};

} // namespace orvel
