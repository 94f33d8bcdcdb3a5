// "Get Folder Location": special folders of the shell and of the system, by number.
#include <shlobj.h>
#include <windows.h>

#include "engine/common/bitness.h"
#include "engine/common/folders.h"
#include "engine/common/os_version.h"
#include "engine/common/registry.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/system_statements.h"

namespace vornik {

namespace {

// The same key serves twice: its ProgramFilesDir and CommonFilesDir values are read directly, and
// its Setup subkey holds BootDir.
const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Folders that are not shell folders; the shell's own identifiers are not negative.
enum Special : int {
  // Each of these values has its own case in FolderLocation; a new negative value without a case
  // would fall through to ShellFolder unchanged.
  kBootFolder = -1,
  kCdRomDrive = -2,
  kSystemFolder = -3,
  kWindowsFolder = -4,
  kQuickLaunch = -5,
  kIisWebRoot = -6,
};

// The shell's profiles root (CSIDL_PROFILES, which the headers lack).
const int kProfilesRoot = 0x3E;

// Per number: the folder for the user, the folder for all users.
const int kFolders[29][2] = {
    {CSIDL_INTERNET_CACHE, CSIDL_INTERNET_CACHE},             // 0
    {CSIDL_COOKIES, CSIDL_COOKIES},                           // 1
    {CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS},                 // 2
    {CSIDL_FAVORITES, CSIDL_COMMON_FAVORITES},                // 3
    {CSIDL_MYMUSIC, CSIDL_COMMON_MUSIC},                      // 4
    {CSIDL_MYPICTURES, CSIDL_COMMON_PICTURES},                // 5
    {CSIDL_MYVIDEO, CSIDL_COMMON_VIDEO},                      // 6
    {CSIDL_NETHOOD, CSIDL_NETHOOD},                           // 7
    {CSIDL_PRINTHOOD, CSIDL_PRINTHOOD},                       // 8
    {kBootFolder, kBootFolder},                               // 9
    {kCdRomDrive, kCdRomDrive},                               // 10
    {CSIDL_ADMINTOOLS, CSIDL_COMMON_ADMINTOOLS},              // 11
    {CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU},                // 12
    {CSIDL_STARTUP, CSIDL_COMMON_STARTUP},                    // 13
    {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS},                  // 14
    {CSIDL_APPDATA, CSIDL_COMMON_APPDATA},                    // 15
    {CSIDL_CDBURN_AREA, CSIDL_CDBURN_AREA},                   // 16
    {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY},  // 17
    {CSIDL_FONTS, CSIDL_FONTS},                               // 18
    {CSIDL_PROFILE, kProfilesRoot},                           // 19
    {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON},        // 20
    {CSIDL_RECENT, CSIDL_RECENT},                             // 21
    {CSIDL_SENDTO, CSIDL_SENDTO},                             // 22
    {kSystemFolder, kSystemFolder},                           // 23
    {CSIDL_TEMPLATES, CSIDL_TEMPLATES},                       // 24
    {kWindowsFolder, kWindowsFolder},                         // 25
    {kQuickLaunch, kQuickLaunch},                             // 26
    {kIisWebRoot, kIisWebRoot},                               // 27
    {CSIDL_LOCAL_APPDATA, CSIDL_LOCAL_APPDATA},               // 28
};

// Reads in whatever view RegistryView() reports at the time of the call, and gives an empty text
// when the value is missing.
std::string ReadString(HKEY root, const std::string& key, const char* value) {
  return ReadRegistryString(root, key, value, RegistryView()).value_or("");
}

// Program files and common files come from the registry in the current view, so that the
// 64-bit folders appear in 64-bit mode. Where the view has no value (a Wine prefix without
// its 32-bit side), the shell's folder of the same view stands in.
std::string ProgramFilesFolderOfView(bool common) {
  std::string path = ReadString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, common ? "CommonFilesDir" : "ProgramFilesDir");
  if (!path.empty()) return path;
  // A 32-bit view picks the X86 shell identifiers, so the fallback names the same folder the
  // registry value would have named in that view.
  bool view32 = RegistryView() == KEY_WOW64_32KEY;
  if (common) return ShellFolder(view32 ? CSIDL_PROGRAM_FILES_COMMONX86 : CSIDL_PROGRAM_FILES_COMMON);
  return ShellFolder(view32 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES);
}

// Tries the drive letters in order from A to Z and returns the first CD-ROM root with its
// backslash, e.g. "E:\" when D: is a hard disk; empty when no drive is a CD-ROM.
std::string CdRomDrive() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) == DRIVE_CDROM) return root;
  }
  return std::string();
}

// On 64-bit Windows in mode "Win32" the folder of the 32-bit system files.
std::string SystemFolder() {
  char path[MAX_PATH + 1] = {};
  UINT n = 0;
  if (IsWindows64() && !Is64BitMode()) {
    using Fn = UINT(WINAPI*)(LPSTR, UINT);
    // The WOW64 call is looked up at run time and may be absent; then n stays 0 and the plain
    // system folder below is used.
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemWow64DirectoryA")));
    if (fn) n = fn(path, MAX_PATH);
  }
  if (n == 0) n = GetSystemDirectoryA(path, MAX_PATH);
  // A result above MAX_PATH is the size the call needed, not a length written, so an oversized
  // folder gives an empty text rather than a cut path.
  return n > 0 && n <= MAX_PATH ? std::string(path) : std::string();
}

std::string WindowsFolder() {
  char path[MAX_PATH + 1] = {};
  UINT n = GetWindowsDirectoryA(path, MAX_PATH);
  return n > 0 && n <= MAX_PATH ? std::string(path) : std::string();
}

std::string QuickLaunchFolder() {
  std::string appData = ReadString(
      HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\", "AppData");
  // Without the user's AppData value there is no base to build on. The result already ends in a
  // backslash.
  if (appData.empty()) return std::string();
  return IncludeTrailingBackslash(appData) + "Microsoft\\Internet Explorer\\Quick Launch\\";
}

std::string ExpandEnvironment(const std::string& text) {
  // The first call only measures: its result counts the terminating zero. Expanding
  // "%SystemDrive%\inetpub" with SystemDrive set to "C:" measures 11, and the resize below keeps
  // 10 characters.
  DWORD size = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
  if (size == 0) return text;
  std::string out(size, '\0');
  DWORD n = ExpandEnvironmentStringsA(text.c_str(), &out[0], size);
  // Any failure leaves the text as it was read, unexpanded.
  if (n == 0 || n > size) return text;
  out.resize(n - 1);
  return out;
}

// Keeps what comes before the first comma: "a,b,c" becomes "a"; a text without a comma is kept
// whole.
std::string CutAtComma(const std::string& text) { return text.substr(0, text.find(',')); }

std::string IisWebRoot() {
  // Three sources, tried in order until one is not empty. Only this first value goes through
  // environment expansion; the two Virtual Roots values below are used as read.
  std::string root =
      CutAtComma(ExpandEnvironment(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\InetStp", "PathWWWRoot")));
  if (!root.empty()) return root;
  const char roots[] = "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots\\";
  root = CutAtComma(ReadString(HKEY_LOCAL_MACHINE, roots, "/"));
  if (!root.empty()) return root;
  return CutAtComma(ReadString(HKEY_LOCAL_MACHINE, roots, "/,"));
}

std::string FolderLocation(int number, bool allUsers) {
  // A number outside 0 to 28 gives an empty result instead of indexing past the table.
  if (number < 0 || number > 28) return std::string();
  int id = kFolders[number][allUsers ? 1 : 0];
  // The program-files cases come before the default so that the registry, not the shell, answers
  // first. For example, number 20 for all users gives CSIDL_PROGRAM_FILES_COMMON, which is read as
  // CommonFilesDir.
  switch (id) {
    case kBootFolder:
      return ReadString(HKEY_LOCAL_MACHINE, std::string(kCurrentVersionKey) + "\\Setup", "BootDir");
    case kCdRomDrive:
      return CdRomDrive();
    case kSystemFolder:
      return SystemFolder();
    case kWindowsFolder:
      return WindowsFolder();
    case kQuickLaunch:
      return QuickLaunchFolder();
    case kIisWebRoot:
      return IisWebRoot();
    case CSIDL_PROGRAM_FILES:
      return ProgramFilesFolderOfView(false);
    case CSIDL_PROGRAM_FILES_COMMON:
      return ProgramFilesFolderOfView(true);
    default:
      return ShellFolder(id);
  }
}

// Parameters: 1 the result variable, 2 the folder number 0 to 28, 3 Boolean all users.
void GetFolderLocation(const CompiledScript& s, int32_t i) {
  SystemViewScope view;
  const std::string origin = ActionOrigin(s, i);
  const std::string name = RawParameter(s, i, 1);
  DefineFirst(name, origin);
  // A folder number that is not an integer stops the script with a runtime error through
  // IntegerOrError.
  std::string folder = FolderLocation(IntegerOrError(RawParameter(s, i, 2)), BoolParameter(s, i, 3));
  // The backslash is added only to a found folder, so a folder that cannot be found leaves the
  // variable empty rather than "\".
  AssignVariable(name, folder.empty() ? folder : IncludeTrailingBackslash(folder), origin);
}

}  // namespace

void RegisterFolderLocationStatement() { RegisterStatement("Get Folder Location", GetFolderLocation); }

}  // namespace vornik
