// What a run's exit code says, in built setups run under Wine as a deployment tool runs them
// (silently, reading only the exit code): every failure and every cancel ends with its
// standard code and one trace line that says why, and leaves the machine as it was; the
// script's own code always wins.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/native_test_util.h"
#include "tests/support/http_server.h"
#include "tests/support/system_snapshot.h"

namespace vornik {
namespace {

using namespace native_test;

constexpr char kTitle[] = "VornikOutcome";
constexpr char kOutcomeProduct[] = "{7A7A7A7A-4444-4000-8000-000000000001}";
constexpr char kOutcomeRevision[] = "{7A7A7A7A-4444-4000-8000-000000000002}";
constexpr char kKey[] = "Software\\VornikOutcome";

std::string Preamble() {
  return std::string("@title ") + kTitle + "\n@product-code " + kOutcomeProduct + "\n@revision-code " +
         kOutcomeRevision + "\n@setting SINGLEINSTANCE TRUE\nSet Variable: NATIVE_ENGINE TRUE\n";
}

// Installs its files and two registry values; DATA=notanumber makes the second value fail,
// CANCEL=TRUE makes the script cancel itself after the first changes, REMOVE=TRUE uninstalls.
const char kScript[] =
    "Set Variable: DATA 7\n"
    "Set Variable: CANCEL FALSE\n"
    "If: REMOVE equals TRUE\n"
    "  Apply Changes: \"\" REMOVED FALSE TRUE\n"
    "  Terminate Install\n"
    "End\n"
    "Install Files: app to $TEMPDIR$app recursive\n"
    "Write Registry: \"\" 1 Software\\VornikOutcome First one TRUE FALSE\n"
    "If: CANCEL equals TRUE\n"
    "  Set Variable: ABORT TRUE\n"
    "  Terminate Install\n"
    "End\n"
    "Write Registry: \"\" 1 Software\\VornikOutcome Second $DATA$ FALSE TRUE\n"
    "Apply Changes: \"\" RESULT TRUE FALSE\n";

std::vector<SourceFile> Files() {
  return {{"app\\a.txt", "alpha"}, {"app\\sub\\b.txt", "beta"}, {"app\\sub\\c.txt", std::string(100000, 'c')}};
}

void ForgetProduct() {
  ForgetRegistration(kTitle, kOutcomeProduct);
  test::DeleteKeyTree(HKEY_CURRENT_USER, kKey, KEY_WOW64_32KEY);
}

// The setup's temporary folder (its support folders zel<N>, the installation, the engine
// cache), the product's registration and the script's key.
test::SystemSnapshot Machine(const test::TestSetup& setup) {
  test::SnapshotScope scope;
  scope.folders = {setup.Temp()};
  scope.keys = {{HKEY_CURRENT_USER, kKey}};
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const std::string& key :
         {kUninstall + kTitle, kUninstall + kOutcomeProduct, kIdent + std::string(kOutcomeProduct)})
      scope.keys.push_back({root, key});
  return test::SystemSnapshot::Take(scope);
}

// The trace's "<ExitCode>" lines.
TextList ExitCodeLines(const test::TestSetup& setup) {
  TextList lines;
  for (const std::string& line : setup.Trace())
    if (line.find("<ExitCode>") != std::string::npos) lines.push_back(line);
  return lines;
}

std::string Cache(const test::TestSetup& setup) { return setup.Temp() + "cache"; }

// The engine cache root is there on every system.
std::unique_ptr<test::TestSetup> OutcomeSetup(const std::string& name, const std::string& script) {
  auto setup = test::TestSetup::FromScript(name, Preamble() + script, Files());
  CreateDirectoryA(Cache(*setup).c_str(), nullptr);
  return setup;
}

class Outcome : public ::testing::Test {
 protected:
  void SetUp() override { ForgetProduct(); }
  void TearDown() override { ForgetProduct(); }
};

TEST_F(Outcome, EveryFailureEndsWithItsCodeAndLeavesTheMachineAsItWas) {
  auto setup = OutcomeSetup("outcome", kScript);
  // stands in for a first run of the same setup that is still going on: the marker of a
  // single-instance setup, held open without sharing
  auto holdMarker = [&] {
    return CreateFileA((setup->Temp() + kOutcomeRevision + ".zel").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  };
  struct Case {
    const char* name;
    std::string args;
    DWORD code;
    std::string line;  // the start of the trace's <ExitCode> line
    bool secondInstance;
  } cases[] = {
      {"a failed change, nobody to ask", "DATA=notanumber", 1603, "    <ExitCode>1603: a change failed: ", false},
      {"NATIVE_ERROR ABORT", "DATA=notanumber NATIVE_ERROR=ABORT", 1603,
       "    <ExitCode>1603: a change failed: ", false},
      {"NATIVE_ERROR RETRY", "DATA=notanumber NATIVE_ERROR=RETRY", 1603,
       "    <ExitCode>1603: a change failed 4 times: ", false},
      {"delayed changes, a failed one", "DATA=notanumber DELAYUNTIL_APPLYCHANGES=TRUE", 1603,
       "    <ExitCode>1603: a change failed: ", false},
      {"the script cancels", "CANCEL=TRUE", 1602, "    <ExitCode>1602: the script cancelled the setup (ABORT)", false},
      {"a second instance", "", 1618, "    <ExitCode>1618: another run of this setup is in progress", true},
      {"removal of a product not installed", "REMOVE=TRUE", 1605, "    <ExitCode>1605: REMOVE: VornikOutcome is not",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::SystemSnapshot before = Machine(*setup);
    HANDLE marker = c.secondInstance ? holdMarker() : INVALID_HANDLE_VALUE;
    const test::RunResult r = RunNative(*setup, Cache(*setup), c.args);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    EXPECT_EQ(r.exitCode, c.code);
    const TextList lines = ExitCodeLines(*setup);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    // the line comes just before the end of the script's part of the trace
    const TextList trace = setup->Trace();
    auto at = std::find(trace.begin(), trace.end(), lines[0]);
    ASSERT_NE(at + 1, trace.end());
    EXPECT_EQ(*(at + 1), "  </RunScript>");
    EXPECT_EQ(test::Difference(before, Machine(*setup)), "");
  }
}

// The script's own code wins over what happened, and a run that ends well writes no line.
TEST_F(Outcome, TheScriptsOwnCodeAndSuccessWriteNoLine) {
  const std::string script = std::string(kScript) +
                             "If: ABORTEDONERROR equals TRUE\n  Terminate with Exit Code: 0\nEnd\n"
                             "Terminate with Exit Code: 77\n";
  auto setup = OutcomeSetup("outcome-own", script);
  const test::SystemSnapshot before = Machine(*setup);
  EXPECT_EQ(RunNative(*setup, Cache(*setup), "DATA=notanumber ABORTONERROR=FALSE").exitCode, 0u);
  EXPECT_EQ(ExitCodeLines(*setup), TextList{});
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, "First"), "one") << "not rolled back, as asked";
  EXPECT_EQ(RunNative(*setup, Cache(*setup), "MAINTENANCE=FALSE").exitCode, 77u);
  EXPECT_EQ(ExitCodeLines(*setup), TextList{});
  EXPECT_EQ(RunNative(*setup, Cache(*setup), "REMOVE=TRUE MODIFY=FALSE").exitCode, 0u);
  EXPECT_EQ(ExitCodeLines(*setup), TextList{});
  EXPECT_EQ(test::Difference(before, Machine(*setup)), "");
}

// "IGNORE" goes on past a failed change as the author asked, and the run ends well; without
// rollback or "ABORTONERROR" the failed change is kept, and the run says it failed.
TEST_F(Outcome, IgnoredAndKeptFailures) {
  auto setup = OutcomeSetup("outcome-kept", kScript);
  EXPECT_EQ(RunNative(*setup, Cache(*setup), "DATA=notanumber NATIVE_ERROR=IGNORE").exitCode, 0u);
  EXPECT_EQ(ExitCodeLines(*setup), TextList{});
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, "First"), "one");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + kTitle, "DisplayName"), kTitle);
  ASSERT_EQ(RunNative(*setup, Cache(*setup), "REMOVE=TRUE MODIFY=FALSE").exitCode, 0u);

  EXPECT_EQ(RunNative(*setup, Cache(*setup), "DATA=notanumber ABORTONERROR=FALSE").exitCode, 1603u);
  const TextList lines = ExitCodeLines(*setup);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("    <ExitCode>1603: a change failed: ", 0), 0u) << lines[0];
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, "First"), "one") << "the run went on, as the author asked";
  test::RunProgram("cmd.exe /c rmdir /s /q \"" + setup->Temp() + "app\"");
}

// A fetch of web media that fails ends the script, which is rolled back: 1603.
TEST_F(Outcome, AFailedFetchEndsWith1603) {
  test::LoopbackHttpServer server;
  const std::string script = Preamble() + "Web Media Block: core " + server.Url("core.7zip") +
                             "\n"
                             "Set Variable: VESK_TIMEOUT 3\n"
                             "Write Registry: \"\" 1 Software\\VornikOutcome First one TRUE FALSE\n"
                             "Install Files: app to $TEMPDIR$app recursive\n"
                             "Apply Changes: \"\" RESULT TRUE FALSE\n";
  auto setup = test::TestSetup::FromWebScript("outcome-web", script, Files());
  CreateDirectoryA(Cache(*setup).c_str(), nullptr);
  server.Misbehave("core.7zip", test::Misbehaviour::kNotFound);
  const test::SystemSnapshot before = Machine(*setup);
  const test::RunResult r = RunNative(*setup, Cache(*setup));
  EXPECT_EQ(r.exitCode, 1603u);
  const TextList lines = ExitCodeLines(*setup);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("    <ExitCode>1603: the web media block core\\ could not be fetched: ", 0), 0u) << lines[0];
  EXPECT_EQ(test::Difference(before, Machine(*setup)), "");
}

// A file in use is replaced at the next restart: the run ends 3010.
TEST_F(Outcome, ARestartToCompleteEndsWith3010) {
  auto setup = OutcomeSetup("outcome-restart", kScript);
  const std::string app = setup->Temp() + "app";
  ASSERT_EQ(RunNative(*setup, Cache(*setup)).exitCode, 0u);
  HANDLE held = CreateFileA((app + "\\a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // the copy in the setup is newer than the one installed: it replaces it
  FILETIME now, later;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart += 10000000ull * 3600;
  later.dwLowDateTime = t.LowPart;
  later.dwHighDateTime = t.HighPart;
  HANDLE source =
      CreateFileA(setup->DataCopy("app\\a.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(source, INVALID_HANDLE_VALUE);
  SetFileTime(source, nullptr, nullptr, &later);
  CloseHandle(source);
  EXPECT_EQ(RunNative(*setup, Cache(*setup), "MAINTENANCE=FALSE NATIVE_OVERWRITE=ALWAYS").exitCode, 3010u);
  CloseHandle(held);
  const TextList lines = ExitCodeLines(*setup);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "    <ExitCode>3010: a restart is needed to complete the installation</ExitCode>");
  const std::string replacement = Cache(*setup) + "\\" + kOutcomeRevision + "\\move.0";
  EXPECT_TRUE(TakePendingRename(replacement, app + "\\a.txt"));
  EXPECT_EQ(RunNative(*setup, Cache(*setup), "REMOVE=TRUE MODIFY=FALSE").exitCode, 0u);
}

}  // namespace
}  // namespace vornik
