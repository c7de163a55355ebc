#pragma once

#include <functional>

class QWidget;

namespace orvel {

// What the search panel needs of its preview window. The preview lives in a library above this
// one, so the panel knows it only through this interface; the program hands the panel the real
// preview controller after making both. Main thread only.
class PanelPreview {
public:
    virtual ~PanelPreview() = default;

    // Brings the preview up beside the panel for the model's selected clip, without taking the
    // keyboard; shown again when already up (the entrance replays).
    virtual void show() = 0;
    // Takes the preview down, after its short exit unless `animated` is false.
    virtual void hide(bool animated) = 0;
    // Whether the preview counts as up: its window visible and its content shown.
    virtual bool isUp() const = 0;
    // The preview's window: the panel treats it as part of itself for focus and keys.
    virtual QWidget* window() const = 0;
    // Remembers the window's current size for the next preview.
    virtual void saveSize() = 0;
    // Called after the preview window lost the keyboard, and after the user finished resizing it.
    virtual void setOnResignKey(std::function<void()> handler) = 0;
    virtual void setOnResizeEnded(std::function<void()> handler) = 0;
};

} // namespace orvel
