#pragma once

#include <QObject>

namespace orvel {

enum class ColorScheme { light, dark };

// The desktop's light or dark appearance and its Reduce Motion preference, read when painting.
// One instance serves the process (current()); tests and the snapshot mode put in their own
// before any window is made.
class Appearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Appearance() override;

    virtual ColorScheme colorScheme() const = 0;
    // Animations shrink to a short ease-out when on.
    virtual bool reduceMotion() const = 0;

    // The process's appearance: the one set last, else the system's (made on first use).
    static Appearance& current();
    // Replaces the process's appearance (nullptr: back to the system's). Not owned; the caller
    // keeps it alive while it is current.
    static void setCurrent(Appearance* appearance);

signals:
    // The colour scheme or Reduce Motion changed: every window repaints.
    void changed();
};

// An appearance set by hand, for tests and snapshots.
class FixedAppearance final : public Appearance {
    Q_OBJECT
public:
    explicit FixedAppearance(ColorScheme scheme = ColorScheme::light, bool reduceMotion = false,
                             QObject* parent = nullptr)
        : Appearance(parent), scheme_(scheme), reduceMotion_(reduceMotion) {}

    ColorScheme colorScheme() const override { return scheme_; }
    bool reduceMotion() const override { return reduceMotion_; }

    // Each emits changed() only when the value differs.
    void setColorScheme(ColorScheme scheme);
    void setReduceMotion(bool on);

private:
    ColorScheme scheme_;
    bool reduceMotion_;
};

} // namespace orvel
