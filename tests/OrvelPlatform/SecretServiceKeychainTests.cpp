// The real keyring: gnome-keyring in the private D-Bus session that
// scripts/x11-session.sh starts. Run with: bash scripts/x11-session.sh ctest -L keyring
#include "KeychainScenario.h"

#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace orvel {
namespace {

// The password scripts/x11-session.sh gives the test keyring.
constexpr std::string_view testKeyringPassword = "test-keyring";
constexpr const char* secretsBus = "org.freedesktop.secrets";
constexpr const char* secretsPath = "/org/freedesktop/secrets";

template <typename T> std::optional<KeychainError> errorOf(const std::expected<T, KeychainError>& result) {
    return result ? std::nullopt : std::optional(result.error());
}

std::string uniqueService() {
    std::random_device random;
    return "com.velmorecraft.tavra.test." + std::to_string(::getpid()) + "." + std::to_string(random());
}

// Runs a shell command built only from the test's own fixed strings; returns its output.
std::string run(const std::string& command, std::string_view input = {}) {
    FILE* pipe = ::popen(command.c_str(), input.empty() ? "r" : "w");
    if (!pipe) {
        return {};
    }
    std::string output;
    if (input.empty()) {
        std::array<char, 512> buffer;
        while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
            output.append(buffer.data(), got);
        }
    } else {
        std::fwrite(input.data(), 1, input.size(), pipe);
    }
    ::pclose(pipe);
    return output;
}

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
        g_variant_get(opened, "(v&o)", &output, &session);
        GVariant* none = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
        GVariant* password = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, testKeyringPassword.data(),
                                                       testKeyringPassword.size(), 1);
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

class RealKeyring : public testing::Test {
protected:
    void SetUp() override {
        // Never lock or fill the keyring of a real desktop session.
        const char* inSession = std::getenv("TAVRA_IN_TEST_SESSION");
        if (!inSession || std::string_view(inSession) != "1") {
            GTEST_SKIP() << "needs the keyring of scripts/x11-session.sh";
        }
        ASSERT_TRUE(keyring.found()) << "the test session has no default keyring";
    }
    void TearDown() override {
        // A failed step must not leave the keyring locked for the tests after it.
        if (locked) {
            EXPECT_TRUE(keyring.unlock());
        }
        for (const char* account : {"a", "b", "c", "key"}) {
            (void)keychain.remove(service, account);
        }
    }

    DefaultKeyring keyring;
    bool locked = false;
    SecretServiceKeychain keychain;
    const std::string service = uniqueService();
};

TEST_F(RealKeyring, FollowsTheKeychainSemanticsIncludingALockedKeyring) {
    test::runKeychainScenario(keychain, service, [&](bool available) {
        ASSERT_TRUE(available ? keyring.unlock() : keyring.lock());
        locked = !available;
    });
}

TEST_F(RealKeyring, KeepsBinaryKeysAndTheLabel) {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i * 37); // starts with 0x00, holds 0xff-range bytes
    }
    ASSERT_TRUE(keychain.add(service, "key", "Tavra locked clips key", key));
    const auto read = keychain.read(service, "key");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, key);

    const std::string listing = run("secret-tool search --all service " + service + " account key 2>&1");
    EXPECT_NE(listing.find("label = Tavra locked clips key"), std::string::npos) << listing;

    ASSERT_TRUE(keychain.update(service, "key", Bytes{}));
    EXPECT_EQ(keychain.read(service, "key"), Bytes{});
}

// Items stored by other tools carry no schema name and are still found, and add
// never replaces them.
TEST_F(RealKeyring, FindsItemsStoredByOtherTools) {
    run("secret-tool store --label=other service " + service + " account a", "stored elsewhere");
    const auto read = keychain.read(service, "a");
    ASSERT_TRUE(read.has_value()) << message(read.error());
    EXPECT_EQ(asText(*read), "stored elsewhere");
    EXPECT_EQ(errorOf(keychain.add(service, "a", "label", asBytes("mine"))), KeychainError::duplicateItem);
    EXPECT_EQ(asText(*keychain.read(service, "a")), "stored elsewhere");
}

// Names reach the Secret Service as C strings: one with a NUL must not reach the item whose
// name is its part before the NUL.
TEST_F(RealKeyring, ANameWithANulReachesNoOtherItem) {
    ASSERT_TRUE(keychain.add(service, "a", "label", asBytes("for a")));
    const std::string cut("a\0b", 3);
    EXPECT_EQ(errorOf(keychain.read(service, cut)), KeychainError::failed);
    EXPECT_EQ(errorOf(keychain.update(service, cut, asBytes("changed"))), KeychainError::failed);
    EXPECT_EQ(errorOf(keychain.remove(service, cut)), KeychainError::failed);
    EXPECT_EQ(errorOf(keychain.add(service + std::string(1, '\0'), "a", "label", asBytes("x"))),
              KeychainError::failed);
    EXPECT_EQ(asText(keychain.read(service, "a").value()), "for a");
}

} // namespace
} // namespace orvel
