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

}  // namespace

bool StoreSecret(const std::string& id, const std::string& label, const std::string& secret,
                 std::string* detail) {
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(&Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), nullptr, &error, "id", id.c_str(), nullptr);
  const std::string why = Take(error);
  if (ok) return true;
  if (detail) *detail = why.empty() ? "the secret store refused the password" : why;
  return false;
}

SecretLookup LookupSecret(const std::string& id) {
  SecretLookup r;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(&Schema(), nullptr, &error, "id", id.c_str(), nullptr);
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
  Take(error);
}

}  // namespace wm
