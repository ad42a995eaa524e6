#pragma once
// The desktop's secret store (the Secret Service of the user's session, e.g.
// the login keyring), reached through libsecret. Every call answers quickly
// when no store is reachable (no session bus, no keyring service, a locked
// keyring whose unlock the user refused): the caller then keeps its own form.
// A keyring started again while the program runs is found by the next call.
#include <string>

namespace wm {

enum class SecretStatus { Found, Missing, Unreachable };

struct SecretLookup {
  SecretStatus status = SecretStatus::Unreachable;
  std::string secret;
  std::string detail;  // the store's own words when unreachable
};

// Keeps `secret` under `id` (replacing what `id` held). True when the store
// holds it; false, with the store's words in *detail, when not.
bool StoreSecret(const std::string& id, const std::string& label, const std::string& secret,
                 std::string* detail = nullptr);
SecretLookup LookupSecret(const std::string& id);
// Removes what `id` holds; nothing happens when the store is unreachable.
void ForgetSecret(const std::string& id);

}  // namespace wm
