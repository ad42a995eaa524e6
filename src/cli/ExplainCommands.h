#pragma once
// winmirl-cli explain: how each change-list row of a person in a month (or
// each back-pay row with --backpay) was reached.
#include "cli/Json.h"

namespace wm {
struct PersonExplanation;
struct BackPayExplanation;
}  // namespace wm

namespace wm::cli {

// Adds "explain" to the command table.
void RegisterExplainCommands();

// The JSON forms the command prints.
JsonValue ExplanationJson(const PersonExplanation& x);
JsonValue BackPayExplanationJson(const BackPayExplanation& x);

}  // namespace wm::cli
