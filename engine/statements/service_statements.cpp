// "Check Service" (acts at once), "Control Service" and "Install Service" (recording
// statements: the installation engine carries them out).
#include <windows.h>

#include "engine/common/handles.h"
#include "engine/install/change_list.h"
#include "engine/install/recording.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/program_statements.h"

namespace vornik {

namespace {

// Maps a service's current state to the word the script receives; a value outside the seven known
// states reads as "NOTINSTALLED", the same word given when the service cannot be opened or
// queried.
const char* StateWord(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "STARTING";
    case SERVICE_STOP_PENDING:
      return "STOPPING";
    case SERVICE_RUNNING:
      return "RUNNING";
    case SERVICE_CONTINUE_PENDING:
      return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING:
      return "PAUSE_PENDING";
    case SERVICE_PAUSED:
      return "PAUSED";
    default:
      return "NOTINSTALLED";
  }
}

void CheckServiceStatement(const CompiledScript& s, int32_t i) {
  const std::string name = ExpandedParameter(s, i, 1), computer = ExpandedParameter(s, i, 2);
  const char* word = "NOTINSTALLED";
  // An empty computer name passes null, which connects to the local service manager.
  UniqueService manager(OpenSCManagerA(computer.empty() ? nullptr : computer.c_str(), nullptr, SC_MANAGER_CONNECT));
  if (manager) {
    UniqueService service(OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    // Any failed open or status query leaves the word at "NOTINSTALLED".
    if (service && QueryServiceStatus(service.get(), &status)) word = StateWord(status.dwCurrentState);
  }
  // The result name in parameter 3 may be plain or wrapped; it is defined first and then assigned.
  const std::string result = PlainOrWrappedName(RawParameter(s, i, 3)), origin = ActionOrigin(s, i);
  DefineFirst(result, origin);
  AssignVariable(result, word, origin);
}

void ControlServiceStatement(const CompiledScript& s, int32_t i) {
  const std::string name = ExpandVariables(TranslatedParameter(s, i, 1, 1));
  // In native mode the change prefix holds only the expanded service name and the statement is
  // recorded; otherwise the name and parameter 2 are published under the statement's command
  // header.
  if (NativeMode()) {
    ChangePrefix().clear();
    ChangePrefix().push_back(name);
    RecordOrEnd("Control Service", s, i);
    return;
  }
  const std::string header = RequiredCommandHeader(i);
  PublishStatementRan(i, header);
  PublishParameter(header, 1, ExpandPathText(name));
  PublishParameter(header, 2, ExpandPathText(RawParameter(s, i, 2)));
}

void InstallServiceStatement(const CompiledScript& s, int32_t i) {
  const std::string header = RequiredCommandHeader(i);
  // the service's name, display name, description, carried text and dependencies
  std::string texts[5];
  // Script parameters 4, 5, 6, 9 and 10 are translated as texts 1 to 5 of this statement.
  const int numbers[5] = {4, 5, 6, 9, 10};
  for (int k = 0; k < 5; ++k) texts[k] = TranslatedParameter(s, i, numbers[k], k + 1);
  if (NativeMode()) {
    TextList& prefix = ChangePrefix();
    prefix.clear();
    prefix.push_back(header);
    for (int k = 0; k < 4; ++k) prefix.push_back(ExpandVariables(texts[k]));
    // Only the dependency list has each "~" replaced by "$NULL$", after variable expansion.
    prefix.push_back(ReplaceText(ExpandVariables(texts[4]), "~", "$NULL$", true, true));
    // the web media part fetches the statement's block before this point
    RecordOrEnd("Install Service", s, i);
    return;
  }
  PublishStatementRan(i, header);
  // Published order: parameter 2, name, display name, carried text, dependencies, parameters 13 to
  // 15, and the description last; the dependencies keep their "~" here.
  const std::string values[9] = {
      RawParameter(s, i, 2),  texts[0], texts[1], texts[3], texts[4], RawParameter(s, i, 13), RawParameter(s, i, 14),
      RawParameter(s, i, 15), texts[2]};
  for (int k = 0; k < 9; ++k) PublishParameter(header, k + 1, ExpandPathText(values[k]));
}

}  // namespace

void RegisterServiceStatements() {
  RegisterStatement("Check Service", CheckServiceStatement);
  RegisterStatement("Control Service", ControlServiceStatement);
  RegisterStatement("Install Service", InstallServiceStatement);
}

}  // namespace vornik
