// Windows Installer mode: "Apply Changes" and "Apply Patch" hand the setup's package to
// Windows Installer (msi.dll) inside the engine's process, on a TMSIThread, while an external
// user-interface handler turns the installer's messages into the engine's progress variables
// and message boxes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vornik {

// What "Apply Changes" or "Apply Patch" asks of the installer.
struct InstallerRunRequest {
  bool patch = false;
  std::string package;         // the package, or the patch
  std::string progressForm;    // the progress dialog's form file; empty: none
  std::string progressDialog;  // its dialog name, owner of the installer's message boxes
  std::string targetFolder;
  bool install = false, advertise = false;
  std::string productCode;
  std::string propertyText, statementStates, variablesText;  // comma texts
  std::string sourceFolder, dataFolder;
  std::string result;  // the error text
};

// Runs the request; -1 error, 0 cancelled, 1 complete, 2 complete with a restart needed.
int32_t RunWindowsInstaller(InstallerRunRequest& request);

// The installer's state of a product (5: installed); 5 for any code while the current product
// is installed by the native engine.
int ProductInstallState(const std::string& code);

// The installer calls of a run, replaceable by tests: the install (or removal) of a package,
// the application of a patch, and the pause of the busy rule. Empty members call msi.dll.
struct InstallerCalls {
  std::function<UINT(const std::string& package, const std::string& commandLine)> installProduct;
  std::function<UINT(const std::string& patch, const std::string& commandLine)> applyPatch;
  std::function<void(DWORD milliseconds)> pause;
};
void SetInstallerCalls(InstallerCalls calls);  // a default-made value restores msi.dll

// The busy rule: while `call` answers 1618 (another installation runs) the progress text gets
// its dots, the pause of 3141 ms passes and the call is made again; it stops with 1618 when
// the run is cancelled or, in a silent run, once ten minutes have been waited.
UINT CallWhileInstallerBusy(const std::function<UINT()>& call, const std::function<bool()>& cancelled);

// The external user-interface handler and its engine-wide state.
int WINAPI InstallerUiHandler(LPVOID context, UINT messageType, LPCSTR text);
struct InstallerHandlerState {
  bool quiet = false;
  std::string title;
  HWND owner = nullptr;
  std::string actionText;
  std::string lastMessage;  // the text of the last fatal-exit or error message
};
InstallerHandlerState& InstallerHandler();
// The handler's counters back to their start (a new run).
void ResetInstallerProgress();

// The statements of this mode and the installer run behind "Apply Changes"/"Apply Patch".
void RegisterWindowsInstallerStatements();

}  // namespace vornik
