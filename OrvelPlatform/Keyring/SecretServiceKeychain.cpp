/*
 * Stores and fetches secrets through libsecret's blocking calls, keeping no state between calls.
 * Read, update and remove go through findUnlocked, which connects, searches and turns an empty or
 * partly locked result into an error. Add connects and searches by itself, because finding nothing
 * is the outcome it needs, and then creates the item in the default keyring. Apart from a failed
 * connection, which is always unavailable, GLib errors end in report, which frees them and maps
 * them to a KeychainError.
 */
#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"

#include "OrvelCore/Base/Log.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <vector>

namespace orvel {
namespace {

const Logger log("keyring");

// Matched on the two attributes only: items stored by other tools carry no schema name.
const SecretSchema schema = {
    "com.velmorecraft.tavra.GenericPassword",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// A secret is arbitrary bytes, so no text encoding is claimed for it.
constexpr const char* contentType = "application/octet-stream";

// unique_ptr runs its deleter for non-null pointers only, so none of these four deleters has to
// check for null.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, ObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, ObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

// A failure that means "cannot reach or open the keyring" rather than a refused request.
KeychainError classify(const GError* error) {
    // Both domains are matched whole, whatever the code within them. The error is dereferenced
    // here, so the caller must have ruled out null, as report does.
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) || error->domain == G_DBUS_ERROR ||
        error->domain == G_IO_ERROR) {
        return KeychainError::unavailable;
    }
    return KeychainError::failed;
}

// Takes ownership of `raw` and frees it on return, so the caller must not use it afterwards. Null
// is accepted for a call that failed without setting an error; that counts as failed.
KeychainError report(std::string_view step, GError* raw) {
    const ErrorPtr error(raw);
    const KeychainError result = error ? classify(error.get()) : KeychainError::failed;
    log.error("{} failed: {}", step, error ? error->message : "no error detail");
    return result;
}

std::expected<ServicePtr, KeychainError> connect() {
    GError* error = nullptr;
    // The session encrypts secrets on their way over D-Bus.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // This bypasses report: without a service nothing can be reached, so the answer is unavailable
    // whatever domain the error has.
    if (!service) {
        const ErrorPtr owned(error);
        log.error("no Secret Service: {}", owned ? owned->message : "no error detail");
        return std::unexpected(KeychainError::unavailable);
    }
    return ServicePtr(service);
}

// Attribute values point into the two strings, which must outlive the table.
TablePtr attributes(const std::string& service, const std::string& account) {
    // The table gets no destroy functions, so it frees neither keys nor values: the keys are
    // literals and the values belong to the caller's strings. The casts only satisfy the gpointer
    // parameters.
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return table;
}

// Locked items shrink to a flag because they cannot be used without unlocking. They still count as
// present in empty(): for a single locked item add answers duplicateItem, while unlockedMatches
// answers unavailable.
struct Matches {
    std::vector<ItemPtr> unlocked;
    bool anyLocked = false;
    bool empty() const { return unlocked.empty() && !anyLocked; }
};

// Every item with the two attributes, locked ones included: a lookup alone cannot
// tell a locked keyring from a missing item. Nothing is unlocked, so no prompt appears.
std::expected<Matches, KeychainError> search(SecretService* service, std::string_view serviceName,
                                             std::string_view account, SecretSearchFlags extra) {
    // Attribute values go to the Secret Service as C strings: a NUL would cut the name short and
    // reach the item of another account. Every call looks its items up through here first.
    if (serviceName.find('\0') != std::string_view::npos || account.find('\0') != std::string_view::npos) {
        log.error("an item name holds a NUL byte; refused");
        return std::unexpected(KeychainError::failed);
    }
    // A string_view need not end in a NUL, so these copies supply the C strings the table points
    // to. They must live until the search has returned.
    const std::string serviceText(serviceName);
    const std::string accountText(account);
    const TablePtr query = attributes(serviceText, accountText);
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL libsecret stops at one match, and further copies, locked ones
    // among them, would go unnoticed.
    GList* found = secret_service_search_sync(service, &schema, query.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | extra),
                                              nullptr, &error);
    // A null list also means that nothing matched, so the error pointer decides whether the search
    // failed.
    if (error) {
        g_list_free_full(found, g_object_unref);
        return std::unexpected(report("search", error));
    }
    Matches matches;
    for (GList* node = found; node; node = node->next) {
        // Takes over the reference the list node held. A locked item is released at the end of
        // this turn, an unlocked one lives on in `matches`.
        ItemPtr item(static_cast<SecretItem*>(node->data));
        if (secret_item_get_locked(item.get())) {
            matches.anyLocked = true;
        } else {
            matches.unlocked.push_back(std::move(item));
        }
    }
    // Frees the nodes alone. The items already have owners, and g_list_free_full would release
    // them a second time.
    g_list_free(found);
    return matches;
}

// The unlocked default keyring, where new items go. Creating or unlocking one would
// prompt the user, so a missing or locked one is reported instead.
std::expected<CollectionPtr, KeychainError> openDefaultCollection(SecretService* service) {
    GError* error = nullptr;
    CollectionPtr collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) {
        return std::unexpected(report("finding the default keyring", error));
    }
    // Null without an error means that the default alias points to no collection.
    if (!collection) {
        log.error("there is no default keyring");
        return std::unexpected(KeychainError::unavailable);
    }
    if (secret_collection_get_locked(collection.get())) {
        log.notice("the default keyring is locked");
        return std::unexpected(KeychainError::unavailable);
    }
    return collection;
}

// Narrows a search to a result that can be acted on: at least one item, all of them unlocked. With
// one open and one locked copy the answer is unavailable, so read does not pick a copy while
// another is hidden, and changeEach does not silently skip one.
std::expected<Matches, KeychainError> unlockedMatches(SecretService* service, std::string_view serviceName,
                                                      std::string_view account, SecretSearchFlags extra) {
    auto matches = search(service, serviceName, account, extra);
    if (!matches) {
        return std::unexpected(matches.error());
    }
    if (matches->empty()) {
        // "Not found" only from a keyring that is open: not every Secret Service
        // lists the items of a locked keyring.
        const auto collection = openDefaultCollection(service);
        // The keyring is opened only for its state; a missing or locked one turns the answer into
        // unavailable.
        return std::unexpected(collection ? KeychainError::notFound : collection.error());
    }
    if (matches->anyLocked) {
        log.notice("item is in a locked keyring");
        return std::unexpected(KeychainError::unavailable);
    }
    // Matches holds unique_ptrs and cannot be copied, so it has to be moved out of the expected.
    return std::move(*matches);
}

// The account's items, all in open keyrings, with the connection they were found over.
struct Found {
    // Declared before the items so that it is destroyed after them, as members go in reverse
    // order.
    ServicePtr connection;
    std::vector<ItemPtr> items;
};

// On success `items` is never empty; read relies on that when it takes the front one.
std::expected<Found, KeychainError> findUnlocked(std::string_view serviceName, std::string_view account,
                                                 SecretSearchFlags extra) {
    auto connection = connect();
    if (!connection) {
        return std::unexpected(connection.error());
    }
    auto matches = unlockedMatches(connection->get(), serviceName, account, extra);
    if (!matches) {
        return std::unexpected(matches.error());
    }
    return Found{std::move(*connection), std::move(matches->unlocked)};
}

// Changes every one of the account's items; the first failure ends it and is reported.
template <class Change>
std::expected<void, KeychainError> changeEach(std::string_view serviceName, std::string_view account,
                                              std::string_view step, Change change) {
    const auto found = findUnlocked(serviceName, account, SECRET_SEARCH_NONE);
    if (!found) {
        return std::unexpected(found.error());
    }
    // Nothing is rolled back: if the second of three items fails, the first stays changed and the
    // third is untouched.
    for (const ItemPtr& item : found->items) {
        GError* error = nullptr;
        if (!change(item.get(), &error)) {
            return std::unexpected(report(step, error));
        }
    }
    return {};
}

// libsecret copies the bytes, so `data` need not outlive the result. The length is passed
// explicitly because a secret may contain NUL bytes, at which a C string would end.
ValuePtr secretValue(ByteView data) {
    return ValuePtr(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                     static_cast<gssize>(data.size()), contentType));
}

} // namespace

std::expected<Bytes, KeychainError> SecretServiceKeychain::read(std::string_view service,
                                                                std::string_view account) {
    const auto found = findUnlocked(service, account, SECRET_SEARCH_LOAD_SECRETS);
    if (!found) {
        return std::unexpected(found.error());
    }
    // With several matches the first one in the service's order is read and the rest are ignored.
    SecretItem* item = found->items.front().get();
    ValuePtr value(secret_item_get_secret(item));
    // The search was asked to load secrets, but an item can still arrive without one, so it is
    // loaded once on its own before giving up.
    if (!value) {
        GError* error = nullptr;
        if (!secret_item_load_secret_sync(item, nullptr, &error)) {
            return std::unexpected(report("loading the secret", error));
        }
        value.reset(secret_item_get_secret(item));
        if (!value) {
            log.error("item has no secret");
            return std::unexpected(KeychainError::failed);
        }
    }
    // The bytes belong to `value`, so they are copied out before it is released on return. The
    // reported size keeps embedded NULs.
    gsize size = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &size));
    return Bytes(bytes, bytes + size);
}

std::expected<void, KeychainError> SecretServiceKeychain::add(std::string_view service,
                                                              std::string_view account,
                                                              std::string_view label, ByteView data) {
    const auto connection = connect();
    if (!connection) {
        return std::unexpected(connection.error());
    }
    const auto existing = search(connection->get(), service, account, SECRET_SEARCH_NONE);
    if (!existing) {
        return std::unexpected(existing.error());
    }
    // Checked before the default keyring is opened, so an existing item gives duplicateItem even
    // when that keyring is locked or missing.
    if (!existing->empty()) {
        return std::unexpected(KeychainError::duplicateItem);
    }

    const auto collection = openDefaultCollection(connection->get());
    if (!collection) {
        return std::unexpected(collection.error());
    }

    // `fields` points into the first two strings, so they have to stay alive through the create
    // call.
    const std::string serviceText(service);
    const std::string accountText(account);
    const std::string labelText(label);
    const TablePtr fields = attributes(serviceText, accountText);
    const ValuePtr value = secretValue(data);
    // Without SECRET_ITEM_CREATE_REPLACE nothing that exists is overwritten.
    GError* error = nullptr;
    // The new item is not used further, but the call hands over a reference that must be released.
    ItemPtr item(secret_item_create_sync(collection->get(), &schema, fields.get(), labelText.c_str(),
                                         value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &error));
    if (!item) {
        return std::unexpected(report("storing the item", error));
    }
    return {};
}

// Never creates an item: when nothing matches, the error from findUnlocked comes back. One value
// serves all matching items, whose labels and attributes stay as they are.
std::expected<void, KeychainError> SecretServiceKeychain::update(std::string_view service,
                                                                 std::string_view account, ByteView data) {
    const ValuePtr value = secretValue(data);
    return changeEach(service, account, "updating the item", [&](SecretItem* item, GError** error) {
        return secret_item_set_secret_sync(item, value.get(), nullptr, error);
    });
}

std::expected<void, KeychainError> SecretServiceKeychain::remove(std::string_view service,
                                                                 std::string_view account) {
    // All copies have to go, since after deleting just one the next read would find another.
    return changeEach(service, account, "removing the item", [](SecretItem* item, GError** error) {
        return secret_item_delete_sync(item, nullptr, error);
    });
}

} // namespace orvel
