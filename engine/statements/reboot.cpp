// "Reboot Computer", "Reboot and Resume" and "Reboot and Login".
#include <windows.h>

#include "engine/common/bitness.h"
#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/processes.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/interpreter.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/system_statements.h"

namespace vornik {

namespace {

const char kRunOnceKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\";
const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\";

bool ExitWindowsForRestart() {
  return ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION |
                                       SHTDN_REASON_FLAG_PLANNED) != FALSE;
}

// The restart request, then the end of the script, whatever Windows answered.
void RestartAndEnd() {
  if (GetOsVersion().IsNT()) EnablePrivilege(SE_SHUTDOWN_NAME);
  RestartWindowsCall()();
  if (Interpreter* interpreter = CurrentInterpreter()) interpreter->EndScript();
}

// The command that starts this setup again: the self-extracting package the engine came
// from, else the engine itself, with the engine's command line. A path with blanks is
// quoted, or Windows would try to start its first word.
std::string ResumeCommand() {
  std::string program = GetVariable("SFXPATH") + GetVariable("SFXFILE");
  if (GetVariable("SFXPATH").empty()) program = Engine().EnginePath;
  if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
  std::string arguments = GetVariable("CMDLINE");
  return arguments.empty() ? program : program + " " + arguments;
}

// Registers the setup under the first eight hexadecimal digits of the product code (the
// name that the engine removes again when it starts).
void RegisterResume(const char* key) {
  const std::string& code = Engine().ProductCode;
  std::string name = code.size() > 1 ? code.substr(1, 8) : std::string();
  if (!name.empty()) {
    HKEY root = ToBool(GetVariable("ALLUSERS")) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    UniqueKey k;
    if (RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | RegistryView(), nullptr,
                        k.put(), nullptr) == ERROR_SUCCESS) {
      std::string command = ResumeCommand();
      RegSetValueExA(k.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     DWORD(command.size() + 1));
    }
  }
  RestartAndEnd();
}

void RebootComputer(const CompiledScript&, int32_t) { RestartAndEnd(); }
void RebootAndResume(const CompiledScript&, int32_t) { RegisterResume(kRunOnceKey); }
void RebootAndLogin(const CompiledScript&, int32_t) { RegisterResume(kRunKey); }

}  // namespace

RestartRequest& RestartWindowsCall() {
  static RestartRequest call = ExitWindowsForRestart;
  return call;
}

void RegisterRebootStatements() {
  RegisterStatement("Reboot Computer", RebootComputer);
  RegisterStatement("Reboot and Resume", RebootAndResume);
  RegisterStatement("Reboot and Login", RebootAndLogin);
}

}  // namespace vornik
