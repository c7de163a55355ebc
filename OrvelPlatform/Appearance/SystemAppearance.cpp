/*
 * Works out the desktop's colour scheme and motion preference from several sources and reports
 * when the result changes. The constructor subscribes to the portal, reads its present value and
 * then calls refresh(), which combines the portal's stored answer with GNOME's settings, the KDE
 * file and the start-up palette. Later portal signals and GNOME setting changes lead to refresh()
 * again, so it is the one place that updates scheme_ and reduceMotion_ and emits changed(). The
 * getters just return those two stored values and do no I/O.
 */
#include "OrvelPlatform/Appearance/SystemAppearance.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>

// GLib's headers use "signals" as a name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")


namespace orvel {
namespace {

const Logger log("app");

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceGroup = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
// A missing portal answers at once; one that is being started may take a while.
constexpr int portalTimeoutMs = 500;

constexpr const char* gnomeSchema = "org.gnome.desktop.interface";
constexpr const char* gnomeAnimationsKey = "enable-animations";

// The portal wraps its value in one or two variants, depending on its version.
QVariant unwrap(QVariant value) {
    // Strips one layer per turn, so a number inside two variants comes out as the plain number.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const auto argument = qvariant_cast<QDBusArgument>(value);
        QDBusVariant inner;
        argument >> inner;
        return unwrap(inner.variant());
    }
    return value;
}

// Beside Tavra's own settings folder: $XDG_CONFIG_HOME/kdeglobals.
std::filesystem::path kdeglobalsPath() {
    return AppPaths::configDirectory().parent_path() / "kdeglobals";
}

ColorScheme schemeOfPalette() {
    // The palette belongs to a QGuiApplication; a process without one, or with only a
    // QCoreApplication, counts as light.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return ColorScheme::light;
    }
    // Lightness runs from 0 to 255, so 127 is dark and 128 is light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::dark
                                                                               : ColorScheme::light;
}

} // namespace

// GNOME's interface settings, when the schema is installed. Looking the schema up first
// matters: GSettings aborts the process for a schema it does not know.
struct SystemAppearance::Gnome {
    // Stays null when GNOME's schema is absent; the readers then give nullopt and the destructor
    // has nothing to release.
    GSettings* settings = nullptr;
    bool hasColorScheme = false;
    bool hasAnimations = false;
    gulong handler = 0;

    explicit Gnome(SystemAppearance* owner) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (source == nullptr) {
            return;
        }
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, gnomeSchema, TRUE);
        if (schema == nullptr) {
            return;
        }
        // Keys are checked as well as the schema, because reading a key the schema lacks also
        // aborts the process.
        hasColorScheme = g_settings_schema_has_key(schema, colorSchemeKey);
        hasAnimations = g_settings_schema_has_key(schema, gnomeAnimationsKey);
        g_settings_schema_unref(schema);
        settings = g_settings_new(gnomeSchema);
        // Any changed key triggers this. The refresh is queued, so it runs from the owner's event
        // loop rather than inside GLib's signal emission, and Qt drops it if the owner is
        // destroyed first.
        handler = g_signal_connect(settings, "changed", G_CALLBACK(+[](GSettings*, gchar*, gpointer data) {
                                       auto* self = static_cast<SystemAppearance*>(data);
                                       QMetaObject::invokeMethod(self, [self] { self->refresh(); },
                                                                 Qt::QueuedConnection);
                                   }),
                                   owner);
    }
    ~Gnome() {
        if (settings != nullptr) {
            // The handler holds a bare pointer to the owner; unreferencing alone would leave it
            // connected if anything else kept the settings object alive.
            g_signal_handler_disconnect(settings, handler);
            g_object_unref(settings);
        }
    }

    std::optional<ColorScheme> colorScheme() const {
        if (settings == nullptr || !hasColorScheme) {
            return std::nullopt;
        }
        gchar* value = g_settings_get_string(settings, colorSchemeKey);
        const auto scheme = schemeFromGnome(QString::fromUtf8(value));
        g_free(value);
        return scheme;
    }

    // nullopt means no answer, which refresh() does not take as animations being off: comparing an
    // empty optional with false gives false.
    std::optional<bool> animationsEnabled() const {
        if (settings == nullptr || !hasAnimations) {
            return std::nullopt;
        }
        return g_settings_get_boolean(settings, gnomeAnimationsKey) != FALSE;
    }
};

std::optional<ColorScheme> SystemAppearance::schemeFromPortal(quint32 value) {
    switch (value) {
    case 1: return ColorScheme::dark;
    case 2: return ColorScheme::light;
    // 0 and unknown numbers give no preference, which lets refresh() ask GNOME next.
    default: return std::nullopt;
    }
}

std::optional<ColorScheme> SystemAppearance::schemeFromGnome(const QString& value) {
    if (value == QLatin1String("prefer-dark")) {
        return ColorScheme::dark;
    }
    if (value == QLatin1String("prefer-light")) {
        return ColorScheme::light;
    }
    return std::nullopt;
}

bool SystemAppearance::kdeReducesMotion(const std::filesystem::path& kdeglobals) {
    if (!std::filesystem::exists(kdeglobals)) {
        return false;
    }
    const QSettings settings(QString::fromStdString(kdeglobals.string()), QSettings::IniFormat);
    bool ok = false;
    const double factor = settings.value(QStringLiteral("KDE/AnimationDurationFactor")).toDouble(&ok);
    // A missing or non-numeric factor leaves ok false and so does not pass for 0: "0" gives true,
    // "0.5" and an absent key give false.
    return ok && factor == 0;
}

SystemAppearance::SystemAppearance(QDBusConnection bus, QObject* parent)
    : Appearance(parent), bus_(std::move(bus)), gnome_(std::make_unique<Gnome>(this)),
      paletteScheme_(schemeOfPalette()) {
    if (bus_.isConnected()) {
        // A slot taking a variant only connects once its type is known by name.
        qRegisterMetaType<QDBusVariant>();
        // Subscribe before reading, so a change that falls between the two steps still arrives as
        // a signal. A failed subscription is only logged; the read below still goes ahead.
        if (!bus_.connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                          QString::fromLatin1(portalInterface), QStringLiteral("SettingChanged"), this,
                          SLOT(portalSettingChanged(QString,QString,QDBusVariant)))) {
            log.notice("cannot follow the desktop portal's settings: {}", bus_.lastError().message().toStdString());
        }
        readPortal();
    }
    refresh();
}

SystemAppearance::~SystemAppearance() = default;

ColorScheme SystemAppearance::colorScheme() const {
    return scheme_;
}

bool SystemAppearance::reduceMotion() const {
    return reduceMotion_;
}

void SystemAppearance::readPortal() {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portalService),
                                                       QString::fromLatin1(portalPath),
                                                       QString::fromLatin1(portalInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(colorSchemeKey);
    // Blocks the calling thread for at most the timeout. An error or empty reply clears the stored
    // portal answer, so the later sources decide.
    const QDBusMessage reply = bus_.call(call, QDBus::Block, portalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        log.debug("no colour scheme from the desktop portal: {}", reply.errorMessage().toStdString());
        portalScheme_.reset();
        return;
    }
    bool ok = false;
    const quint32 value = unwrap(reply.arguments().front()).toUInt(&ok);
    portalScheme_ = ok ? schemeFromPortal(value) : std::nullopt;
}

void SystemAppearance::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != QLatin1String(appearanceGroup) || key != QLatin1String(colorSchemeKey)) {
        return;
    }
    bool ok = false;
    const quint32 raw = unwrap(value.variant()).toUInt(&ok);
    // A value of 0 empties the stored answer, so switching back to no preference hands the choice
    // to GNOME or the palette.
    portalScheme_ = ok ? schemeFromPortal(raw) : std::nullopt;
    refresh();
}

void SystemAppearance::refresh() {
    ColorScheme scheme = paletteScheme_;
    if (portalScheme_) {
        scheme = *portalScheme_;
    } else if (const auto gnome = gnome_->colorScheme()) {
        scheme = *gnome;
    }
    // GNOME's schema is often installed on other desktops too, where it keeps its default "on";
    // so either desktop turning animations off counts.
    const bool reduce = gnome_->animationsEnabled() == false || kdeReducesMotion(kdeglobalsPath());
    const bool differs = scheme != scheme_ || reduce != reduceMotion_;
    scheme_ = scheme;
    reduceMotion_ = reduce;
    // Both fields are set before the signal, so listeners that call the getters see the new
    // values.
    if (differs) {
        emit changed();
    }
}

} // namespace orvel
