// The installer run's own side: the busy rule and the handler's answers behind the seam of
// the installer calls, the package prepared with msi.dll's database functions on a package
// that wixl built, and a missing installer function as a clear error.
#include "engine/install/windows_installer.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/common/file_ops.h"
#include "engine/install/installer_properties.h"
#include "engine/install/msi_library.h"
#include "engine/install/package_preparation.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/global_lists.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "formats/text_lines.h"
#include "tests/support/script_fixture.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace test {
// "<missing>" makes a comparison with an absent file fail visibly.
std::string ReadText(const std::string& path) {
  std::string s;
  return ReadFileBytes(path, s) ? s : "<missing>";
}
// The system's message for a number, as the engine puts it into LASTERROR.
std::string SystemMessageText(DWORD code) {
  char buf[1024] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf, sizeof buf,
                 nullptr);
  std::string s = buf;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n' || s.back() == '.')) s.pop_back();
  return s;
}
}  // namespace test
namespace {

// Replaces the pause so no real sleep happens. It counts the pauses, keeps the last length and
// records the progress text at each pause. TearDown restores msi.dll and a non-silent engine.
class InstallerSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearVariables();
    DefineVariable("VESK_thCancelled", "FALSE", "test");
    SetInstallerCalls({nullptr, nullptr, [this](DWORD ms) {
                         ++pauses;
                         pauseMs = ms;
                         texts.push_back(GetVariable("VESK_thProgressText"));
                       }});
  }
  void TearDown() override {
    SetInstallerCalls({});
    Engine().Silent = false;
  }
  int pauses = 0;
  DWORD pauseMs = 0;
  std::vector<std::string> texts;
};

// Four 1618 answers and then 0 give five calls and four pauses, whose texts cycle the dots back to
// one.
TEST_F(InstallerSeam, BusyInstallerIsWaitedForWithDottedText) {
  int calls = 0;
  const UINT r = CallWhileInstallerBusy([&] { return ++calls < 5 ? 1618u : 0u; }, [] { return false; });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(pauseMs, 3141u);
  EXPECT_EQ(texts, (std::vector<std::string>{"Windows Installer.", "Windows Installer..", "Windows Installer...",
                                             "Windows Installer."}));
}

// The cancel is seen right after the third 1618, before any third pause, so only two pauses
// happen.
TEST_F(InstallerSeam, CancelEndsTheWaitWith1618) {
  int calls = 0;
  const UINT r = CallWhileInstallerBusy(
      [&] {
        if (++calls == 3) AssignVariable("VESK_thCancelled", "TRUE", "test");
        return 1618u;
      },
      [] { return GetVariable("VESK_thCancelled") == "TRUE"; });
  EXPECT_EQ(r, 1618u);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(pauses, 2);
}

// waited is checked before each pause. After k pauses it is k × 3141, so the loop stops once k
// reaches 192 and returns the 193rd busy answer.
TEST_F(InstallerSeam, SilentRunWaitsTenMinutesAtMost) {
  Engine().Silent = true;
  const UINT r = CallWhileInstallerBusy([] { return 1618u; }, [] { return false; });
  EXPECT_EQ(r, 1618u);
  EXPECT_EQ(pauses, 192);  // 192 pauses of 3141 ms: the first past 600 s
  EXPECT_GE(DWORD(pauses) * 3141u, 600000u);
  EXPECT_LT(DWORD(pauses - 1) * 3141u, 600000u);
}

// In quiet mode no box appears, so answers come from the handler alone: 1 for progress, action
// start and error, 0 for kinds 6 and 40. Once cancelled, even kind 4 gets IDCANCEL.
TEST_F(InstallerSeam, HandlerMovesProgressAndAnswersCancel) {
  ResetInstallerProgress();
  InstallerHandler().quiet = true;
  EXPECT_EQ(InstallerUiHandler(nullptr, 10u << 24, "1: 0 2: 1000 3: 0 "), 1);
  EXPECT_EQ(InstallerUiHandler(nullptr, 8u << 24, "Action 12:00:00: InstallFiles. Copying new files"), 1);
  EXPECT_EQ(InstallerUiHandler(nullptr, 10u << 24, "1: 2 2: 250 "), 1);
  // The progress values reach the engine's variables through PostThreadProgress, which the handler
  // calls after each message.
  EXPECT_EQ(GetVariable("VESK_thProgress"), "250");
  EXPECT_EQ(GetVariable("VESK_thMax"), "1000");
  EXPECT_EQ(GetVariable("VESK_thProgressText"), "Copying new files");
  EXPECT_EQ(InstallerUiHandler(nullptr, 6u << 24, "source"), 0);  // resolve source
  EXPECT_EQ(InstallerUiHandler(nullptr, 40u << 24, "unknown"), 0);
  InstallerHandler().lastMessage.clear();
  EXPECT_EQ(InstallerUiHandler(nullptr, (1u << 24) | MB_OK, "Error 1722"), 1);  // quiet: no box
  EXPECT_EQ(InstallerHandler().lastMessage, "Error 1722");
  AssignVariable("VESK_thCancelled", "TRUE", "test");
  EXPECT_EQ(InstallerUiHandler(nullptr, 10u << 24, "1: 2 2: 10 "), IDCANCEL);
  EXPECT_EQ(InstallerUiHandler(nullptr, 4u << 24, "info"), IDCANCEL);
  InstallerHandler().quiet = false;
}

// ---- the package, changed with msi.dll's database functions ----

#ifdef ZEL_MSI_TEST_PACKAGE
class PackagePreparation : public ::testing::Test {
 protected:
  // Each test works on a fresh copy of the built package in a scratch folder, with preparation
  // state, properties and variables cleared.
  void SetUp() override {
    package = folder / "p.msi";
    ASSERT_TRUE(CopyFileA(ZEL_MSI_TEST_PACKAGE, package.c_str(), FALSE));
    ResetPackagePreparation();
    ClearInstallerProperties();
    ClearVariables();
  }
  void TearDown() override { ResetPackagePreparation(); }

  // A table's two columns as a map.
  std::map<std::string, std::string> Table(const std::string& sql) {
    std::map<std::string, std::string> out;
    MsiHandle db = OpenPackageDatabase(package);
    EXPECT_TRUE(db);
    auto openView = MsiFunction<UINT(WINAPI*)(MSIHANDLE, LPCSTR, MSIHANDLE*)>("MsiDatabaseOpenViewA");
    auto execute = MsiFunction<UINT(WINAPI*)(MSIHANDLE, MSIHANDLE)>("MsiViewExecute");
    auto fetch = MsiFunction<UINT(WINAPI*)(MSIHANDLE, MSIHANDLE*)>("MsiViewFetch");
    MsiHandle view;
    openView(db.get(), sql.c_str(), view.put());
    execute(view.get(), 0);
    for (;;) {
      MsiHandle record;
      if (fetch(view.get(), record.put()) != ERROR_SUCCESS) break;
      out[RecordText(record.get(), 1)] = RecordText(record.get(), 2);
    }
    return out;
  }
  // Returns a summary property's text. Its integer value goes to number when one is given.
  std::string Summary(UINT property, INT* number = nullptr) {
    MsiHandle info;
    MsiFunction<UINT(WINAPI*)(MSIHANDLE, LPCSTR, UINT, MSIHANDLE*)>("MsiGetSummaryInformationA")(0, package.c_str(), 0,
                                                                                                 info.put());
    UINT type = 0;
    INT value = 0;
    FILETIME t{};
    char buf[256] = {};
    DWORD size = sizeof buf;
    MsiFunction<UINT(WINAPI*)(MSIHANDLE, UINT, UINT*, INT*, FILETIME*, LPSTR, DWORD*)>("MsiSummaryInfoGetPropertyA")(
        info.get(), property, &type, &value, &t, buf, &size);
    if (number) *number = value;
    return buf;
  }

  test::ScratchFolder folder{"msi-preparation"};
  std::string package;
};

// An existing property is updated and a new one inserted. An apostrophe is stored as $QUOTE$ and
// $NEWLINE$ becomes CR LF. Without a new instance the package is not listed as modified.
TEST_F(PackagePreparation, PublishedPropertiesAreInsertedOrUpdated) {
  PublishInstallerProperty("GREETING", "it's new");            // an existing one: updated
  PublishInstallerProperty("PFILES1_1", "two$NEWLINE$lines");  // a new one: inserted
  PublishInstallerProperty("AFILES1", "TRUE");
  InjectPackageProperties(package);
  EXPECT_TRUE(PendingInstallerProperties().empty());
  auto p = Table("SELECT `Property`, `Value` FROM `Property`");
  EXPECT_EQ(p["GREETING"], "it$QUOTE$s new");
  EXPECT_EQ(p["PFILES1_1"], "two\r\nlines");
  EXPECT_EQ(p["AFILES1"], "TRUE");
  EXPECT_EQ(p["ProductCode"], "{6B6B6B6B-2222-4000-8000-000000000001}");
  EXPECT_TRUE(ModifiedPackagePath().empty());
}

// With the new-instance flag, each of the three component ids gets a new 38-character GUID.
// ProductCode comes from the variable, and summary property 9 gets the revision code.
TEST_F(PackagePreparation, NewInstanceRenewsComponentsAndCodes) {
  DefineVariable("PRODUCTCODE", "{6B6B6B6B-2222-4000-8000-0000000000AA}", "test");
  DefineVariable("REVISIONCODE", "{6B6B6B6B-2222-4000-8000-0000000000BB}", "test");
  const auto before = Table("SELECT `Component`, `ComponentId` FROM `Component`");
  SetNewInstanceFlag();
  PublishInstallerProperty("AFILES1", "TRUE");
  InjectPackageProperties(package);
  const auto after = Table("SELECT `Component`, `ComponentId` FROM `Component`");
  ASSERT_EQ(after.size(), 3u);
  for (const auto& [component, id] : after) {
    EXPECT_NE(id, before.at(component)) << component;
    EXPECT_EQ(id.size(), 38u);
  }
  EXPECT_EQ(Table("SELECT `Property`, `Value` FROM `Property`")["ProductCode"],
            "{6B6B6B6B-2222-4000-8000-0000000000AA}");
  EXPECT_EQ(Summary(9), "{6B6B6B6B-2222-4000-8000-0000000000BB}");
  EXPECT_EQ(ModifiedPackagePath(), package);
}

// Property 7 reads "platform;language". Retargeting to x64 adds 256 to the component attributes,
// so 0 becomes 256 and MenuEntry shows 260. The elevation mark ORs 8 into property 15 and keeps
// bit 2.
TEST_F(PackagePreparation, PlatformRetargetAndWordCount) {
  RetargetPackagePlatform(package, "Win32");
  EXPECT_EQ(Summary(7), "Intel;1033");
  auto attributes = Table("SELECT `Component`, `Attributes` FROM `Component`");
  EXPECT_EQ(attributes["Main"], "0");
  RetargetPackagePlatform(package, "x64");
  EXPECT_EQ(Summary(7), "x64;1033");
  attributes = Table("SELECT `Component`, `Attributes` FROM `Component`");
  EXPECT_EQ(attributes["Main"], "256");
  EXPECT_EQ(attributes["MenuEntry"], "260");
  INT words = 0;
  Summary(15, &words);
  MarkPackageWithoutElevation(package);
  INT marked = 0;
  Summary(15, &marked);
  EXPECT_EQ(marked, words | 8);
  EXPECT_TRUE(marked & 2) << "the compressed bit stays";
}

// The list is taken as directory, name and description, and the shortcut with that name gets the
// description.
TEST_F(PackagePreparation, ShortcutAndFileTypeTexts) {
  InstallerShortcutList() = {"MenuDir", "Lies mich", "Die Beschreibung"};
  UpdateShortcutTexts(package);
  EXPECT_EQ(Table("SELECT `Name`, `Description` FROM `Shortcut`")["Lies mich"], "Die Beschreibung");
  InstallerShortcutList().clear();
}

// A whole run with the installer call replaced: what the installer would be handed, the
// hand-over file while it runs, the trace header, and the outcome of each result.
class InstallerRunSeam : public PackagePreparation {
 protected:
  // Temp and trace files go into the scratch folder. The secret-looking variables and REBOOT test
  // masking and filtering, and SILENT keeps message boxes away.
  void SetUp() override {
    PackagePreparation::SetUp();
    saved[0] = Engine().TempFolder;
    saved[1] = Engine().TraceLogPath;
    Engine().TempFolder = folder.path();
    Engine().TraceLogPath = folder / "logs\\trace.log";
    Engine().TraceFirstWrite = true;
    Engine().Silent = true;
    DefineVariable("PRODUCTCODE", kProduct, "test");
    DefineVariable("ALLUSERS", "FALSE", "test");
    DefineVariable("DBPASSWORD", "hunter2", "test");
    DefineVariable("APITOKEN", "t0ken", "test");
    DefineVariable("SECRETVARIABLES", "apitoken", "test");
    DefineVariable("REBOOT", "Force", "test");  // an installer property: never handed over
    DefineVariable("SILENT", "TRUE", "test");   // no installer message box at all
    DefineVariable("VESK_IsCancelled", "FALSE", "test");
  }
  void TearDown() override {
    SetInstallerCalls({});
    Engine().TempFolder = saved[0];
    Engine().TraceLogPath = saved[1];
    Engine().Silent = false;
    PackagePreparation::TearDown();
  }
  InstallerRunRequest Request() {
    InstallerRunRequest r;
    r.package = package;
    r.install = true;
    r.productCode = kProduct;
    r.targetFolder = "C:\\Apps\\Test";
    r.dataFolder = folder / "data\\";
    r.propertyText = "AFILES0,TRUE";
    r.variablesText = SaveVariables();
    return r;
  }
  // Runs with `result` as the installer's answer; records the command line and hand-over file.
  int32_t RunWith(std::function<UINT()> result, InstallerRunRequest& r) {
    // The hand-over file is read inside the call, the only moment it exists. Pauses do nothing.
    SetInstallerCalls({[&, result](const std::string& p, const std::string& commandLine) {
                         EXPECT_EQ(p, package);
                         command = commandLine;
                         handOver = test::ReadText(folder / kProduct);
                         return result();
                       },
                       nullptr, [](DWORD) {}});
    return RunWindowsInstaller(r);
  }
  static constexpr char kProduct[] = "{6B6B6B6B-2222-4000-8000-0000000000CC}";
  std::string saved[2];
  std::string command, handOver;
};

TEST_F(InstallerRunSeam, FirstInstallationHandsOverItsFilesAndTraceHeader) {
  InstallerRunRequest r = Request();
  int busy = 2;
  // Two 1618 answers, then 0. The post-decrement on the third call leaves busy at -1.
  EXPECT_EQ(RunWith([&] { return busy-- > 0 ? 1618u : 0u; }, r), 1);
  EXPECT_EQ(r.result, "");
  EXPECT_EQ(command.rfind("ADDLOCAL=ALL ALLUSERS=\"\" ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 "
                          "ARPINSTALLLOCATION=\"C:\\Apps\\Test\" SRCDIR=",
                          0),
            0u)
      << command;
  // REBOOT=R appears on the command line even though the REBOOT variable says Force and is kept
  // out of the hand-over file.
  EXPECT_NE(command.find(" REBOOT=R "), std::string::npos) << command;
  EXPECT_EQ(busy, -1) << "called again after each 1618";
  // the hand-over file while the installer ran, and gone afterwards
  EXPECT_EQ(handOver.rfind("SourceDir\r\n", 0), 0u);
  EXPECT_NE(handOver.find("AFILES0\r\nTRUE\r\n$ex\r\n"), std::string::npos);
  EXPECT_NE(handOver.find("DBPASSWORD\r\nhunter2\r\n$ex\r\n"), std::string::npos);
  EXPECT_EQ(handOver.find("REBOOT\r\n"), std::string::npos);
  EXPECT_FALSE(FileExists(folder / kProduct));
  // the trace: the header, the secrets masked
  const TextList trace = test::ReadUtf16Lines(Engine().TraceLogPath);
  ASSERT_FALSE(trace.empty());
  EXPECT_NE(trace[0].find(": Applying Changes @"), std::string::npos) << trace[0];
  std::string all;
  for (const auto& line : trace) all += line + "\n";
  // The trace header names the package and the product code, while both secret values appear only
  // masked.
  EXPECT_NE(all.find("*** MSI Database ***\n" + package + "\n"), std::string::npos) << all;
  EXPECT_NE(all.find("*** GUID ***\n" + std::string(kProduct) + "\n"), std::string::npos);
  EXPECT_EQ(all.find("hunter2"), std::string::npos);
  EXPECT_EQ(all.find("t0ken"), std::string::npos);
  EXPECT_NE(all.find("*****"), std::string::npos);
}

TEST_F(InstallerRunSeam, OutcomesAndErrorTexts) {
  InstallerRunRequest r = Request();
  // 3010 means complete with a restart needed. 1603 is an error whose system text loses its final
  // period.
  EXPECT_EQ(RunWith([] { return 3010u; }, r), 2);
  r = Request();
  EXPECT_EQ(RunWith([] { return 1603u; }, r), -1);
  EXPECT_FALSE(r.result.empty());
  EXPECT_NE(r.result.back(), '.');
  EXPECT_EQ(r.result, test::SystemMessageText(1603));
  // a result without a system message: the installer's last error text
  r = Request();
  EXPECT_EQ(RunWith(
                [] {
                  InstallerUiHandler(nullptr, 1u << 24, "Error 2345: the custom action failed.");
                  // This result has no system message, so the error text falls back to what the
                  // handler stored as its last message.
                  return 0x2000FFFEu;
                },
                r),
            -1);
  EXPECT_EQ(r.result, "Error 2345: the custom action failed");
  // neither: "General setup failure"
  r = Request();
  // With no last message either, the general failure text is used.
  InstallerHandler().lastMessage.clear();
  EXPECT_EQ(RunWith([] { return 0x2000FFFEu; }, r), -1);
  EXPECT_EQ(r.result, "General setup failure");
}

TEST_F(InstallerRunSeam, CancelIsAnsweredAndEndsCancelled) {
  InstallerRunRequest r = Request();
  int answer = 0;
  // The cancel comes during the call and the installer answers 1602, an error, so the outcome is
  // 0. A cancel after a result of 0 still yields 1.
  EXPECT_EQ(RunWith(
                [&] {
                  AssignVariable("VESK_thCancelled", "TRUE", "test");  // the progress page's Cancel
                  answer = InstallerUiHandler(nullptr, 10u << 24, "1: 2 2: 1 ");
                  return 1602u;  // the installer rolled back
                },
                r),
            0);
  EXPECT_EQ(answer, IDCANCEL);
  // a cancel that came after the installer succeeded is ignored
  r = Request();
  EXPECT_EQ(RunWith(
                [] {
                  AssignVariable("VESK_thCancelled", "TRUE", "test");
                  return 0u;
                },
                r),
            1);
}

TEST_F(InstallerRunSeam, MissingInstallerFunctionEndsTheRunWithItsName) {
  // Pointing the library at kernel32.dll makes the first installer function lookup throw. The
  // worker turns that into the error text, and the hand-over file is still deleted.
  OverrideMsiLibrary("kernel32.dll");
  InstallerRunRequest r = Request();
  const int32_t outcome = RunWith([] { return 0u; }, r);
  OverrideMsiLibrary("");
  EXPECT_EQ(outcome, -1);
  EXPECT_NE(r.result.find("is missing from kernel32.dll"), std::string::npos) << r.result;
  EXPECT_FALSE(FileExists(folder / kProduct));
}

// "Transform Instance": new codes and the new-instance flag only when NEWINSTANCE is true and
// no patch lies beside the package.
TEST_F(PackagePreparation, TransformInstanceOnlyForANewInstanceWithoutPatch) {
  RegisterWindowsInstallerStatements();
  // The global lists and the engine's paths and codes are saved and restored, because the
  // statement changes engine-wide state.
  const Payload saved = GlobalLists();
  GlobalLists() = test::MakeScript({{"Transform Instance", {}}});
  CompiledScript script(GlobalLists());
  const std::string savedMsi = Engine().MsiPath, savedCode = Engine().ProductCode,
                    savedRevision = Engine().RevisionCode;
  Engine().MsiPath = package;
  Engine().ProductCode = "{6B6B6B6B-2222-4000-8000-0000000000DD}";
  Engine().RevisionCode = "{6B6B6B6B-2222-4000-8000-0000000000EE}";
  // PRODUCTCODE is reset from the engine's current code before each call, so each result shows
  // only that call's effect.
  auto run = [&](const char* newInstance) {
    DefineVariable("PRODUCTCODE", Engine().ProductCode, "test");
    DefineVariable("NEWINSTANCE", newInstance, "test");
    FindStatementHandler("Transform Instance")(script, 0);
    return GetVariable("PRODUCTCODE");
  };
  EXPECT_EQ(run("FALSE"), "{6B6B6B6B-2222-4000-8000-0000000000DD}");
  EXPECT_FALSE(NewInstanceFlag());
  const std::string patch = folder / "p.msp";
  ASSERT_TRUE(WriteFileBytes(patch, "a patch"));
  EXPECT_EQ(run("TRUE"), "{6B6B6B6B-2222-4000-8000-0000000000DD}");
  EXPECT_FALSE(NewInstanceFlag());
  DeleteFileA(patch.c_str());
  const std::string code = run("TRUE");
  EXPECT_NE(code, "{6B6B6B6B-2222-4000-8000-0000000000DD}");
  EXPECT_EQ(code.size(), 38u);
  EXPECT_EQ(code, ToUpperAZ(code));
  EXPECT_EQ(GetVariable("REVISIONCODE"), Engine().RevisionCode);
  EXPECT_NE(Engine().RevisionCode, "{6B6B6B6B-2222-4000-8000-0000000000EE}");
  EXPECT_TRUE(NewInstanceFlag());
  Engine().MsiPath = savedMsi;
  Engine().ProductCode = savedCode;
  Engine().RevisionCode = savedRevision;
  GlobalLists() = saved;
}
#endif

// A missing function is reported with its name and the library. A library that cannot be loaded is
// named on its own. An empty override loads the default library again.
TEST(InstallerLibrary, MissingLibraryAndFunctionAreNamed) {
  OverrideMsiLibrary("kernel32.dll");
  try {
    ProductInstallState("{6B6B6B6B-2222-4000-8000-000000000001}");
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_STREQ(e.what(), "The function MsiQueryProductStateA is missing from kernel32.dll");
  }
  OverrideMsiLibrary("vornik_no_such_library.dll");
  try {
    MsiModule();
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_STREQ(e.what(), "The Windows Installer library vornik_no_such_library.dll could not be loaded");
  }
  OverrideMsiLibrary("");
  EXPECT_NE(MsiModule(), nullptr);
}

}  // namespace
}  // namespace vornik
