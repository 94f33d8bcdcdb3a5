/*
 * Adds compiled default wizard pages to a support archive. For each Display Dialog statement in
 * the payload, it takes the default page whose name matches, ignoring letter case. That page and
 * its rules are compiled into dialogs.files unless the support folder or dialogs.files already
 * holds NAME plus the form extension.
 */
#include "builder/default_dialogs.h"

#include <filesystem>

#include "formats/text.h"

namespace vornik {

namespace fs = std::filesystem;

void AddDefaultDialogs(const Payload& payload, const std::string& supportFolder, SupportDialogs& dialogs) {
  // the support folder's own dialogs, compiled or kept as they are
  std::vector<std::string> own;
  // Entries already in dialogs.files count as present, as does every path under the folder, taken
  // relative to it with forward slashes.
  for (const auto& [path, bytes] : dialogs.files) own.push_back(path);
  std::error_code ec;
  // An empty folder name means there is no folder to walk; a directory error ends the walk quietly
  // through ec.
  if (!supportFolder.empty())
    for (auto it = fs::recursive_directory_iterator(supportFolder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      own.push_back(it->path().lexically_relative(supportFolder).generic_string());
  auto present = [&](const std::string& path) {
    for (const std::string& have : own)
      if (EqualsNoCase(have, path)) return true;
    return false;
  };
  for (const DialogStatement& shown : DisplayDialogStatements(payload))
    for (const DefaultDialog& d : DefaultDialogs()) {
      const std::string dfm = std::string(d.name) + std::string(kDialogFormExtension);
      if (!EqualsNoCase(shown.dialog, d.name) || present(dfm)) continue;
      const std::string file = "default dialog " + std::string(d.name);
      FormObject form;
      std::string compiled = CompileDialogText(d.text, file, dialogs.errors, &form);
      // When compiling fails, its errors stay in dialogs.errors and nothing is added, not even the
      // rules.
      if (compiled.empty()) continue;
      dialogs.files[dfm] = compiled;
      dialogs.files[dfm + std::string(kDialogRulesExtension)] =
          CompileDialogRules(d.rules, file, &form, dialogs.errors);
      ++dialogs.dialogs;
      own.push_back(dfm);  // a page the script shows twice is added, and counted, once
    }
}

}  // namespace vornik
