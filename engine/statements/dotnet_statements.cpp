// The .NET statements that act at once: "Register Assembly", "Generate Native Images", "Run
// .NET Installer Class" and "Remove Assemblies". They run the framework's own tools (the
// engine does not host the framework): the .NET 4 tool first, the .NET 2 one when that
// result is not 0, then the .NET 1.1 one. A tool that cannot be started counts as -1 and moves
// on to the next version; the last result is reported nowhere.
#include <windows.h>
// after windows.h
#include <msiquery.h>

#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/install/msi_library.h"
#include "engine/install/restart_ops.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/program_statements.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

const char* const kVersions[3] = {"v4.0.30319", "v2.0.50727", "v1.1.4322"};

std::string WindowsFolder() {
  char folder[MAX_PATH] = {};
  GetWindowsDirectoryA(folder, sizeof folder);
  return IncludeTrailingBackslash(folder);
}

std::string FrameworkTool(int level, const char* program) {
  return WindowsFolder() + "Microsoft.NET\\Framework\\" + kVersions[level] + "\\" + program;
}

// The tool of each version in turn until one returns 0; `arguments` per version.
int32_t RunWithFallback(const char* program, const std::string (&arguments)[3], const std::string& folder) {
  int32_t result = -1;
  for (int level = 0; level < 3 && result != 0; ++level)
    result = RunAndWait(FrameworkTool(level, program), arguments[level], folder);
  return result;
}

// Splits at the first "|"; the rest is empty when there is none.
void SplitAtBar(const std::string& text, std::string& head, std::string& rest) {
  const size_t bar = text.find('|');
  head = text.substr(0, bar);
  rest = bar == std::string::npos ? std::string() : text.substr(bar + 1);
}

// The assembly of a display name ("Name, Version=V, Culture=C, PublicKeyToken=T") in the
// assembly cache's folders, the first layout that holds it; empty when none does.
std::string CachedAssembly(const std::string& displayName) {
  const std::string name = displayName.substr(0, displayName.find(','));
  std::string token, version;
  size_t at = displayName.find("PublicKeyToken=");
  if (at != std::string::npos) token = displayName.substr(at + 15);
  at = displayName.find("Version=");
  if (at != std::string::npos) {
    version = displayName.substr(at + 8);
    version = version.substr(0, version.find(','));
  }
  for (const char* layout : {"GAC_MSIL\\", "GAC_32\\", "GAC_64\\", "GAC\\"}) {
    const std::string path =
        WindowsFolder() + "assembly\\" + layout + name + "\\" + version + "__" + token + "\\" + name + ".dll";
    if (FileExists(path)) return path;
  }
  return std::string();
}

void RegisterAssemblyStatement(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  std::string assembly, rest, flag, codeBase;
  SplitAtBar(RawParameter(s, i, 1), assembly, rest);
  if (rest.empty()) rest = "TRUE";
  SplitAtBar(rest, flag, codeBase);
  if (codeBase.empty()) codeBase = "FALSE";
  std::string switches = ToBool(ExpandVariables(flag)) ? "/tlb" : "/tlb /unregister";
  if (ToBool(ExpandVariables(codeBase))) switches += " /codebase";
  std::string path = ExpandVariables(assembly);
  if (ExtractFilePath(path).empty()) {
    const std::string cached = CachedAssembly(path);
    if (!cached.empty()) path = cached;
  }
  const std::string arguments = switches + " \"" + path + "\" /silent";
  RunWithFallback("regasm.exe", {arguments, arguments, arguments}, ExtractFilePath(path));
}

void GenerateNativeImagesStatement(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  std::string assembly, flag;
  SplitAtBar(RawParameter(s, i, 1), assembly, flag);
  if (flag.empty()) flag = "TRUE";
  const bool install = ToBool(ExpandVariables(flag));
  const std::string path = ExpandVariables(assembly), quoted = " \"" + path + "\"";
  const std::string current = (install ? "install" : "uninstall") + quoted;
  RunWithFallback("ngen.exe", {current, current, (install ? "" : "/delete") + quoted}, ExtractFilePath(path));
}

void RunInstallerClassStatement(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string path = ExpandedParameter(s, i, 1);
  const std::string arguments = (ToBool(ExpandPathText(RawParameter(s, i, 2))) ? "" : "/u") + (" \"" + path + "\"");
  RunWithFallback("installutil.exe", {arguments, arguments, arguments}, ExtractFilePath(path));
}

// The rows' first fields of a query on the package; none when it cannot be run.
void QueryTexts(MSIHANDLE database, const std::string& sql, std::vector<std::string>& out) {
  using OpenView = UINT(WINAPI*)(MSIHANDLE, LPCSTR, MSIHANDLE*);
  using Execute = UINT(WINAPI*)(MSIHANDLE, MSIHANDLE);
  using Fetch = UINT(WINAPI*)(MSIHANDLE, MSIHANDLE*);
  MsiHandle view;
  if (MsiFunction<OpenView>("MsiDatabaseOpenViewA")(database, sql.c_str(), view.put()) != ERROR_SUCCESS) return;
  if (MsiFunction<Execute>("MsiViewExecute")(view.get(), 0) != ERROR_SUCCESS) return;
  for (;;) {
    MsiHandle record;
    if (MsiFunction<Fetch>("MsiViewFetch")(view.get(), record.put()) != ERROR_SUCCESS) break;
    out.push_back(RecordText(record.get(), 1));
  }
}

// The removal of the package's assemblies with one assembly-cache tool: the exit code of its
// last run, 0 when it had nothing to remove or the package cannot be read.
int32_t RemovePackageAssemblies(const std::string& tool) {
  try {
    using Open = UINT(WINAPI*)(LPCSTR, LPCSTR, MSIHANDLE*);
    MsiHandle database;
    const std::string package = Engine().MsiPath;
    if (package.empty() ||
        MsiFunction<Open>("MsiOpenDatabaseA")(package.c_str(), MSIDBOPEN_READONLY, database.put()) != ERROR_SUCCESS)
      return 0;
    std::vector<std::string> components, names, versions;
    QueryTexts(database.get(), "SELECT * FROM  `MsiAssembly`", components);
    for (const std::string& c : components) {
      const std::string query = "SELECT `Value` FROM  `MsiAssemblyName` WHERE `Component_`='" + c + "' AND `Name`=";
      QueryTexts(database.get(), query + "'Name'", names);
      QueryTexts(database.get(), query + "'Version'", versions);
    }
    if (names.empty() || names.size() != versions.size()) return 0;
    int32_t result = 0;
    for (size_t k = 0; k < names.size(); ++k)
      result = RunAndWait(tool, "/u " + names[k] + ",Version=" + versions[k], ExtractFilePath(tool));
    return result;
  } catch (...) {
    return 0;  // no installer library
  }
}

// Writes the engine's data resource `name` to `path` (created or overwritten); false when the
// engine does not carry it or it cannot be written.
bool WriteResource(const char* name, const std::string& path) {
  HRSRC found = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  return WriteFileBytes(path, std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, found)));
}

void RemoveAssembliesStatement(const CompiledScript&, int32_t) {
  FsRedirectionOff redirection;
  const std::string support = IncludeTrailingBackslash(Engine().SupportFolder);
  // the .NET 4 and .NET 2 tools are the engine's own (a configuration file or resource
  // library is written only when the engine carries one); the .NET 1.1 one is the framework's
  WriteResource("MGACY", support + "mgacy.exe");
  WriteResource("MGACEY", support + "mgacy.exe.config");
  WriteResource("MGACEZ", support + "gacutlrc.dll");
  if (RemovePackageAssemblies(support + "mgacy.exe") == 0) return;
  WriteResource("MGAC", support + "mgac.exe");
  WriteResource("MGACEX", support + "mgac.exe.config");
  if (RemovePackageAssemblies(support + "mgac.exe") == 0) return;
  RemovePackageAssemblies(FrameworkTool(2, "gacutil.exe"));
}

}  // namespace

void RegisterDotNetStatements() {
  RegisterStatement("Register Assembly", RegisterAssemblyStatement);
  RegisterStatement("Generate Native Images", GenerateNativeImagesStatement);
  RegisterStatement("Run .NET Installer Class", RunInstallerClassStatement);
  RegisterStatement("Remove Assemblies", RemoveAssembliesStatement);
}

}  // namespace vornik
