#pragma once

#include "OrvelCapture/PasteboardAccess.h"

#include <QObject>

#include <functional>
#include <utility>

namespace orvel {

// The application's one observable copy of the pasteboard-access state. The controller writes
// the monitor's state into it and lets refresh() ask the monitor to read the state again.
// Main thread only.
class PasteboardAccessStatus final : public QObject {
    Q_OBJECT

public:
    explicit PasteboardAccessStatus(QObject* parent = nullptr) : QObject(parent) {}

    PasteboardAccess value() const { return value_; }
    // Tells observers only when the state really changes.
    void setValue(PasteboardAccess value);

    void refresh() const {
        if (refresh_) {
            refresh_();
        }
    }
    // Replacing the refresh notifies nobody.
    void setRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

signals:
    void valueChanged();

private:
    PasteboardAccess value_ = PasteboardAccess::unrestricted;
    std::function<void()> refresh_ = [] {};
};

} // namespace orvel
