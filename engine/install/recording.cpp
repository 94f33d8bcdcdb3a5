/*
 * Turns a statement's index into its command header and publishes its run state and parameters as
 * installer properties. In native mode it records a change instead, and ends the script when
 * recording fails.
 */
#include "engine/install/recording.h"

#include "engine/install/change_list.h"
#include "engine/install/installer_properties.h"
#include "engine/install/package_preparation.h"
#include "engine/script/interpreter.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"

namespace vornik {

std::string RequiredCommandHeader(int32_t index) {
  std::string header = CommandHeaderOf(index);
  if (header.empty()) throw ScriptError("Unable to obtain command headers. Please rebuild your project.");
  return header;
}

void PublishStatementRan(int32_t index, const std::string& header) {
  TextList& states = StatementStates();
  // An index outside the states list still publishes the property.
  if (index >= 0 && size_t(index) < states.size()) states[size_t(index)] = "TRUE";
  // the pending properties and this run's list are one list until the installer run takes them
  PublishInstallerProperty("A" + header, "TRUE");
}

void PublishParameter(const std::string& header, int n, const std::string& value) {
  // Example: header "FILES3" with n 2 gives "PFILES3_2"; line breaks in the value are encoded
  // first.
  PublishInstallerProperty("P" + header + "_" + std::to_string(n), EncodeNewlines(value));
}

void RecordOrEnd(const std::string& kind, const CompiledScript& script, int32_t index) {
  if (RecordChange(kind, script, index)) return;
  if (Interpreter* in = CurrentInterpreter()) in->EndScript();
}

}  // namespace vornik
