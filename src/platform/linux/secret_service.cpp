// The Secret Service through libsecret.
#include <libsecret/secret.h>

#include "platform/keyring.hpp"

namespace velkamo::platform {
namespace {

// One string attribute, "id", identifies an item; the static keeps the returned pointer valid for
// every call.
const SecretSchema* token_schema() {
  static const SecretSchema schema = {
      "com.velkamo.desktop.Token",
      SECRET_SCHEMA_NONE,
      {{"id", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes ownership of `err` and frees it; with no error, the fallback text is used.
std::string take_error(GError* err, const char* fallback) {
  if (!err) return fallback;
  std::string msg = err->message;
  g_error_free(err);
  return msg;
}

GHashTable* id_attributes(const std::string& id) {
  // Keys are literals and are never freed; values are copies that the table frees with g_free.
  GHashTable* attrs = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
  g_hash_table_insert(attrs, const_cast<char*>("id"), g_strdup(id.c_str()));
  return attrs;
}

class SecretServiceKeyring final : public Keyring {
 public:
  bool store(const std::string& id, const std::string& text, std::string& error) override {
    GError* err = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
    if (!service) {
      error = take_error(err, "no secret service");
      return false;
    }
    // Only an unlocked default collection is used: storing must never wait
    // for the user to answer a prompt.
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
    bool ok = false;
    if (!collection) {
      error = take_error(err, "the secret service has no default collection");
    } else if (secret_collection_get_locked(collection)) {
      error = "the default collection is locked";
    } else {
      GHashTable* attrs = id_attributes(id);
      SecretValue* value = secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
      SecretItem* item = secret_item_create_sync(collection, token_schema(), attrs, "Velkamo sign-in", value,
                                                 SECRET_ITEM_CREATE_REPLACE, nullptr, &err);
      secret_value_unref(value);
      g_hash_table_unref(attrs);
      // With REPLACE, an item with the same id attribute is overwritten instead of duplicated.
      if (item) {
        ok = true;
        g_object_unref(item);
      } else {
        error = take_error(err, "the secret service refused the item");
      }
    }
    // Both references are released on every path; `ok` is set only once an item was created.
    if (collection) g_object_unref(collection);
    g_object_unref(service);
    return ok;
  }

  std::optional<std::string> lookup(const std::string& id, std::string& error) override {
    GError* err = nullptr;
    GHashTable* attrs = id_attributes(id);
    SecretValue* value = secret_password_lookupv_binary_sync(token_schema(), attrs, nullptr, &err);
    g_hash_table_unref(attrs);
    if (!value) {
      // A null value with no error means no item matched, as distinct from a service failure.
      error = err ? take_error(err, "") : "the protected text is not in the secret store";
      return std::nullopt;
    }
    gsize len = 0;
    const gchar* data = secret_value_get(value, &len);
    // The length is taken from the value, so text containing NUL bytes is kept whole.
    std::string text(data, len);
    secret_value_unref(value);
    return text;
  }

  bool clear(const std::string& id, std::string& error) override {
    GError* err = nullptr;
    GHashTable* attrs = id_attributes(id);
    secret_password_clearv_sync(token_schema(), attrs, nullptr, &err);
    g_hash_table_unref(attrs);
    // Success depends only on the absence of an error; clearing an id that has no item also
    // returns true.
    if (err) {
      error = take_error(err, "");
      return false;
    }
    return true;
  }
};

}  // namespace

// Each call returns a new keyring; every operation opens its own connection to the service.
std::unique_ptr<Keyring> make_secret_service_keyring() { return std::make_unique<SecretServiceKeyring>(); }

}  // namespace velkamo::platform
