/*
 * Stores, looks up and deletes secrets through libsecret's blocking calls. connect_secret_service
 * obtains the service object and hands it to a SecretServiceStore, whose operations turn the entry
 * into an attribute table under one shared schema, make one library call and translate its outcome
 * into a Result. Objects that come from GLib go into owning pointers, so early returns release
 * them too.
 */
#include "os/credential_store.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>

#include "os/glib_ptr.h"

namespace kestrovale::os {
namespace {

constexpr std::string_view kEntryNotFound = "No matching entry found in secure storage";
constexpr std::string_view kUnknownFailure =
    "the Secret Service reported a failure without a reason";

// Items carry the schema name as an attribute too, so that entries of other programs that happen
// to use the same attribute names never match.
const SecretSchema kSchema = {
    .name = "com.kestrovale.desktop.Credential",
    .flags = SECRET_SCHEMA_NONE,
    .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    .reserved = 0,
    .reserved1 = nullptr,
    .reserved2 = nullptr,
    .reserved3 = nullptr,
    .reserved4 = nullptr,
    .reserved5 = nullptr,
    .reserved6 = nullptr,
    .reserved7 = nullptr,
};

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Takes ownership of `error`; the caller must not free or use it afterwards.
Error failure(GError* error) { return error_from(GErrorPtr(error), kUnknownFailure); }

// The names passed here must match those in kSchema, and the closing nullptr ends the variable
// argument list. Callers use the table as a temporary, which lives until the blocking call it is
// passed to has returned.
AttributesPtr attributes_of(const CredentialEntry& entry) {
  return AttributesPtr(secret_attributes_build(&kSchema, "service", entry.service.c_str(),
                                               "username", entry.user.c_str(), nullptr));
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(GObjectPtr<SecretService> service) : service_(std::move(service)) {}

  Result<std::string> read(const CredentialEntry& entry) override {
    GError* error = nullptr;
    ValuePtr value(secret_service_lookup_sync(service_.get(), &kSchema, attributes_of(entry).get(),
                                              nullptr, &error));
    // A null value can mean a failure or simply no match, so the error has to be looked at first.
    if (error != nullptr) return failure(error);
    if (value == nullptr) return Error::not_found(std::string(kEntryNotFound));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Copied by length, so zero bytes inside the secret survive, and copied before `value` drops
    // its reference to the buffer.
    return std::string(bytes, length);
  }

  Result<void> write(const CredentialEntry& entry, std::string_view secret) override {
    // The explicit size means that the secret needs no terminating zero.
    ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    // The label is what keyring programs display, for example "ann@mail" for user "ann" and
    // service "mail"; lookups go by the attributes and never by this text.
    const std::string label = fmt::format("{}@{}", entry.user, entry.service);
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(
        service_.get(), &kSchema, attributes_of(entry).get(), SECRET_COLLECTION_DEFAULT,
        label.c_str(), value.get(), nullptr, &error);
    if (stored == FALSE) return failure(error);
    return {};
  }

  Result<void> remove(const CredentialEntry& entry) override {
    GError* error = nullptr;
    const gboolean removed = secret_service_clear_sync(service_.get(), &kSchema,
                                                       attributes_of(entry).get(), nullptr, &error);
    // FALSE covers both a failed call and nothing to remove; only `error` tells them apart, so it
    // is tested before the result.
    if (error != nullptr) return failure(error);
    if (removed == FALSE) return Error::not_found(std::string(kEntryNotFound));
    return {};
  }

 private:
  GObjectPtr<SecretService> service_;
};

}  // namespace

Result<std::shared_ptr<CredentialStore>> connect_secret_service() {
  GError* error = nullptr;
  // Opening the transfer session up front keeps secrets encrypted on the bus and makes a missing
  // Secret Service fail here rather than on first use.
  auto service = GObjectPtr<SecretService>::take(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  GErrorPtr failed(error);  // freed also when a service came back all the same
  // Success is judged by the service pointer, not by the error.
  if (service.get() == nullptr) return error_from(std::move(failed), kUnknownFailure);
  return std::shared_ptr<CredentialStore>(std::make_shared<SecretServiceStore>(std::move(service)));
}

}  // namespace kestrovale::os
