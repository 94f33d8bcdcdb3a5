// Dialogs of the support folder. An author writes a dialog as a text form, NAME.zdf (UTF-8,
// a byte-order mark allowed), and its rules as NAME.zelf beside it; zelbuild checks both and
// puts NAME.dfm (the binary form stream the engine loads) and NAME.dfm.zelf (the rules in
// Windows-1252, CR LF lines; empty when the author wrote none) into the support archive in
// their place. A binary NAME.dfm in the support folder is checked and kept as it is, with its
// NAME.dfm.zelf (or NAME.zelf) rules file.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "builder/source.h"
#include "formats/form_stream.h"
#include "formats/form_text.h"

namespace vornik {

inline constexpr std::string_view kDialogTextExtension = ".zdf";
inline constexpr std::string_view kDialogFormExtension = ".dfm";
inline constexpr std::string_view kDialogRulesExtension = ".zelf";

// Checks a dialog against what the engine can show: every control class is one of the dialog
// classes (a component named cmpFormDesigner excepted), every event property names one of the
// dialog's handlers, every Tag has a meaning for its class, no two components share a name.
// `positions` (from the text reader; null for a binary form) place the errors; `file` names
// the dialog in them.
void CheckDialogForm(const FormObject& form, const FormTextPositions* positions, const std::string& file,
                     std::vector<BuildError>& errors);

// Compiles a text dialog (UTF-8) into the form file the engine loads (with its resource
// header). Errors go to `errors`; the result is empty when there was one.
std::string CompileDialogText(std::string_view utf8, const std::string& file, std::vector<BuildError>& errors,
                              FormObject* form = nullptr);

// Checks a rules file (UTF-8) and returns it in Windows-1252 with CR LF lines. Every line but a
// blank one must be a rule; a rule that names a component the dialog (when given) does not
// have is a warning.
std::string CompileDialogRules(std::string_view utf8, const std::string& file, const FormObject* form,
                               std::vector<BuildError>& errors);

struct SupportDialogs {
  std::map<std::string, std::string> files;  // archive path -> content, for the compiled files
  std::set<std::string> replaced;            // support-folder paths (relative) left out of the archive
  std::vector<BuildError> errors;            // warnings among them are marked
  size_t dialogs = 0;
};

// Finds and compiles every dialog and rules file of the support folder (relative paths with
// "/" between folders). `shown` prefixes file names in messages (the folder as typed).
SupportDialogs CompileSupportDialogs(const std::string& supportFolder, const std::string& shown);

}  // namespace vornik
