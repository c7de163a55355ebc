#pragma once

#include "OrvelCore/Model/ClipHeader.h"

#include <QMimeData>

#include <functional>
#include <memory>

class QLineEdit;

namespace orvel {

// Everything the shelf's view does leaves it through these, filled by the shelf's controller;
// each does nothing once the controller is gone (drag then gives empty data).
struct NotchShelfActions {
    std::function<void(const ClipHeader&)> paste;
    std::function<void(const ClipHeader&)> pastePlain;
    std::function<void(const ClipHeader&)> copy;
    std::function<void(const ClipHeader&)> deleteClip;
    std::function<void()> undoDelete;
    std::function<std::unique_ptr<QMimeData>(const ClipHeader&)> drag;
    // Once, when the search field exists (the controller keeps it to focus it).
    std::function<void(QLineEdit*)> searchFieldCreated;
    std::function<void()> openPanel;
    std::function<void()> openSettings;
};

} // namespace orvel
