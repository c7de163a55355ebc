/*
 * Drives the session's secret service over D-Bus so that tests can lock and unlock the default
 * keyring. The constructor connects and resolves the "default" alias to a collection path, which
 * lock() and unlock() then send, so both need found() to be true first. Requests go through one
 * blocking helper that reports an error as a test failure.
 */
#pragma once

// GLib's headers use "signals" as a name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace orvel::test {

// The password scripts/x11-session.sh gives the test keyring.
inline constexpr std::string_view testKeyringPassword = "test-keyring";
inline constexpr const char* secretsBus = "org.freedesktop.secrets";
inline constexpr const char* secretsPath = "/org/freedesktop/secrets";

// Locks the default keyring without a prompt, and unlocks it again with its password
// through gnome-keyring's own interface (the standard one would ask the user).
class DefaultKeyring {
public:
    DefaultKeyring() {
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            g_clear_error(&error);
            return;
        }
        GVariant* alias =
            call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
        if (alias) {
            const char* path = nullptr;
            // "&o" lends a pointer into the reply, so the path is copied before the reply is
            // released.
            g_variant_get(alias, "(&o)", &path);
            collection_ = path;
            g_variant_unref(alias);
        }
    }
    ~DefaultKeyring() {
        if (bus_) {
            g_object_unref(bus_);
        }
    }

    // The service answers "/" when no collection has the alias, and the path stays empty when the
    // lookup failed; both are shorter than two characters.
    bool found() const { return collection_.size() > 1; }

    bool lock() {
        const char* paths[] = {collection_.c_str(), nullptr};
        GVariant* reply =
            call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", const_cast<char**>(paths)));
        if (reply) {
            g_variant_unref(reply);
        }
        return reply != nullptr;
    }

    bool unlock() {
        GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")));
        if (!opened) {
            return false;
        }
        GVariant* output = nullptr;
        const char* session = nullptr;
        // output comes back as a reference to release, while session points into opened, which
        // therefore has to outlive the unlock call below.
        g_variant_get(opened, "(v&o)", &output, &session);
        GVariant* none = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
        GVariant* password = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, testKeyringPassword.data(),
                                                       testKeyringPassword.size(), 1);
        // The secret is a struct of session path, parameters, value and content type; a "plain"
        // session encrypts nothing, so the parameters are an empty byte array.
        GVariant* reply =
            call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                 g_variant_new("(o(o@ay@ays))", collection_.c_str(), session, none, password, "text/plain"));
        g_variant_unref(output);
        g_variant_unref(opened);
        if (reply) {
            g_variant_unref(reply);
        }
        return reply != nullptr;
    }

private:
    // Takes over the floating arguments and blocks for at most 10 seconds. The caller must unref
    // the reply; on null the failure is already recorded, and the test goes on.
    GVariant* call(const char* interface, const char* method, GVariant* arguments) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(bus_, secretsBus, secretsPath, interface, method, arguments, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << method << ": " << error->message;
            g_clear_error(&error);
        }
        return reply;
    }

    GDBusConnection* bus_ = nullptr;
    std::string collection_;
};

// Whether this process runs inside scripts/x11-session.sh, whose keyring tests may lock and fill.
inline bool inTestSession() {
    // Only the exact value "1" counts; unset, empty or "true" all give false.
    const char* inSession = std::getenv("TAVRA_IN_TEST_SESSION");
    return inSession != nullptr && std::string_view(inSession) == "1";
}

} // namespace orvel::test
