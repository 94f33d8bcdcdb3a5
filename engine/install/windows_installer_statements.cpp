// The statements of Windows Installer mode ("Is MSI Setup Installed", "Transform Instance",
// "Run Light Mode Setup") and the installer run behind "Apply Changes" and "Apply Patch".
#include <atomic>
#include <memory>
#include <optional>

#include "engine/bootstrap/initialise.h"
#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/install/change_list.h"
#include "engine/install/engine_cache.h"
#include "engine/install/installer_properties.h"
#include "engine/install/package_preparation.h"
#include "engine/install/rollback.h"
#include "engine/install/windows_installer.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/interpreter.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/ui/main_window.h"
#include "engine/ui/worker.h"
#include "formats/comma_text.h"
#include "formats/pe_image.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// An empty parameter defines nothing. Otherwise the plain or wrapped name, upper-cased, goes to
// DefineFirst.
void DefineResultVariable(const std::string& param, const std::string& origin) {
  if (param.empty()) return;
  DefineFirst(ToUpperAZ(PlainOrWrappedName(param)), origin);
}

// The previous installation's cache folder: the folder of its uninstall command, or the media
// path given on the command line.
std::string PreviousCacheFolder() {
  // A media path given on the command line wins. Otherwise the folder comes from the uninstall
  // command under HKLM when ALLUSERS is true, or under HKCU otherwise, and is empty when there is
  // no such command.
  if (!Engine().MediaOverridePath.empty()) return IncludeTrailingBackslash(Engine().MediaOverridePath);
  const std::string command =
      UninstallEntryCommand({ToBool(GetVariable("ALLUSERS")) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER});
  return command.empty() ? std::string() : ExtractFilePath(command);
}

// Builds the request for both statements and returns RunWindowsInstaller's outcome, with its error
// text in error.
int32_t InstallerRunOf(const CompiledScript& s, int32_t i, bool patch, std::string& error) {
  PublishInstallerProperty("MSINTEMP", Engine().TempFolder);
  const std::string package = Engine().MsiPath;
  InstallerRunRequest r;
  r.patch = patch;
  r.dataFolder = IncludeTrailingBackslash(GetVariable("DATADIR"));
  if (patch) {
    // The patch sits beside the package as its base name plus ".msp". The data folder also serves
    // as the patch's source folder.
    r.package = ExtractFilePath(package) + MsiBaseName() + ".msp";
    r.sourceFolder = r.dataFolder;
  } else {
    const std::string language = GetVariable("LANGUAGE");
    if (!language.empty()) {
      // the language goes into the package only, not into the property list
      PendingInstallerProperties().push_back("ProductLanguage");
      PendingInstallerProperties().push_back(LanguageNameToLcid(language));
      UpdateShortcutTexts(package);
      UpdateProgIdTexts(package);
    }
    r.package = package;
    // Parameter 1 names the progress dialog. Its form is the support folder plus that name plus
    // ".dfm".
    const std::string dialog = RawParameter(s, i, 1);
    if (!dialog.empty()) {
      r.progressDialog = dialog;
      r.progressForm = Engine().SupportFolder + dialog + ".dfm";
    }
    // Parameter 3 means install. When both 3 and 4 are false the run advertises, which also counts
    // as an install. With 3 false and 4 true it does neither.
    r.install = BoolParameter(s, i, 3);
    r.advertise = !BoolParameter(s, i, 3) && !BoolParameter(s, i, 4);
    if (r.advertise) r.install = true;
    r.sourceFolder = PreviousCacheFolder();
  }
  r.targetFolder = ExpandPathText(GetVariable("TARGETDIR"));
  r.productCode = GetVariable("PRODUCTCODE");
  // Properties and statement states are passed as comma records, and the variables as saved by
  // SaveVariables.
  r.propertyText = ToCommaText(InstallerProperties(), CommaRules::Records);
  r.statementStates = ToCommaText(StatementStates(), CommaRules::Records);
  r.variablesText = SaveVariables();
  const int32_t outcome = RunWindowsInstaller(r);
  error = r.result;
  return outcome;
}

void IsMsiSetupInstalledStatement(const CompiledScript& s, int32_t i) {
  const std::string code = ExpandPathText(RawParameter(s, i, 1));
  const std::string param = RawParameter(s, i, 2);
  // Without a result parameter the product is not even queried.
  if (param.empty()) return;
  const std::string name = PlainOrWrappedName(param);
  if (!VariableExists(name)) DefineVariable(ToUpperAZ(name), "", "Is MSI Setup Installed Action");
  // The result is "true" only for state 5, which ProductInstallState also returns while the undo
  // log belongs to this product.
  AssignVariable(name, BoolText(ProductInstallState(code) == 5), "MsiQueryProductState");
}

void TransformInstanceStatement(const CompiledScript&, int32_t) {
  EngineState& e = Engine();
  // Nothing changes unless NEWINSTANCE is true and no .msp lies beside the package.
  if (!ToBool(GetVariable("NEWINSTANCE"))) return;
  if (FileExists(ExtractFilePath(e.MsiPath) + MsiBaseName() + ".msp")) return;
  // Both codes are new. DetectInstallation runs last, after the flag is set, so that it sees the
  // new product code.
  e.ProductCode = NewGuidText();
  e.RevisionCode = NewGuidText();
  AssignVariable("PRODUCTCODE", e.ProductCode, "Transform Instance");
  AssignVariable("REVISIONCODE", e.RevisionCode, "Transform Instance");
  SetNewInstanceFlag();
  DetectInstallation();
}

// The light-mode package made runnable: the engine without its payload, then the package.
bool MakeLightModeSetup(const std::string& l) {
  std::string engine, package;
  if (!ReadFileBytes(Engine().EnginePath, engine) || !ReadFileBytes(l, package)) return false;
  const std::optional<uint64_t> end = PeImageEnd(engine);
  // The engine is cut at the end of its PE image. A missing end, an end of 0 or an end past the
  // file's size gives false.
  if (!end || *end == 0 || *end > engine.size()) return false;
  engine.resize(size_t(*end));
  // The combined file is written as ".to". The original package moves to ".nox" and the combined
  // file then takes its name, which the statement reverses after the run.
  if (!WriteFileBytes(l + ".to", engine + package)) return false;
  if (!MoveFileA(l.c_str(), (l + ".nox").c_str())) return false;
  return MoveFileA((l + ".to").c_str(), l.c_str()) != FALSE;
}

void RunLightModeSetupStatement(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string origin = "Run Light Mode Setup Action";
  const std::string l = ExpandPathText(ExpandedParameter(s, i, 1));
  const std::string resultParam = RawParameter(s, i, 2);
  auto assign = [&](const std::string& value) {
    if (resultParam.empty()) return;
    DefineResultVariable(resultParam, origin);
    AssignVariable(PlainOrWrappedName(resultParam), value, origin);
  };
  // The result is -1 when the runnable file cannot be built.
  if (!MakeLightModeSetup(l)) {
    assign("-1");
    return;
  }
  // zel.lib is copied next to the package for the run and deleted afterwards.
  CopyFileA((Engine().EngineFolder + "zel.lib").c_str(), (ExtractFilePath(l) + "zel.lib").c_str(), FALSE);
  const std::string arguments = ExpandPathText(ExpandedParameter(s, i, 3));
  const bool wait = BoolParameter(s, i, 4);
  // Shared with the worker so the value stays valid even if the worker outlives the wait.
  auto code = std::make_shared<std::atomic<int32_t>>(0);
  TWorkerThread worker([l, arguments, wait, code](const TWorkerThread& self) {
    // CreateProcessA needs a writable command buffer, hence &command[0]. The path is quoted and
    // the arguments follow.
    std::string command = "\"" + l + "\" " + arguments;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      *code = -1;
      return;
    }
    CloseHandle(pi.hThread);
    // Waiting polls every 250 ms, and a terminate request ends it with -314. Without waiting, the
    // exit code is read at once, which for a program still running is STILL_ACTIVE.
    while (wait && WaitForSingleObject(pi.hProcess, 250) == WAIT_TIMEOUT)
      if (self.TerminateRequested()) {
        *code = -314;
        CloseHandle(pi.hProcess);
        return;
      }
    DWORD exit = 0;
    GetExitCodeProcess(pi.hProcess, &exit);
    *code = int32_t(exit);
    CloseHandle(pi.hProcess);
  });
  // When the worker cannot start, the code stays 0.
  if (worker.Start()) CancellableWait(worker, false, true, WatchdogTimer::tra);
  // the program it started is cleaned up after either answer
  if (ToBool(GetVariable("VESK_IsCancelled"))) AnswerCancelledWait("Cancel at Light-Mode Time");
  // The package is restored whether the program finished, failed or was cancelled.
  DeleteFileA((ExtractFilePath(l) + "zel.lib").c_str());
  DeleteFileA(l.c_str());
  MoveFileA((l + ".nox").c_str(), l.c_str());
  assign(std::to_string(code->load()));
}

}  // namespace

void RegisterWindowsInstallerStatements() {
  // Also hands InstallerRunOf to the statements behind "Apply Changes" and "Apply Patch".
  SetInstallerRun(InstallerRunOf);
  RegisterStatement("Is MSI Setup Installed", IsMsiSetupInstalledStatement);
  RegisterStatement("Transform Instance", TransformInstanceStatement);
  RegisterStatement("Run Light Mode Setup", RunLightModeSetupStatement);
}

}  // namespace vornik
