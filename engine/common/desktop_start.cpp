#include "engine/common/desktop_start.h"

#include <windows.h>
// (the shell headers need the Windows header first)

#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <vector>

#include "engine/common/com_ref.h"
#include "engine/common/handles.h"
#include "engine/common/processes.h"
#include "engine/common/system_library.h"
#include "engine/common/wide_text.h"
#include "formats/text.h"

namespace vornik {

namespace {

bool Elevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  UniqueHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  // systems before Windows Vista have no elevation: the call fails there
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated;
}

// A BSTR owned for the length of a call.
class OwnedBstr {
 public:
  explicit OwnedBstr(const std::string& text) : s_(SysAllocString(WideText(text).c_str())) {}
  ~OwnedBstr() { SysFreeString(s_); }
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  BSTR get() const { return s_; }

 private:
  BSTR s_;
};

VARIANT TextVariant(const OwnedBstr& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text.get();
  return v;
}

}  // namespace

// The documented way from an elevated process: the shell windows' desktop entry is the
// desktop's browser; its view's background object hands out the shell's automation object,
// whose ShellExecute runs in the shell's process, with the shell's (the user's) rights.
bool StartThroughDesktopShell(const std::string& program, const std::string& arguments, const std::string& folder) {
  ComApartment apartment;
  ComRef<IShellWindows> windows;
  if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.putVoid())))
    return false;
  VARIANT desktop, empty;
  VariantInit(&desktop);
  VariantInit(&empty);
  desktop.vt = VT_I4;
  desktop.lVal = CSIDL_DESKTOP;
  long window = 0;
  ComRef<IDispatch> browserObject;
  if (windows->FindWindowSW(&desktop, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, browserObject.put()) != S_OK ||
      !browserObject)
    return false;
  ComRef<IServiceProvider> services;
  ComRef<IShellBrowser> browser;
  ComRef<IShellView> view;
  ComRef<IDispatch> background, application;
  ComRef<IShellFolderViewDual> folderView;
  ComRef<IShellDispatch2> shell;
  if (FAILED(browserObject->QueryInterface(IID_IServiceProvider, services.putVoid())) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.putVoid())) ||
      FAILED(browser->QueryActiveShellView(view.put())) ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid())) ||
      FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.putVoid())) ||
      FAILED(folderView->get_Application(application.put())) ||
      FAILED(application->QueryInterface(IID_IShellDispatch2, shell.putVoid())))
    return false;
  // the program the shell starts may take the foreground from the setup's window
  DWORD shellProcess = 0;
  if (GetWindowThreadProcessId(HWND(LONG_PTR(window)), &shellProcess)) AllowSetForegroundWindow(shellProcess);
  OwnedBstr file(program), parameters(arguments), directory(folder);
  VARIANT operation, show;
  VariantInit(&operation);  // empty: the file's default verb
  VariantInit(&show);
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  return SUCCEEDED(shell->ShellExecute(file.get(), TextVariant(parameters), TextVariant(directory), operation, show));
}

namespace {

// The desktop shell's process: its window, and that window's process.
DWORD ShellProcess() {
  using GetShellWindowFn = HWND(WINAPI*)();
  static const auto getShellWindow =
      LibraryFunction<GetShellWindowFn>(GetModuleHandleA("user32.dll"), "GetShellWindow");
  HWND shell = getShellWindow ? getShellWindow() : nullptr;
  DWORD process = 0;
  if (!shell || !GetWindowThreadProcessId(shell, &process)) return 0;
  return process;
}

bool StartOwnWay(const std::string& program, const std::string& arguments, const std::string& folder) {
  UniqueHandle ignored;
  return ShellStartProgram(program, arguments, folder, SW_SHOWNORMAL, ignored);
}

}  // namespace

// Where the shell offers no automation object: the program starts with a primary copy of
// the shell process's token (an administrator holds the impersonation privilege this needs).
bool StartWithShellToken(const std::string& program, const std::string& arguments, const std::string& folder) {
  DWORD shellProcess = ShellProcess();
  if (!shellProcess || !EqualsNoCase(ExtractFileExt(program), ".exe")) return false;
  using CreateWithTokenFn =
      BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
  static const auto createWithToken =
      LibraryFunction<CreateWithTokenFn>(GetModuleHandleA("advapi32.dll"), "CreateProcessWithTokenW");
  if (!createWithToken) return false;
  UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shellProcess));
  HANDLE raw = nullptr;
  if (!process || !OpenProcessToken(process.get(), TOKEN_DUPLICATE, &raw)) return false;
  UniqueHandle shellToken(raw);
  raw = nullptr;
  const DWORD access =
      TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
  if (!DuplicateTokenEx(shellToken.get(), access, nullptr, SecurityImpersonation, TokenPrimary, &raw)) return false;
  UniqueHandle token(raw);
  std::wstring commandLine = WideText(QuoteArgument(program) + (arguments.empty() ? "" : " " + arguments));
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  std::wstring application = WideText(program), directory = WideText(folder);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!createWithToken(token.get(), 0, application.c_str(), writable.data(), 0, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, &started))
    return false;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

DesktopStartWay StartAsDesktopUser(const std::string& program, const std::string& arguments,
                                   const std::string& folder) {
  const std::string where = folder.empty() ? ExtractFilePath(program) : folder;
  if (!Elevated())
    return StartOwnWay(program, arguments, where) ? DesktopStartWay::OwnRights : DesktopStartWay::NotStarted;
  if (StartThroughDesktopShell(program, arguments, where)) return DesktopStartWay::DesktopShell;
  // with a desktop shell present, the setup's own (elevated) start is never the answer
  if (ShellProcess())
    return StartWithShellToken(program, arguments, where) ? DesktopStartWay::ShellToken : DesktopStartWay::NotStarted;
  return StartOwnWay(program, arguments, where) ? DesktopStartWay::NoShell : DesktopStartWay::NotStarted;
}

const char* DesktopStartWayText(DesktopStartWay way) {
  switch (way) {
    case DesktopStartWay::OwnRights:
      return "started";
    case DesktopStartWay::DesktopShell:
      return "started by the desktop shell";
    case DesktopStartWay::ShellToken:
      return "started with the desktop shell's token";
    case DesktopStartWay::NoShell:
      return "started with the setup's rights (no desktop shell)";
    case DesktopStartWay::NotStarted:
      break;
  }
  return "not started";
}

}  // namespace vornik
