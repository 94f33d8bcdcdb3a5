/*
 * Tests the three reboot statements without restarting Windows. The fixture swaps the restart hook
 * returned by RestartWindowsCall() for FakeRestart::Request, runs each statement in an interpreter
 * built from a test script, and restores the hook in TearDown. FakeRestart counts requests and
 * records whether the shutdown privilege was enabled at the moment of each one. The resume cases
 * then read the Run or RunOnce value named after the product code and compare the stored command,
 * removing the entries before and after each case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/common/handles.h"
#include "engine/common/registry.h"
#include "engine/script/engine_state.h"
#include "engine/script/interpreter.h"
#include "engine/script/variables.h"
#include "engine/statements/system_test_support.h"

namespace vornik {
namespace {

using test::Stmt;

// Reports whether SE_SHUTDOWN_NAME is enabled in this process's token by finding its LUID in the
// token's privilege list; any failed call, or a privilege that is absent, counts as not enabled.
bool ShutdownPrivilegeEnabled() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  UniqueHandle token(raw);
  LUID shutdown{};
  if (!LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &shutdown)) return false;
  DWORD size = 0;
  // This first call, with no buffer, only asks for the needed size; the size check below catches a
  // call that reported none.
  GetTokenInformation(raw, TokenPrivileges, nullptr, 0, &size);
  std::vector<BYTE> buf(size);
  if (size == 0 || !GetTokenInformation(raw, TokenPrivileges, buf.data(), size, &size)) return false;
  const auto* p = reinterpret_cast<const TOKEN_PRIVILEGES*>(buf.data());
  for (DWORD i = 0; i < p->PrivilegeCount; ++i)
    if (p->Privileges[i].Luid.LowPart == shutdown.LowPart && p->Privileges[i].Luid.HighPart == shutdown.HighPart)
      return (p->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
  return false;
}

// The restart request never reaches Windows here: it would end the test's session.
struct FakeRestart {
  // Static so that Request, a plain function stored in the restart hook, can reach them without an
  // object.
  static inline int calls = 0;
  static inline bool privileged = false;
  static inline bool answer = true;
  static bool Request() {
    ++calls;
    // Sampled during the request, so a test can prove the privilege was enabled before Windows
    // would have been asked.
    privileged = ShutdownPrivilegeEnabled();
    return answer;
  }
};

const char kProductCode[] = "{5EB00701-0000-4000-8000-00000000A1B2}";
// The eight characters after the opening brace of kProductCode, the value name the engine derives
// with substr(1, 8).
const char kValueName[] = "5EB00701";
const char kRunOnce[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const char kRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class Reboot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook is a function-local static shared by the whole process, so it is saved here and put
    // back in TearDown.
    saved_ = RestartWindowsCall();
    RestartWindowsCall() = FakeRestart::Request;
    FakeRestart::calls = 0;
    FakeRestart::privileged = false;
    FakeRestart::answer = true;
    Engine().Reset();
    Engine().Silent = true;
    Engine().ProductCode = kProductCode;
    ClearVariables();
    DefineVariable("SILENT", "TRUE", "test");
    // Clears values left by an earlier run that stopped early, so they cannot satisfy a read.
    RemoveEntries();
  }
  void TearDown() override {
    RemoveEntries();  // a Run entry would run whenever the prefix starts
    RestartWindowsCall() = saved_;
    Engine().Reset();
  }
  static void RemoveEntries() {
    // Eight deletions: both roots, both keys and both registry views, so the value goes whichever
    // view it was written in.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
      for (const char* key : {kRunOnce, kRun})
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) DeleteRegistryValue(root, key, kValueName, view);
  }
  // Runs the statements in an interpreter; true when the last one ran.
  static bool RunToTheEnd(const std::vector<Stmt>& statements) {
    RegisterScriptStatements();
    RegisterSystemStatements();
    std::vector<Stmt> all = statements;
    // A reboot statement ends the script, so this appended statement runs, and defines AFTER, only
    // if the statement under test let execution go on.
    all.push_back({"Set Variable", {"AFTER", "ran"}});
    Payload p = test::MakeScript(all);
    CompiledScript script(p);
    Interpreter interpreter(script);
    interpreter.BuildLabels();
    EXPECT_EQ(interpreter.Run(), Interpreter::Outcome::Ended);
    return VariableExists("AFTER");
  }
  RestartRequest saved_ = nullptr;
};

// Run once with Windows accepting and once refusing: the script must end and the privilege must be
// on either way.
TEST_F(Reboot, RebootComputerAsksOnceWithThePrivilegeAndEndsTheScript) {
  for (bool accepted : {true, false}) {
    FakeRestart::calls = 0;
    FakeRestart::answer = accepted;
    // Starts each pass without variables, so nothing from the first pass carries over into the
    // second.
    ClearVariables();
    EXPECT_FALSE(RunToTheEnd({{"Reboot Computer", {}}})) << accepted;
    EXPECT_EQ(FakeRestart::calls, 1);
    EXPECT_TRUE(FakeRestart::privileged);
  }
}

TEST_F(Reboot, ResumeEntries) {
  struct Case {
    const char* statement;
    const char* allUsers;
    const char* sfxPath;
    const char* sfxFile;
    const char* enginePath;
    const char* cmdLine;
    // ALLUSERS "TRUE" selects HKEY_LOCAL_MACHINE, anything else HKEY_CURRENT_USER.
    HKEY root;
    const char* key;
    const char* command;
  } cases[] = {
      {"Reboot and Resume", "FALSE", "C:\\Setups\\", "setup.exe", "C:\\Temp\\zelstub.exe", "/s", HKEY_CURRENT_USER,
       kRunOnce, "C:\\Setups\\setup.exe /s"},
      {"Reboot and Login", "TRUE", "", "", "C:\\Program Files\\Acme\\zelstub.exe", "", HKEY_LOCAL_MACHINE, kRun,
       "\"C:\\Program Files\\Acme\\zelstub.exe\""},
      {"Reboot and Resume", "TRUE", "D:\\My Setups\\", "acme setup.exe", "C:\\x.exe", "/s TARGETDIR=C:\\App",
       HKEY_LOCAL_MACHINE, kRunOnce, "\"D:\\My Setups\\acme setup.exe\" /s TARGETDIR=C:\\App"},
      {"Reboot and Login", "FALSE", "", "", "C:\\x.exe", "/l=C:\\log.txt", HKEY_CURRENT_USER, kRun,
       "C:\\x.exe /l=C:\\log.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.statement) + " " + c.command);
    ClearVariables();
    FakeRestart::calls = 0;
    Engine().EnginePath = c.enginePath;
    for (auto [name, value] :
         {std::pair{"ALLUSERS", c.allUsers}, {"SFXPATH", c.sfxPath}, {"SFXFILE", c.sfxFile}, {"CMDLINE", c.cmdLine}})
      DefineVariable(name, value, "test");
    EXPECT_FALSE(RunToTheEnd({{c.statement, {}}}));
    EXPECT_EQ(FakeRestart::calls, 1);
    // the key the 32-bit engine writes: under Wow6432Node on 64-bit Windows
    EXPECT_EQ(ReadRegistryString(c.root, c.key, kValueName, KEY_WOW64_32KEY).value_or("<none>"), c.command);
    // Under HKEY_LOCAL_MACHINE the 64-bit view must hold no value, so the entry went to the 32-bit
    // view alone.
    if (c.root == HKEY_LOCAL_MACHINE) {
      EXPECT_FALSE(ReadRegistryString(c.root, c.key, kValueName, KEY_WOW64_64KEY).has_value());
    }
    // Every case writes the same value name, so it is removed before the next case reads.
    RemoveEntries();
  }
}

}  // namespace
}  // namespace vornik
