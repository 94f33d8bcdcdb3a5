// "Set 64 Bit Mode" and "System Restore".
#include <cstring>

#include "engine/common/bitness.h"
#include "engine/common/os_version.h"
#include "engine/common/system_library.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/system_statements.h"

namespace vornik {

namespace {

// The status every call reports when the System Restore library is missing.
const DWORD kRestoreUnavailable = 2147483647;

SystemRestoreCalls BindSystemRestore() {
  SystemRestoreCalls calls;
  // the library stays loaded for the rest of the run
  HMODULE library = LoadSystemLibrary("srclient.dll");
  if (!library) return calls;
  calls.setRestorePoint = reinterpret_cast<BOOL(WINAPI*)(RESTOREPOINTINFOA*, STATEMGRSTATUS*)>(
      reinterpret_cast<void*>(GetProcAddress(library, "SRSetRestorePointA")));
  calls.removeRestorePoint =
      reinterpret_cast<DWORD(WINAPI*)(DWORD)>(reinterpret_cast<void*>(GetProcAddress(library, "SRRemoveRestorePoint")));
  if (!calls.setRestorePoint || !calls.removeRestorePoint) {
    FreeLibrary(library);
    calls = SystemRestoreCalls();
  }
  return calls;
}

const char* RestoreErrorWord(DWORD status) {
  switch (status) {
    case 0:
      return "";
    case 10:
      return "SAFEMODE";
    case 13:
      return "SEQUENCE";
    case 80:
      return "FILERENAME";
    case 112:
      return "DISKFULL";
    case 1058:
      return "DISABLED";
    case 1359:
      return "INTERNAL";
    case 1460:
      return "TIMEOUT";
    case kRestoreUnavailable:
      return "UNINSTALLED";
    default:
      return "UNKNOWN";
  }
}

// One restore-point call; the status as the system reports it. A call that fails without
// a status is a client library that only stands in for System Restore (Wine's, for one):
// the facility is missing, not a success.
DWORD SetRestorePoint(DWORD event, DWORD type, int64_t sequence, const std::string& description, int64_t& newSequence) {
  const SystemRestoreCalls& calls = SystemRestoreSystemCalls();
  if (!calls.setRestorePoint) return kRestoreUnavailable;
  RESTOREPOINTINFOA point{};
  point.dwEventType = event;
  point.dwRestorePtType = type;
  point.llSequenceNumber = sequence;
  // the field keeps its terminating zero
  std::strncpy(point.szDescription, description.c_str(), sizeof point.szDescription - 1);
  STATEMGRSTATUS status{};
  BOOL ok = calls.setRestorePoint(&point, &status);
  newSequence = status.llSequenceNumber;
  if (!ok && status.nStatus == 0) return kRestoreUnavailable;
  return status.nStatus;
}

// Parameters "TRUE" (exactly) choose "Win32", "ia64", "x64" in this order; the last wins.
void Set64BitMode(const CompiledScript& s, int32_t i) {
  const char* const modes[] = {"Win32", "ia64", "x64"};
  for (int n = 1; n <= 3; ++n)
    if (RawParameter(s, i, n) == "TRUE") SetBitnessMode(modes[n - 1]);
}

// Parameter 1: begin (true) or end a restore point. Begin: 3 the result variable,
// 4 the description, 5 the type 0 to 3. End: 6 the sequence number, 7 remove it.
void SystemRestore(const CompiledScript& s, int32_t i) {
  const bool nt = GetOsVersion().IsNT();
  if (BoolParameter(s, i, 1)) {
    const std::string origin = ActionOrigin(s, i);
    const std::string name = RawParameter(s, i, 3);
    DefineFirst(name, origin);
    // application install, settings change, application uninstall, device driver install;
    // a type outside 0 to 3 is an application install
    const DWORD types[] = {APPLICATION_INSTALL, MODIFY_SETTINGS, APPLICATION_UNINSTALL, DEVICE_DRIVER_INSTALL};
    int32_t type = IntegerOrError(RawParameter(s, i, 5));
    std::string description = ExpandVariables(TranslatedParameter(s, i, 4, 1));
    int64_t sequence = 0;
    DWORD status =
        SetRestorePoint(nt ? BEGIN_NESTED_SYSTEM_CHANGE : BEGIN_SYSTEM_CHANGE,
                        type >= 0 && type <= 3 ? types[type] : APPLICATION_INSTALL, 0, description, sequence);
    std::string word = RestoreErrorWord(status);
    AssignVariable(name, word.empty() ? std::to_string(sequence) : word, origin);
    return;
  }
  auto sequence = ParseInt64(ExpandVariables(RawParameter(s, i, 6)));
  if (!sequence) return;
  int64_t ignored = 0;
  SetRestorePoint(nt ? END_NESTED_SYSTEM_CHANGE : END_SYSTEM_CHANGE, APPLICATION_INSTALL, *sequence, "", ignored);
  const SystemRestoreCalls& calls = SystemRestoreSystemCalls();
  if (BoolParameter(s, i, 7) && calls.removeRestorePoint) calls.removeRestorePoint(DWORD(*sequence));
}

}  // namespace

SystemRestoreCalls& SystemRestoreSystemCalls() {
  static SystemRestoreCalls calls = BindSystemRestore();
  return calls;
}

void RegisterSystemStateStatements() {
  RegisterStatement("Set 64 Bit Mode", Set64BitMode);
  RegisterStatement("System Restore", SystemRestore);
}

}  // namespace vornik
