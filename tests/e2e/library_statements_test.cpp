// "Register Library" and the .NET statements, in process under Wine: COM libraries and a
// server program of our own, a type library made at test time, and stand-ins at the
// framework tools' paths that record their arguments and working folder. Every path has
// blanks and a letter outside ASCII.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <oleauto.h>

#include <string>
#include <vector>

#include "engine/install/installer_properties.h"
#include "engine/install/msi_library.h"
#include "engine/script/engine_state.h"
#include "engine/script/global_lists.h"
#include "engine/script/script_error.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/program_statements.h"
#include "formats/text.h"
#include "formats/text_lines.h"
#include "tests/support/run_statements.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

// The COM test server and helper write their registration state as string values under this key in
// HKEY_CURRENT_USER, and the test reads them back from there.
const char kComKey[] = "Software\\VornikComTest";
// {5A5A5A5A-3333-4000-8000-000000000001}
const GUID kLibraryId = {0x5a5a5a5a, 0x3333, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const char kLibraryKey[] = "TypeLib\\{5A5A5A5A-3333-4000-8000-000000000001}\\1.0";

// Registers the script, COM/ODBC and .NET statement tables before every run, so the statement
// names resolve whichever test in this program runs first.
void RunLibraryStatements(const std::vector<test::Stmt>& statements) {
  RegisterScriptStatements();
  RegisterComOdbcStatements();
  RegisterDotNetStatements();
  test::RunStatements(statements);
}

std::string ComState(const char* name) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kComKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<none>";
  char buf[256] = {};
  DWORD size = sizeof buf - 1;
  LONG e = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return e == ERROR_SUCCESS ? buf : "<none>";
}

// The server program registers itself while the statement goes on: its value is waited for.
std::string ComStateAfterProgram(const char* name, const std::string& wanted) {
  std::string state;
  // Polls up to 100 times, 100 ms apart, which is about ten seconds. It returns the last value
  // read, so on a timeout the failure message shows the state actually found rather than the
  // wanted one.
  for (int k = 0; k < 100 && (state = ComState(name)) != wanted; ++k) Sleep(100);
  return state;
}

// Type libraries register under HKEY_CLASSES_ROOT, so only the key's presence is checked here, not
// its values.
bool ClassesKeyExists(const char* key) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// A type library written with the system's type-library writer.
bool MakeTypeLibrary(const std::string& path) {
  std::wstring wide(path.begin(), path.end());
  // Widens byte by byte, taking each char as its Latin-1 code point through unsigned char, so 0xE9
  // becomes U+00E9. A plain char cast would sign-extend it to a negative value.
  for (size_t k = 0; k < path.size(); ++k) wide[k] = wchar_t(static_cast<unsigned char>(path[k]));
  ICreateTypeLib2* lib = nullptr;
  // The target system follows the pointer size, so a 64-bit test build writes a Win64 type
  // library.
  if (FAILED(CreateTypeLib2(sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32, wide.c_str(), &lib))) return false;
  // The && chain stops at the first failing call. SaveAllChanges is what actually writes the file.
  // Release runs on both the success and failure paths.
  bool ok = SUCCEEDED(lib->SetGuid(kLibraryId)) && SUCCEEDED(lib->SetName(const_cast<LPOLESTR>(L"VornikTestLib"))) &&
            SUCCEEDED(lib->SetVersion(1, 0)) && SUCCEEDED(lib->SetLcid(0)) && SUCCEEDED(lib->SaveAllChanges());
  lib->Release();
  return ok;
}

std::string CurrentFolder() {
  char buf[MAX_PATH * 2] = {};
  GetCurrentDirectoryA(sizeof buf, buf);
  return buf;
}

TEST(RegisterLibrary, ServersTypeLibrariesAndBadInput) {
  test::ScratchFolder scratch("register-library");
  // Blanks plus the Latin-1 bytes 0xE9 in the folder name test non-ASCII paths, and the trailing
  // backslash lets each file name be appended directly.
  const std::string folder = scratch / "com lib \xE9t\xE9\\";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  for (const char* f : {"com_helper.dll", "com_server.dll", "com_server_exe.exe"})
    ASSERT_TRUE(CopyFileA(test::BuildFile(std::string("tests/e2e/") + f).c_str(), (folder + f).c_str(), FALSE)) << f;
  ASSERT_TRUE(MakeTypeLibrary(folder + "vornik test.tlb"));
  // The file starts with the type library's "MSFT" signature but has nothing valid after it, so
  // only a real parse can reject it.
  ASSERT_TRUE(WriteFileBytes(folder + "DAMAGED.TLB", "MSFT this is no type library at all"));
  // a whole header and segment directory whose segments point far outside the file
  std::string hollow = "MSFT" + std::string(0x50 + 15 * 16, '\0');
  // Sets byte 3 of each of the 15 sixteen-byte entries from 0x54. A little-endian 32-bit field
  // there is then at least 0x7F000000, while the whole file is 0x144 bytes.
  for (size_t k = 0; k < 15; ++k) hollow[0x54 + k * 16 + 3] = 0x7f;
  ASSERT_TRUE(WriteFileBytes(folder + "hollow.Tlb", hollow));
  RegDeleteKeyA(HKEY_CURRENT_USER, kComKey);
  const std::string before = CurrentFolder();

  struct Case {
    std::string file, flag, result;
    const char* value;  // the registration's value afterwards ("" for none to look at)
    std::string state;
  };
  // Order matters: each TRUE row is followed by its FALSE row, so the unregister case sees the
  // registration made just before it.
  const std::vector<Case> cases = {
      // the server finds the helper it imports beside it
      {"com_server.dll", "TRUE", "TRUE", "Dll", "registered"},
      {"com_server.dll", "FALSE", "TRUE", "Dll", "<none>"},
      {"com_helper.dll", "TRUE", "FALSE", "", ""},  // no DllRegisterServer
      {"com_helper.dll", "FALSE", "FALSE", "", ""},
      {"missing.dll", "TRUE", "FALSE", "", ""},
      {"vornik test.tlb", "TRUE", "TRUE", "", ""},
      {"vornik test.tlb", "FALSE", "TRUE", "", ""},
      {"DAMAGED.TLB", "TRUE", "FALSE", "", ""},
      {"DAMAGED.TLB", "FALSE", "FALSE", "", ""},
      {"hollow.Tlb", "TRUE", "FALSE", "", ""},
      {"hollow.Tlb", "FALSE", "FALSE", "", ""},
      {"missing.tlb", "TRUE", "FALSE", "", ""},
      {"missing server.exe", "TRUE", "FALSE", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.flag);
    // Resetting R to "unset" makes a statement that never defines its result variable fail the
    // comparison.
    DefineVariable("R", "unset", "test");
    RunLibraryStatements({{"Register Library", {folder + c.file, c.flag, "R"}}});
    EXPECT_EQ(GetVariable("R"), c.result);
    if (*c.value) {
      EXPECT_EQ(ComState(c.value), c.state);
    }
    // After TRUE the TypeLib version key must exist, and after FALSE it must be gone again.
    if (c.file == "vornik test.tlb") {
      EXPECT_EQ(ClassesKeyExists(kLibraryKey), c.flag == "TRUE");
    }
    // Every case, failing ones included, must restore the process's working folder.
    EXPECT_EQ(CurrentFolder(), before);
  }

  // the server program is started with /regserver and /unregserver, not waited for
  RunLibraryStatements({{"Register Library", {folder + "com_server_exe.exe", "TRUE", "R"}}});
  // R is TRUE as soon as the program starts, while its registry write lands later, hence the
  // polling.
  EXPECT_EQ(GetVariable("R"), "TRUE");
  EXPECT_EQ(ComStateAfterProgram("Exe", "registered"), "registered");
  RunLibraryStatements({{"Register Library", {folder + "com_server_exe.exe", "FALSE", "R"}}});
  EXPECT_EQ(GetVariable("R"), "TRUE");
  EXPECT_EQ(ComStateAfterProgram("Exe", "<none>"), "<none>");

  // without a result variable nothing is defined
  RunLibraryStatements({{"Register Library", {folder + "com_server.dll", "TRUE", ""}}});
  // Without a result variable the registration still happens, and the next line undoes it.
  EXPECT_EQ(ComState("Dll"), "registered");
  RunLibraryStatements({{"Register Library", {folder + "com_server.dll", "FALSE", ""}}});
  RegDeleteKeyA(HKEY_CURRENT_USER, kComKey);
}

// ---- The framework tools: stand-ins at their paths ----

const char* const kVersions[] = {"v4.0.30319", "v2.0.50727", "v1.1.4322"};

std::string WindowsFolder() {
  char buf[MAX_PATH] = {};
  GetWindowsDirectoryA(buf, sizeof buf);
  // Ends in a backslash so the tool paths can be appended directly.
  return IncludeTrailingBackslash(buf);
}

std::string ToolPath(int level, const std::string& tool) {
  // The level indexes kVersions from newest to oldest. For example, ToolPath(2, "gacutil.exe")
  // gives the Windows folder followed by Microsoft.NET\Framework\v1.1.4322\gacutil.exe.
  return WindowsFolder() + "Microsoft.NET\\Framework\\" + kVersions[level] + "\\" + tool;
}

// Stand-ins put at the tools' paths and the folders made for them; all taken away again.
class FrameworkStandIns {
 public:
  ~FrameworkStandIns() {
    // Runs in reverse order, so files go before the folders that hold them and inner folders go
    // before outer ones. RemoveDirectoryA only removes empty folders.
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) DeleteFileA(it->c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryA(it->c_str());
  }
  // The tool of a level, answering with `code`; no stand-in for a negative code.
  void Put(int level, const std::string& tool, int code) {
    const std::string path = ToolPath(level, tool);
    DeleteFileA(path.c_str());
    DeleteFileA((path + ".exit").c_str());
    if (code < 0) return;
    MakeFolders(ExtractFileDir(path));
    ASSERT_TRUE(CopyFileA(test::BuildFile("tests/e2e/framework_tool.exe").c_str(), path.c_str(), FALSE));
    ASSERT_TRUE(WriteFileBytes(path + ".exit", std::to_string(code)));
    files_.push_back(path);
    files_.push_back(path + ".exit");
  }
  void PutFile(const std::string& path) {
    MakeFolders(ExtractFileDir(path));
    // Two bytes only, so the path exists. The content is never run.
    ASSERT_TRUE(WriteFileBytes(path, "MZ"));
    files_.push_back(path);
  }

 private:
  void MakeFolders(const std::string& folder) {
    // Recursion stops at the first folder that already exists. Only folders created here are
    // recorded, so the destructor never removes folders that were there before.
    if (GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    MakeFolders(ExtractFileDir(folder));
    if (CreateDirectoryA(folder.c_str(), nullptr)) folders_.push_back(folder);
  }
  std::vector<std::string> files_, folders_;
};

std::string ToolLog() {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  return std::string(temp) + "framework-tools.log";
}

// The calls the stand-ins saw, one "level tool|arguments|folder" a line (the level as its
// version folder).
std::vector<std::string> ToolCalls() {
  std::string text;
  std::vector<std::string> calls;
  if (!ReadFileBytes(ToolLog(), text)) return calls;
  const std::string root = WindowsFolder() + "Microsoft.NET\\Framework\\";
  for (std::string line : SplitLines(text)) {
    if (line.empty()) continue;
    // Strips the framework root. For example,
    // "<windows>\Microsoft.NET\Framework\v4.0.30319\regasm.exe|..." becomes
    // "v4.0.30319\regasm.exe|...".
    if (line.compare(0, root.size(), root) == 0) line.erase(0, root.size());
    calls.push_back(line);
  }
  return calls;
}

TEST(DotNetStatements, ToolArgumentsFoldersAndFallback) {
  test::ScratchFolder scratch("dotnet-tools");
  const std::string folder = scratch / "asm dir \xE9";  // no trailing backslash: the tools' working folder
  const std::string assembly = folder + "\\My Lib.dll";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  FrameworkStandIns tools;
  struct Case {
    std::string name;
    test::Stmt statement;
    int codes[3];  // the exit code of each level's tool; -1: no tool at that level
    std::vector<std::string> calls;
  };
  // q is the quoted assembly path, and at is the "|folder" suffix naming the working folder each
  // call must report.
  const std::string q = "\"" + assembly + "\"", at = "|" + folder;
  // The statements try the levels from v4.0 down, move on after a non-zero exit or a missing tool,
  // and stop at the first zero. For example, {1, 3, 0} gives three calls, and {7, -1, 0} gives
  // v4.0 then v1.1.
  const std::vector<Case> cases = {
      {"register",
       {"Register Assembly", {assembly}},
       {0, 0, 0},
       {"v4.0.30319\\regasm.exe|/tlb " + q + " /silent" + at}},
      {"unregister with code base",
       {"Register Assembly", {assembly + "|FALSE|TRUE"}},
       {0, 0, 0},
       {"v4.0.30319\\regasm.exe|/tlb /unregister /codebase " + q + " /silent" + at}},
      {"code base only",
       {"Register Assembly", {assembly + "||TRUE"}},
       {0, 0, 0},
       {"v4.0.30319\\regasm.exe|/tlb /unregister /codebase " + q + " /silent" + at}},
      {"fallback on non-zero results",
       {"Register Assembly", {assembly + "|TRUE"}},
       {1, 3, 0},
       {"v4.0.30319\\regasm.exe|/tlb " + q + " /silent" + at, "v2.0.50727\\regasm.exe|/tlb " + q + " /silent" + at,
        "v1.1.4322\\regasm.exe|/tlb " + q + " /silent" + at}},
      {"missing tools move on",
       {"Register Assembly", {assembly}},
       {-1, 5, 0},
       {"v2.0.50727\\regasm.exe|/tlb " + q + " /silent" + at, "v1.1.4322\\regasm.exe|/tlb " + q + " /silent" + at}},
      {"no tool at any level", {"Register Assembly", {assembly}}, {-1, -1, -1}, {}},
      {"native images", {"Generate Native Images", {assembly}}, {0, 0, 0}, {"v4.0.30319\\ngen.exe|install " + q + at}},
      {"native images removed",
       {"Generate Native Images", {assembly + "|FALSE"}},
       {2, 0, 0},
       {"v4.0.30319\\ngen.exe|uninstall " + q + at, "v2.0.50727\\ngen.exe|uninstall " + q + at}},
      {"native images with .NET 1.1 only",
       {"Generate Native Images", {assembly + "|FALSE"}},
       {-1, -1, 0},
       {"v1.1.4322\\ngen.exe|/delete " + q + at}},
      {"native images installed with .NET 1.1",
       {"Generate Native Images", {assembly}},
       {-1, -1, 0},
       {"v1.1.4322\\ngen.exe| " + q + at}},
      {"installer class",
       {"Run .NET Installer Class", {assembly, "TRUE"}},
       {0, 0, 0},
       {"v4.0.30319\\installutil.exe| " + q + at}},
      {"installer class removed",
       {"Run .NET Installer Class", {assembly, "FALSE"}},
       {7, -1, 0},
       {"v4.0.30319\\installutil.exe|/u " + q + at, "v1.1.4322\\installutil.exe|/u " + q + at}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* tool : {"regasm.exe", "ngen.exe", "installutil.exe"})
      for (int level = 0; level < 3; ++level) tools.Put(level, tool, c.codes[level]);
    // Deleting the log first means ToolCalls shows only this case's calls.
    DeleteFileA(ToolLog().c_str());
    RunLibraryStatements({c.statement});
    EXPECT_EQ(ToolCalls(), c.calls);
  }
}

// A display name is looked up in the assembly cache's folders: the first layout that holds
// it is registered.
TEST(DotNetStatements, RegisterAssemblyByDisplayName) {
  FrameworkStandIns tools;
  tools.Put(0, "regasm.exe", 0);
  const std::string cache = WindowsFolder() + "assembly\\";
  const std::string tail = "Vornik.Test\\1.2.3.4__0123456789abcdef\\Vornik.Test.dll";
  // All three layouts hold the file, yet the expected call names GAC_MSIL, so that folder is
  // searched before GAC and GAC_64.
  tools.PutFile(cache + "GAC\\" + tail);
  tools.PutFile(cache + "GAC_64\\" + tail);
  tools.PutFile(cache + "GAC_MSIL\\" + tail);
  DeleteFileA(ToolLog().c_str());
  RunLibraryStatements(
      {{"Register Assembly", {"Vornik.Test, Version=1.2.3.4, Culture=neutral, PublicKeyToken=0123456789abcdef"}}});
  const std::string found = cache + "GAC_MSIL\\" + tail;
  EXPECT_EQ(ToolCalls(), std::vector<std::string>(
                             {"v4.0.30319\\regasm.exe|/tlb \"" + found + "\" /silent|" + ExtractFileDir(found)}));
  // not in the cache: the name goes to the tool as it is
  DeleteFileA(ToolLog().c_str());
  RunLibraryStatements({{"Register Assembly", {"Other.Lib, Version=1.0.0.0, Culture=neutral, PublicKeyToken=aa"}}});
  const std::vector<std::string> calls = ToolCalls();
  ASSERT_EQ(calls.size(), 1u);
  // Only the part before the last "|" is compared, because the working folder for a name found
  // nowhere is not fixed by the test.
  EXPECT_EQ(calls[0].substr(0, calls[0].rfind('|')),
            "v4.0.30319\\regasm.exe|/tlb \"Other.Lib, Version=1.0.0.0, Culture=neutral, PublicKeyToken=aa\" /silent");
}

// A package with the assembly tables (rows of components, names and versions), or without.
bool MakePackage(const std::string& path, bool assemblies) {
  using Open = UINT(WINAPI*)(LPCSTR, LPCSTR, MSIHANDLE*);
  using Commit = UINT(WINAPI*)(MSIHANDLE);
  MsiHandle db;
  // MSIDBOPEN_CREATE makes a new, empty database at the path.
  if (MsiFunction<Open>("MsiOpenDatabaseA")(path.c_str(), MSIDBOPEN_CREATE, db.put()) != ERROR_SUCCESS) return false;
  bool ok = RunPackageQuery(db.get(),
                            "CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` CHAR(0) "
                            "PRIMARY KEY `Property`)");
  // Without this branch the package holds only the Property table, which is the "no assembly
  // tables" case.
  if (assemblies) {
    ok = ok &&
         RunPackageQuery(db.get(),
                         "CREATE TABLE `MsiAssembly` (`Component_` CHAR(72) NOT NULL, `Feature_` CHAR(38) NOT NULL, "
                         "`File_Manifest` CHAR(72), `File_Application` CHAR(72), `Attributes` SHORT PRIMARY KEY "
                         "`Component_`)") &&
         RunPackageQuery(db.get(),
                         "CREATE TABLE `MsiAssemblyName` (`Component_` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL, "
                         "`Value` CHAR(255) NOT NULL PRIMARY KEY `Component_`, `Name`)");
    for (const char* c : {"CompA", "CompB"})
      ok = ok &&
           RunPackageQuery(db.get(), std::string("INSERT INTO `MsiAssembly` (`Component_`, `Feature_`) VALUES ('") + c +
                                         "', 'Main')");
    const char* const rows[][3] = {{"CompA", "Name", "Vornik.One"},
                                   {"CompA", "Version", "1.0.0.0"},
                                   {"CompB", "Name", "Vornik.Two"},
                                   {"CompB", "Version", "2.0.0.0"}};
    for (const auto& r : rows)
      ok = ok && RunPackageQuery(db.get(), std::string("INSERT INTO `MsiAssemblyName` (`Component_`, `Name`, `Value`) "
                                                       "VALUES ('") +
                                               r[0] + "', '" + r[1] + "', '" + r[2] + "')");
  }
  // Nothing reaches the file unless the commit succeeds.
  return ok && MsiFunction<Commit>("MsiDatabaseCommit")(db.get()) == ERROR_SUCCESS;
}

// "Remove Assemblies" asks the package for its assemblies and removes each with the
// assembly-cache tools: the engine's own first (this test program carries none, so they do
// not start), then the .NET 1.1 one.
TEST(DotNetStatements, RemoveAssembliesOfThePackage) {
  test::ScratchFolder scratch("remove-assemblies");
  FrameworkStandIns tools;
  tools.Put(2, "gacutil.exe", 0);
  // MsiPath and SupportFolder are shared engine state, saved here and restored at the end of the
  // test.
  const std::string saved = Engine().MsiPath, savedSupport = Engine().SupportFolder;
  // The support folder is pointed at the scratch folder, which holds none of the engine's cache
  // tools.
  Engine().SupportFolder = scratch / "";
  for (bool assemblies : {true, false}) {
    SCOPED_TRACE(assemblies ? "assembly tables" : "no assembly tables");
    Engine().MsiPath = scratch / (assemblies ? "with.msi" : "without.msi");
    ASSERT_TRUE(MakePackage(Engine().MsiPath, assemblies));
    DeleteFileA(ToolLog().c_str());
    RunLibraryStatements({{"Remove Assemblies", {}}});
    // gacutil's working folder is its own version folder, not the assembly's.
    const std::string at = "|" + ExtractFileDir(ToolPath(2, "gacutil.exe"));
    EXPECT_EQ(ToolCalls(), assemblies
                               ? std::vector<std::string>({"v1.1.4322\\gacutil.exe|/u Vornik.One,Version=1.0.0.0" + at,
                                                           "v1.1.4322\\gacutil.exe|/u Vornik.Two,Version=2.0.0.0" + at})
                               : std::vector<std::string>());
  }
  // no package at all
  Engine().MsiPath = scratch / "none.msi";
  DeleteFileA(ToolLog().c_str());
  RunLibraryStatements({{"Remove Assemblies", {}}});
  EXPECT_TRUE(ToolCalls().empty());
  Engine().MsiPath = saved;
  Engine().SupportFolder = savedSupport;
}

// The engine's own assembly-cache tool: carried inside the engine as it was built, its
// command line and exit codes (no .NET under Wine: the cache interface is missing, 3).
TEST(DotNetStatements, AssemblyCacheToolAnswers) {
  // Loaded as data and image resources only, so none of the engine's code runs.
  HMODULE engine = LoadLibraryExA(test::BuildFile("engine/zelstub.exe").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(engine, nullptr);
  for (const char* name : {"MGACY", "MGAC"}) {
    // Type 10 is RT_RCDATA, raw bytes that must equal the separately built tool executables.
    HRSRC found = FindResourceA(engine, name, MAKEINTRESOURCEA(10));
    ASSERT_NE(found, nullptr) << name;
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(engine, found)));
    std::string tool;
    ASSERT_TRUE(ReadFileBytes(test::BuildFile(std::string("engine/gactool/") + ToLowerAZ(name) + ".exe"), tool));
    EXPECT_EQ(std::string(bytes, SizeofResource(engine, found)), tool) << name;
  }
  FreeLibrary(engine);
  struct Case {
    std::string arguments;
    DWORD code;
  };
  // Command lines the tools reject give 2: no arguments, an unknown switch, or /u without a name.
  // Well-formed ones reach the missing cache interface and give 3.
  const Case cases[] = {
      {"", 2}, {"/x Vornik.One", 2}, {"/u", 2}, {"/u Vornik.One,Version=1.0.0.0", 3}, {"/i \"C:\\a b.dll\"", 3}};
  for (const char* tool : {"mgacy.exe", "mgac.exe"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tool) + " " + c.arguments);
      const std::string program = test::BuildFile(std::string("engine/gactool/") + tool);
      EXPECT_EQ(test::RunProgram("\"" + program + "\" " + c.arguments).exitCode, c.code);
    }
}

// ---- Windows Installer mode: the recording statements publish instead of recording ----

std::string Property(const std::string& name) {
  const TextList& p = InstallerProperties();
  // The properties are a flat list of name-value pairs. The k + 1 bound skips a trailing name that
  // has no value.
  for (size_t k = 0; k + 1 < p.size(); k += 2)
    if (p[k] == name) return p[k + 1];
  return "<none>";
}

TEST(LibraryStatements, WindowsInstallerModePublishes) {
  // With NATIVE_ENGINE FALSE the statements take the Windows Installer path, which publishes
  // properties.
  DefineVariable("NATIVE_ENGINE", "FALSE", "test");
  ClearInstallerProperties();
  // Each published property name is built from the statement's header. For example, the driver's
  // header "D0" yields "AD0" for the action and "PD0_1" for its folder.
  GlobalLists().commandHeaders = HashedList({"D0", "0", "A1", "1", "S2", "2"});
  DefineVariable("DIR", "C:\\Program Files\\Vornik", "test");
  RunLibraryStatements({{"Install ODBC Driver", {"Vornik Driver", "", "", "$DIR$\\\\odbc", "", "A=1"}},
                        {"Install Assembly", {"", "TRUE", "$DIR$\\gac"}},
                        {"Create ODBC DSN", {"Vornik DSN", "Vornik Driver", "TRUE", "X=1"}}});
  EXPECT_EQ(Property("AD0"), "TRUE");
  EXPECT_EQ(Property("PD0_1"), "C:\\Program Files\\Vornik\\odbc");  // doubled backslashes collapse
  EXPECT_EQ(Property("AA1"), "TRUE");
  EXPECT_EQ(Property("PA1_1"), "C:\\Program Files\\Vornik\\gac");
  EXPECT_EQ(Property("AS2"), "TRUE");
  // The data source publishes its action but no folder.
  EXPECT_EQ(Property("PS2_1"), "<none>");
  // a statement without a command header cannot publish
  GlobalLists().commandHeaders = HashedList(TextList{});
  for (const char* name : {"Install ODBC Driver", "Install Assembly", "Create ODBC DSN"}) {
    try {
      RunLibraryStatements({{name, {"x", "", "", ""}}});
      ADD_FAILURE() << name << ": no error";
    } catch (const ScriptError& e) {
      EXPECT_STREQ(e.what(), "Unable to obtain command headers. Please rebuild your project.");
    }
  }
  // Restores native mode and clears the properties, so later tests in this program run unaffected.
  ClearInstallerProperties();
  DefineVariable("NATIVE_ENGINE", "TRUE", "test");
}

}  // namespace
}  // namespace vornik
