#pragma once

#include "OrvelPlatform/Appearance/Appearance.h"

#include <QDBusConnection>
#include <QDBusVariant>

#include <filesystem>
#include <memory>
#include <optional>

namespace orvel {

// The desktop's own answers. Colour scheme: the desktop portal's org.freedesktop.appearance
// color-scheme (with its change signal), else GNOME's color-scheme setting, else the lightness
// of the application palette's window colour. Reduce Motion: GNOME's enable-animations off,
// else KDE's AnimationDurationFactor of 0, else off. A missing portal, schema or file is no
// error: the next source answers.
class SystemAppearance final : public Appearance {
    Q_OBJECT
public:
    // The portal's answer: 0 no preference, 1 prefer dark, 2 prefer light.
    static std::optional<ColorScheme> schemeFromPortal(quint32 value);
    // GNOME's setting: "prefer-dark", "prefer-light" or "default" (no preference).
    static std::optional<ColorScheme> schemeFromGnome(const QString& value);
    // KDE's kdeglobals: [KDE] AnimationDurationFactor=0 turns animations off.
    static bool kdeReducesMotion(const std::filesystem::path& kdeglobals);

    explicit SystemAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~SystemAppearance() override;

    ColorScheme colorScheme() const override;
    bool reduceMotion() const override;

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readPortal();
    void refresh();

    struct Gnome;
    QDBusConnection bus_;
    std::optional<ColorScheme> portalScheme_;
    std::unique_ptr<Gnome> gnome_;
    // The palette's verdict as the application started, before Tavra set its own palette.
    ColorScheme paletteScheme_ = ColorScheme::light;
    ColorScheme scheme_ = ColorScheme::light;
    bool reduceMotion_ = false;
};

} // namespace orvel
