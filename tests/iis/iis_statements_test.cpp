// The IIS statements run in-process as the interpreter dispatches them: through the library
// pair (INetStp 7.5, the stand-in administration object behind it) and, without IIS 7, through
// the scripting back end, which finds no server under Wine and gives the quiet results.
#include "engine/statements/iis_statements.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/wide_text.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "tests/iis/iis_test_support.h"
#include "tests/support/run_statements.h"

namespace vornik {
namespace {

using test::Stmt;

class IisStatements : public test::IisStandIn {
 protected:
  void SetUp() override {
    IisStandIn::SetUp();
    RegisterScriptStatements();
    RegisterIisStatements();
    // SUPPORTDIR points at this test's scratch folder, so the first test can check that the
    // library pair landed there and nowhere shared.
    DefineVariable("SUPPORTDIR", support_.path(), "test");
    DefineVariable("IISHOST", "localhost", "test");
  }
  test::ScratchFolder support_{"iis-support"};
};

// These are the Create IIS Site arguments shared by every test. "auto" lets the engine pick the
// index: it gives 1 on the empty configuration and 3 where sites 1 and 2 already exist. "80"
// becomes the binding ":80:", and "120" is seconds, saved as connectionTimeout 00:02:00. The
// record shows "10" and "0" as maxconnections and serversize.
const std::vector<std::string> kCreateShop = {"Shop", "auto",  "",      "",      "80",   "",   "120", "TRUE",
                                              "TRUE", "FALSE", "FALSE", "FALSE", "TRUE", "10", "0"};

// A major version of 7 or higher sends every statement through the library pair to the
// administration object that IisStandIn registered.
TEST_F(IisStatements, RunThroughTheLibraryOnIis7) {
  test::SetIisVersion(7, 5);
  // The statements run in order and later ones read what earlier ones made. Get IIS Site Index
  // finds Shop only because Create made it. Get IIS Property reads back what Set wrote. "1|TRUE"
  // shows that text after a bar in the site field still selects site 1.
  test::RunStatements({
      {"Create IIS Site", kCreateShop},
      {"Create Virtual Folder",
       {"app", "C:\\web\\app", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "2|ShopPool", "1", "TRUE",
        "index.htm", "", "TRUE", "FALSE", "FALSE", ".json=application/json", "1"}},
      {"Get IIS Site List", {"LIST"}},
      {"Get IIS Site Index", {"Shop", "$INDEX$"}},
      {"Get IIS Site Index", {"Nobody", "MISSING"}},
      {"Set IIS Property", {"TRUE", "", "1", "", "ServerComment", "Shop Two"}},
      {"Get IIS Property", {"TRUE", "", "1", "", "ServerComment", "NAME"}},
      {"Get IIS Property", {"FALSE", "", "1|TRUE", "app", "AppPoolId", "POOL"}},
      {"Get IIS Property", {"FALSE", "", "1", "app", "NoSuchProperty", "UNKNOWN"}},
      {"Get IIS Property", {"FALSE", "", "one", "app", "Path", "NOTNUMBER"}},
      {"Control IIS Site", {"1", "0"}},
      {"Control IIS Site", {"one", "0"}},
      {"Delete IIS Site", {""}},
      {"IIS Anonymous User", {"anon"}},
  });
  EXPECT_EQ(GetVariable("LIST"), "Shop");
  // The variable was given as "$INDEX$" and is read back as INDEX, so the dollar-wrapped form
  // names the same variable.
  EXPECT_EQ(GetVariable("INDEX"), "1");
  // A site name that is not found gives "0", not an error marker.
  EXPECT_EQ(GetVariable("MISSING"), "0");
  EXPECT_EQ(GetVariable("NAME"), "Shop Two");
  EXPECT_EQ(GetVariable("POOL"), "ShopPool");
  // An unknown property name and a site field that is not a number ("one") both give the "!ERROR!"
  // marker and do not stop the run.
  EXPECT_EQ(GetVariable("UNKNOWN"), "!ERROR!");
  EXPECT_EQ(GetVariable("NOTNUMBER"), "!ERROR!");
  EXPECT_EQ(GetVariable("ANON"), "IUSR");
  // Control IIS Site with action "0" on site 1 reaches the object as a Start execution.
  EXPECT_NE(Calls().find("execute Start site 1"), std::string::npos);
  // Delete IIS Site with an empty site field must leave the sites section untouched.
  EXPECT_EQ(Calls().find("delete system.applicationHost/sites site"), std::string::npos);
  // The configuration file holds one tab-separated attribute per line ("A", name, value), so a
  // whole line is searched for.
  EXPECT_NE(Config().find("A\tphysicalPath\tC:\\web\\app"), std::string::npos) << Config();
  // the pair is written to the support folder
  for (const char* name : {"ahadmin_wrapper.dll", "ahadmin_wrapper_ex.dll"})
    EXPECT_NE(GetFileAttributesA((support_ / name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
}

// After a folder is made, a version selector other than "0" registers ASP.NET for it with
// the framework's tool; a selector outside 1 to 3 is the framework folder's name itself.
TEST_F(IisStatements, AspNetIsRegisteredForTheNewFolder) {
  // IIS 10 takes the library path too. Only the version selector in the folder arguments changes
  // here.
  test::SetIisVersion(10, 0);
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  // The folder name is one no real framework uses, so it cannot collide with an installed
  // framework, and it is removed again below.
  const std::string framework = std::string(windows) + "\\Microsoft.NET\\Framework\\vornik-test";
  SHCreateDirectoryExA(nullptr, framework.c_str(), nullptr);
  // A recorder is copied in as aspnet_regiis.exe, so the engine's call is written to called.txt
  // instead of reaching a real tool.
  ASSERT_TRUE(
      CopyFileA(test::StandInFile("aspnet_recorder.exe").c_str(), (framework + "\\aspnet_regiis.exe").c_str(), FALSE));
  test::RunStatements({
      {"Create IIS Site", kCreateShop},
      {"Create Virtual Folder",
       {"app", "C:\\web\\app", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "0", "1|vornik-test", "TRUE", "", "",
        "TRUE", "FALSE", "FALSE", "", "1"}},
  });
  // The file is read and the folder removed before the checks, so the Windows folder is left as it
  // was whatever the expectations decide.
  const std::string called = test::ReadWhole(framework + "\\called.txt");
  DeleteFileA((framework + "\\called.txt").c_str());
  DeleteFileA((framework + "\\aspnet_regiis.exe").c_str());
  RemoveDirectoryA(framework.c_str());
  // Site 1 is the one kCreateShop just made. The metabase-style path is
  // w3svc/<site>/Root/<folder>.
  EXPECT_NE(called.find(" -s \"w3svc/1/Root/app\"\n"), std::string::npos) << called;
  // The recorded text also holds a line that starts with the framework folder's path.
  EXPECT_NE(called.find("\n" + framework), std::string::npos) << called;
}

// Without IIS 7 the scripting back end runs; Wine has no IIS scripting objects, so every
// statement gives its quiet result and none of them fails.
TEST_F(IisStatements, QuietResultsWithoutAServer) {
  // Version 6 selects the scripting back end. This fixture registers only the library's
  // administration class, so no scripting object can be created.
  test::SetIisVersion(6, 0);
  test::RunStatements({
      {"Get IIS Site List", {"LIST"}},
      {"Get IIS Site Index", {"Shop", "INDEX"}},
      {"Get IIS Property", {"TRUE", "", "1", "", "ServerComment", "NAME"}},
      {"Get IIS Property", {"TRUE", "", "x", "", "ServerComment", "NOTNUMBER"}},
      {"Set IIS Property", {"TRUE", "", "1", "", "ServerComment", "x"}},
      {"Create IIS Site", kCreateShop},
      {"Create Virtual Folder",
       {"", "C:\\web", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "0", "1|2", "TRUE", "", "", "TRUE", "FALSE",
        "FALSE", "", "1"}},
      {"Delete Virtual Folder", {"1", "app"}},
      {"Control IIS Site", {"1", "2"}},
      {"Delete IIS Site", {"1"}},
      {"IIS Anonymous User", {"ANON"}},
      {"IIS Anonymous User", {""}},
  });
  // The quiet results are an empty list, index "0", the error marker for property reads, and an
  // empty anonymous user.
  EXPECT_EQ(GetVariable("LIST"), "");
  EXPECT_EQ(GetVariable("INDEX"), "0");
  EXPECT_EQ(GetVariable("NAME"), "!ERROR!");
  EXPECT_EQ(GetVariable("NOTNUMBER"), "!ERROR!");
  EXPECT_EQ(GetVariable("ANON"), "");
  // the stand-in of IIS 7 is never asked
  EXPECT_EQ(Calls(), "");
}

// Before IIS 7 the statements speak to the server's scripting objects: here a stand-in of them,
// registered in the test prefix only, with the sites 1 and 2.
class IisScriptingStatements : public ::testing::Test {
 protected:
  // Each pair is a ProgID and its class id. The ids must equal kNamespaceClass and kMimeMapClass
  // in scripting_standin.cpp, or its DllGetClassObject refuses them.
  static constexpr const char* kClasses[2][2] = {{"IISNamespace", "{6A1D2C51-9E0B-4F7A-8C33-1B5E7D0A4F21}"},
                                                 {"MimeMap", "{6A1D2C52-9E0B-4F7A-8C33-1B5E7D0A4F21}"}};
  void SetUp() override {
    const std::string dll = test::StandInFile("scripting_standin.dll");
    for (const auto& c : kClasses) {
      // The ProgID's CLSID default value leads creation by name to the class id, and
      // InprocServer32 leads from there to the dll.
      SetDefault(std::string("SOFTWARE\\Classes\\") + c[0] + "\\CLSID", c[1]);
      SetDefault(std::string("SOFTWARE\\Classes\\CLSID\\") + c[1] + "\\InprocServer32", dll);
    }
    // The test loads the same dll path that COM loads into this process, so both share one module
    // and one set of globals. Reset and Record therefore see the state that the engine's calls
    // change.
    standIn_ = LoadLibraryA(dll.c_str());
    ASSERT_NE(standIn_, nullptr);
    // This must run before any statement. It gives sites 1 and 2 and the pool container, and it
    // empties the record.
    reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(standIn_, "ResetScriptingStandIn")))();
    test::SetIisVersion(6, 0);
    RegisterScriptStatements();
    RegisterIisStatements();
    DefineVariable("IISHOST", "localhost", "test");
  }
  void TearDown() override {
    for (const auto& c : kClasses) {
      RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string("SOFTWARE\\Classes\\") + c[0]).c_str());
      RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string("SOFTWARE\\Classes\\CLSID\\") + c[1]).c_str());
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, test::kINetStp);
    // This drops the test's own reference. The module stays loaded because its DllCanUnloadNow
    // answers S_FALSE.
    FreeLibrary(standIn_);
  }
  // This writes a key's unnamed default value. The size counts the terminating NUL. A failed
  // ASSERT here only returns from this helper.
  static void SetDefault(const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(k);
  }
  std::string Record() const {
    auto record = reinterpret_cast<const wchar_t* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(standIn_, "ScriptingStandInRecord")));
    // The exported record is wide text, converted here so it can be searched with narrow strings.
    return AnsiText(record());
  }
  HMODULE standIn_ = nullptr;
};

TEST_F(IisScriptingStatements, SitesFoldersAndTheAnonymousUser) {
  test::RunStatements({
      {"Get IIS Site List", {"LIST"}},
      {"Get IIS Site Index", {"Intranet", "INDEX"}},
      {"Get IIS Site Index", {"intranet", "NOINDEX"}},
      {"Create IIS Site", kCreateShop},
      {"Get IIS Property", {"TRUE", "", "3", "", "ServerComment", "NAME"}},
      {"Get IIS Property", {"TRUE", "", "3", "", "NoSuchProperty", "UNKNOWN"}},
      {"Set IIS Property", {"TRUE", "", "3", "", "ServerSize", "1"}},
      {"Control IIS Site", {"3", "2"}},
      {"Create Virtual Folder",
       {"", "C:\\web", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "0", "1", "TRUE", "index.htm", "", "TRUE",
        "FALSE", "FALSE", "", "3"}},
      {"Create Virtual Folder",
       {"app", "C:\\web\\app", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "3|AppPool1", "2", "TRUE", "", "",
        "TRUE", "FALSE", "FALSE", ".json=application/json", "3"}},
      {"Get IIS Property", {"FALSE", "", "3", "app", "Path", "PATH"}},
      {"Delete Virtual Folder", {"3", "app"}},
      {"IIS Anonymous User", {"ANON"}},
      {"Delete IIS Site", {"3"}},
  });
  // Site names are joined with $NEWLINE$ in the service's child order.
  EXPECT_EQ(GetVariable("LIST"), "Default Web Site$NEWLINE$Intranet");
  EXPECT_EQ(GetVariable("INDEX"), "2");
  // The lookup by site name is case-sensitive in the engine: "intranet" is not found, even though
  // the dll's own child lookup ignores case.
  EXPECT_EQ(GetVariable("NOINDEX"), "0");
  EXPECT_EQ(GetVariable("NAME"), "Shop");
  EXPECT_EQ(GetVariable("UNKNOWN"), "!ERROR!");
  EXPECT_EQ(GetVariable("PATH"), "C:\\web\\app");
  // This value comes from the dll's fallback for an IIsWebServer node that has no
  // AnonymousUserName set.
  EXPECT_EQ(GetVariable("ANON"), "IUSR_STANDIN");
  // The record line "create w3svc/4 … delete w3svc/4" is the anonymous-user statement working on a
  // site it creates and then deletes, before Delete IIS Site removes site 3.
  const std::string record = Record();
  // in order: what each statement asked of the server
  const char* expected[] = {
      "create w3svc/3\n",  // "auto" on a server with the sites 1 and 2
      "put w3svc/3 servercomment=Shop\nput w3svc/3 serverbindings=:80:\n",
      "put w3svc/3 logtype=1\nput w3svc/3 dontlog=False\n",
      "put w3svc/3 maxconnections=10\nput w3svc/3 serversize=0\nsetinfo w3svc/3\n",
      "put w3svc/3 serversize=1\nsetinfo w3svc/3\n",
      "start w3svc/3\npause w3svc/3\n",
      "create w3svc/3/Root\nput w3svc/3/Root path=C:\\web\n",
      "create w3svc/3/Root/app\n",
      "create w3svc/AppPools/AppPool1\nsetinfo w3svc/AppPools/AppPool1\nput w3svc/3/Root/app apppoolid=AppPool1\n",
      "appcreate2 w3svc/3/Root/app 1\nput w3svc/3/Root/app appfriendlyname=AppPool1\n",
      "put w3svc/3/Root/app accessscript=True\nput w3svc/3/Root/app accessexecute=True\n",
      "put w3svc/3/Root/app mimemap=(list)\nsetinfo w3svc/3/Root/app\n",
      "delete w3svc/3/Root/app\n",
      "create w3svc/4\nsetinfo w3svc/4\ndelete w3svc/4\n",
      "delete w3svc/3\n",
  };
  // Each step is searched from the end of the previous match. This enforces the order but allows
  // other lines in between.
  size_t at = 0;
  for (const char* step : expected) {
    const size_t found = record.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\nin\n" << record;
    at = found + std::strlen(step);
  }
  // The search starts just past the first "serverbindings", so it fails only if a second bindings
  // put was recorded.
  EXPECT_EQ(record.find("serverbindings", record.find("serverbindings") + 1), std::string::npos);  // no secure port
}

}  // namespace
}  // namespace vornik
