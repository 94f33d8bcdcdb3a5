// The default wizard pages (text dialogs and their rules, from the source tree's dialogs/
// folder, compiled into zelbuild). A script that shows a dialog named like one of them gets it
// in its support archive unless the support folder has its own dialog of that name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "builder/dialogs.h"
#include "formats/payload.h"

namespace vornik {

struct DefaultDialog {
  std::string_view name, text, rules;
};
const std::vector<DefaultDialog>& DefaultDialogs();

// Adds the compiled default of every dialog the payload shows that the support folder (may be
// empty: none) and `dialogs` (compiled from it) lack; names compare without regard to letter
// case. Errors go to dialogs.errors.
void AddDefaultDialogs(const Payload& payload, const std::string& supportFolder, SupportDialogs& dialogs);

}  // namespace vornik
