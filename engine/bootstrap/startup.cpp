/*
 * Runs the engine from start to exit: it fills the engine state with paths and command-line
 * values, then makes a fresh support folder, copies the payload appended after the executable
 * image to zel.tmp, checks it and reads its lists, extracts the support archive, copies and checks
 * the package files, loads the dialogs and hands over to RunScript. Startup windows appear only
 * when the run is neither silent nor an update. A StartupStop ends the run with its own code and
 * message, and any other exception ends it with code 11; both paths remove the support folder.
 */
#include "engine/bootstrap/startup.h"

#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "engine/bootstrap/help.h"
#include "engine/bootstrap/setup_integrity.h"
#include "engine/bootstrap/startup_stop.h"
#include "engine/bootstrap/stub_data.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/system_library.h"
#include "engine/media/support_archive.h"
#include "engine/script/command_line.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/interpreter.h"
#include "engine/script/run_outcome.h"
#include "engine/script/trace.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/startup_windows.h"

namespace vornik {

namespace {

void ShowError(const std::string& text, HWND owner) {
  // A silent run shows no message box at all.
  if (Engine().Silent) return;
  MessageBoxA(owner, text.c_str(), WizardCaption().c_str(), MB_OK | MB_ICONERROR);
}

// The engine's own path; a path the ANSI code page cannot represent becomes its short form.
std::string EnginePath() {
  char buf[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string path(buf, n);
  // A '?' in the ANSI path stands for a character the code page cannot represent.
  if (path.find('?') == std::string::npos) return path;
  wchar_t wide[32768] = {};
  // On any failure of the wide or short-name calls the ANSI path with its '?' is returned.
  if (!GetModuleFileNameW(nullptr, wide, 32767)) return path;
  wchar_t shortPath[MAX_PATH + 1] = {};
  if (!GetShortPathNameW(wide, shortPath, MAX_PATH)) return path;
  char ansi[MAX_PATH * 2 + 1] = {};
  WideCharToMultiByte(CP_ACP, 0, shortPath, -1, ansi, sizeof ansi - 1, nullptr, nullptr);
  return ansi;
}

// The file name without its extension: the first occurrence of the extension is removed.
std::string BaseNameOf(const std::string& path) {
  // E.g. "C:\dl\setup.exe" gives "setup".
  std::string name = ExtractFileName(path);
  std::string ext = ExtractFileExt(name);
  if (!ext.empty()) {
    size_t at = name.find(ext);
    if (at != std::string::npos) name.erase(at, ext.size());
  }
  return name;
}

void WriteCompatibilityMarks(const std::string& enginePath) {
  const OsVersion& v = GetOsVersion();
  // Windows 7 and later (6.1+) get the IsHostApp value, Vista (6.0) a DWORD 32 keyed by the full
  // engine path; older versions get nothing.
  if (v.major > 6 || (v.major == 6 && v.minor >= 1)) {
    UniqueKey key;
    std::string sub = "Applications\\" + ExtractFileName(enginePath);
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) ==
        ERROR_SUCCESS)
      RegSetValueExA(key.get(), "IsHostApp", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
  } else if (v.major == 6 && v.minor == 0) {
    UniqueKey key;
    if (RegCreateKeyExA(
            HKEY_CURRENT_USER,
            "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted", 0,
            nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) == ERROR_SUCCESS) {
      DWORD value = 32;
      RegSetValueExA(key.get(), enginePath.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
  }
}

// Step 5: the message file appended to the archive library. The library is mapped as data:
// none of its code runs before the setup's checksum record has vouched for it (step 14).
void LoadMessageFileFromArchiveLibrary(const EngineState& e) {
  std::string library = e.EngineFolder + "zel.lib";
  UniqueModule module(LoadResourceLibrary(library));
  if (!module) return;
  uint64_t end;
  try {
    // An image whose end cannot be worked out means no message file.
    end = ModuleImageEnd(module.get());
  } catch (const std::exception&) {
    return;
  }
  int64_t size = FileSize(library);
  // The message file is whatever follows the image end; a library no longer than its image carries
  // none.
  if (size < 0 || uint64_t(size) <= end) return;
  std::string langFile = e.TempFolder + "lang.loc";
  if (CopyFileTail(library, end, langFile)) LoadEngineTexts(langFile);
  // The temporary copy goes whether or not it was loaded.
  DeleteFileA(langFile.c_str());
}

std::string ChooseSupportFolder(const std::string& temp) {
  // Takes the first unused zelN from 1, e.g. zel1 and zel2 present gives "zel3\"; there is no
  // upper bound.
  for (unsigned n = 1;; ++n) {
    std::string candidate = temp + "zel" + std::to_string(n);
    if (!FolderExists(candidate)) return candidate + "\\";
  }
}

void CopyPackageFile(const EngineState& e, const char* extension) {
  std::string source = e.EngineFolder + e.EngineBaseName + extension;
  std::string target = e.SupportFolder + e.EngineBaseName + extension;
  if (!FileExists(source)) return;
  // An existing target is overwritten, and the attributes the copy took from its source are reset
  // to normal.
  if (CopyFileA(source.c_str(), target.c_str(), FALSE)) SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

void DeleteSupportFolder(const EngineState& e) {
  if (!e.SupportFolder.empty() && FolderExists(e.SupportFolder)) DeleteFolderTree(e.SupportFolder);
}

// Steps 9 to 19.
void RunStartupSequence(EngineState& e) {
  WriteTrace("<Vornik>");
  WriteTrace("    <SupportDir>");
  e.SupportFolder = ChooseSupportFolder(e.TempFolder);
  ForceDirectories(e.SupportFolder);
  WriteTrace("    </SupportDir>");

  WriteTrace("  <SetupSplash>");
  // Decided once; every splash, progress and logo step below checks it.
  const bool windows = !e.Silent && !e.UpdateSwitch;
  if (windows) ShowStartupWindows(e.EngineFolder + "setup.bmp", e.SupportFolder + "vornik.png");

  WriteTrace("    <StubSize>");
  uint64_t imageEnd = ModuleImageEnd(GetModuleHandleA(nullptr));
  int64_t size = FileSize(e.EnginePath);
  if (size < 0) throw std::runtime_error("Cannot open file \"" + e.EnginePath + "\"");
  // A file exactly as long as its image carries no payload, so the run stops with 13.
  if (uint64_t(size) == imageEnd) throw StartupStop{13, "For internal use only"};
  WriteTrace("    </StubSize>");

  WriteTrace("    <StubData>");
  std::string payloadFile = e.TempFolder + "zel.tmp";
  if (!CopyFileTail(e.EnginePath, imageEnd, payloadFile))
    throw std::runtime_error("Cannot create file \"" + payloadFile + "\"");
  WriteTrace("    </StubData>");

  WriteTrace("    <GlobalLists>");
  // The seal is checked before any list is read from the copy.
  CheckPayloadFile(e, payloadFile);
  GlobalLists() = ReadGlobalLists(payloadFile);
  WriteTrace("    </GlobalLists>");

  WriteTrace("    <ExtractArchive>");
  // A missing archive stops with 14 before its checksum is checked.
  if (!FileExists(e.ArchiveFile)) throw StartupStop{14, EngineText(kTextSetupResourceNotFound)};
  CheckSupportFiles(e);
  if (!ExtractSupportArchive(e.ArchiveFile, e.SupportFolder))
    throw StartupStop{15, EngineText(kTextDecompressionFailure)};
  WriteTrace("    </ExtractArchive>");
  // The logo is reloaded from the support folder, where the extraction has just put it.
  if (windows) ReloadStartupLogo(e.SupportFolder + "vornik.png");

  WriteTrace("    <ResourcePath>");
  CopyPackageFile(e, ".msi");
  CopyPackageFile(e, ".msp");
  // The copies are checked only after both are made, and before the script can use them.
  CheckPackageCopies(e);
  WriteTrace("    </ResourcePath>");
  e.MediaFolder = e.EngineFolder + "data\\";

  WriteTrace("    <Dialogs>");
  std::vector<DialogStatement> dialogs = DisplayDialogStatements(GlobalLists());
  if (windows) SetStartupProgress(0, int(dialogs.size()), 1);
  InitDialogRuntime(e.SupportFolder);
  // a silent run checks its dialog files too, but makes no window for them
  for (const DialogStatement& d : dialogs) {
    // Each dialog is registered under its statement index and read from its .dfm file in the
    // support folder.
    LoadDialog(std::to_string(d.index), e.SupportFolder + d.dialog + ".dfm");
    if (windows) StepStartupProgress();
  }
  WriteTrace("    </Dialogs>");

  if (windows) CloseStartupWindows();
  WriteTrace("  </SetupSplash>");
  WriteTrace("  <RunScript>");

  // The package path in the support folder is passed whether or not a .msi copy exists there.
  RunScript(e.SupportFolder + e.EngineBaseName + ".msi");
  WriteExitCodeTrace();
  WriteTrace("  </RunScript>");
  WriteTrace("  <Free>");
  FreeGlobalLists();
  WriteTrace("  </Free>");

  WriteTrace("  <CachedSupportDir>");
  DeleteSupportFolder(e);
  WriteTrace("  </CachedSupportDir>");
  WriteTrace("</Vornik>");
}

}  // namespace

int RunEngine() {
  EngineState& e = Engine();
  e.EnginePath = EnginePath();

  // step 1: compatibility marks; every failure is ignored
  WriteCompatibilityMarks(e.EnginePath);

  try {
    // steps 2 to 8
    e.SupportFolder.clear();
    e.EngineFolder = ExtractFilePath(e.EnginePath);
    e.EngineBaseName = BaseNameOf(e.EnginePath);
    char temp[261] = {};
    DWORD n = GetTempPathA(260, temp);
    // A returned length over 260 means the buffer was too small, and the path is then taken as
    // empty.
    e.TempFolder = IncludeTrailingBackslash(std::string(temp, n > 260 ? 0 : n));
    ForceDirectories(e.TempFolder);
    LoadMessageFileFromArchiveLibrary(e);
    e.ArchiveFile = e.EngineFolder + e.EngineBaseName + ".res";
    const char* commandLine = GetCommandLineA();
    e.CommandLineTail = CommandLineTail(commandLine);
    ParseCommandLine(SplitArguments(commandLine), e);
    // Returns before any trace or folder is made, so nothing needs cleaning up.
    if (e.HelpSwitch) return ShowCommandLineHelp(e);  // before anything is made: no trace, no folder

    RunStartupSequence(e);
  } catch (const StartupStop& stop) {
    // Order: the message goes to the startup window, the windows close, the exit code is ended
    // with, then the support folder and the payload copy are deleted.
    ShowError(stop.message, StartupOwnerWindow());
    CloseStartupWindows();
    EndWithStartupCode(stop.exitCode, stop.message);
    DeleteSupportFolder(e);
    DeleteFileA((e.TempFolder + "zel.tmp").c_str());
  } catch (const std::exception& ex) {
    // any other error: message without owner, exit code 11, the support folder goes
    ShowError(EngineText(kTextRuntimeErrorInInstall) + ex.what(), nullptr);
    WriteTrace("  <CachedSupportDir>");
    DeleteSupportFolder(e);
    WriteTrace("  </CachedSupportDir>");
    WriteTrace("</Vornik>");
    EndWithStartupCode(11, EngineText(kTextRuntimeErrorInInstall) + ex.what());
  }
  // Both the normal path and the handlers come here, returning whatever exit code the run has in
  // its state.
  return e.ExitCode;
}

}  // namespace vornik
