#include "common/SecretStore.h"

#include <libsecret/secret.h>

namespace wm {
namespace {

// One schema for every secret this program keeps: an opaque identifier chosen
// by the caller; the label says to the user what it is.
const SecretSchema& Schema() {
  static const SecretSchema schema = {
      "tw.winmirl.Secret",
      SECRET_SCHEMA_NONE,
      {{"id", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return schema;
}

std::string Take(GError* error) {
  std::string text = error && error->message ? error->message : "";
  if (error) g_error_free(error);
  return text;
}

// libsecret keeps the service it first found (its connection, its session
// with the keyring and the keyring's name on the bus) for the life of the
// process: once that keyring has stopped, a keyring started again would
// never be asked. A call that fails because what it kept is gone forgets it
// and is made once more (true), with the service found anew. A keyring that
// answers, refuses or is slow is not asked twice.
bool ForgetServiceAfter(const GError* error) {
  if (!error) return false;
  // The bus connection closed, or an error libsecret has no name for: the
  // keyring's "no such session" when it is not the keyring the session was
  // opened with.
  bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
              g_error_matches(error, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR);
  if (error->domain == G_DBUS_ERROR)  // no one on the bus by the keyring's name, or not its objects
    gone = error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_UNKNOWN_OBJECT || error->code == G_DBUS_ERROR_DISCONNECTED;
  if (gone) secret_service_disconnect();
  return gone;
}

}  // namespace

bool StoreSecret(const std::string& id, const std::string& label, const std::string& secret,
                 std::string* detail) {
  GError* error = nullptr;
  auto store = [&] {
    return secret_password_store_sync(&Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                      &error, "id", id.c_str(), nullptr);
  };
  gboolean ok = store();
  if (!ok && ForgetServiceAfter(error)) {
    g_clear_error(&error);
    ok = store();
  }
  const std::string why = Take(error);
  if (ok) return true;
  if (detail) *detail = why.empty() ? "the secret store refused the password" : why;
  return false;
}

SecretLookup LookupSecret(const std::string& id) {
  SecretLookup r;
  GError* error = nullptr;
  auto lookup = [&] { return secret_password_lookup_sync(&Schema(), nullptr, &error, "id", id.c_str(), nullptr); };
  gchar* found = lookup();
  if (ForgetServiceAfter(error)) {
    g_clear_error(&error);
    if (found) secret_password_free(found);
    found = lookup();
  }
  if (error) {
    r.detail = Take(error);
    if (found) secret_password_free(found);
    return r;
  }
  if (!found) {
    r.status = SecretStatus::Missing;
    return r;
  }
  r.status = SecretStatus::Found;
  r.secret = found;
  secret_password_free(found);
  return r;
}

void ForgetSecret(const std::string& id) {
  GError* error = nullptr;
  secret_password_clear_sync(&Schema(), nullptr, &error, "id", id.c_str(), nullptr);
  if (ForgetServiceAfter(error)) {
    g_clear_error(&error);
    secret_password_clear_sync(&Schema(), nullptr, &error, "id", id.c_str(), nullptr);
  }
  Take(error);
}

}  // namespace wm
