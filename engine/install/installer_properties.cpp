/*
 * Keeps process-wide lists behind function-local statics: the installer property pairs, one state
 * text per statement, and the shortcut and file-type lists. Properties are stored flat as name,
 * value, name, value. A recording statement publishes its run through the statement-text helpers,
 * using the command header found for its index.
 */
#include "engine/install/installer_properties.h"

#include "engine/install/change_list.h"
#include "engine/install/recording.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"

namespace vornik {

namespace {
TextList& List() {
  static TextList pairs;
  return pairs;
}
}  // namespace

void RecordInstallerProperty(const std::string& name, const std::string& value) {
  TextList& l = List();
  // Steps through name/value pairs. The k + 1 bound skips a trailing unpaired name, and the first
  // case-insensitive match is overwritten, so each name appears once.
  for (size_t k = 0; k + 1 < l.size(); k += 2)
    if (EqualsNoCase(l[k], name)) {
      l[k + 1] = value;
      return;
    }
  l.push_back(name);
  l.push_back(value);
}

const TextList& InstallerProperties() { return List(); }
void ClearInstallerProperties() { List().clear(); }

TextList& StatementStates() {
  static TextList states;
  return states;
}

void PublishRecordingStatement(int32_t index, const InstallerParameters& parameters) {
  const std::string header = RequiredCommandHeader(index);
  PublishStatementRan(index, header);
  for (const auto& [number, value] : parameters) PublishParameter(header, number, value);
}

TextList& InstallerShortcutList() {
  static TextList list;
  return list;
}

TextList& InstallerFileTypeList() {
  static TextList list;
  return list;
}

}  // namespace vornik
