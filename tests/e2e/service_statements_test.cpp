// Services installed, started, stopped and deleted by built setups under Wine, with a small
// test service of our own: the configuration the statements give reaches the service
// manager exactly, and an uninstall removes what the install created.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <tlhelp32.h>
#include <winsvc.h>

#include <string>
#include <vector>

#include "engine/install/change_kinds.h"
#include "tests/e2e/native_test_util.h"

namespace vornik {
namespace {

using namespace native_test;

const char kServiceScript[] =
    "Set Variable: MODE install\n"
    "Set Variable: APP \"$TEMPDIR$svc app\"\n"
    "Set Variable: NATIVE_ERROR IGNORE\n"
    "If: MODE equals uninstall\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "  If: not RESULT equals COMPLETE\n"
    "    Terminate with Exit Code: 1\n"
    "  End\n"
    "  Terminate with Exit Code: 100\n"
    "End\n"
    "If: MODE equals delete\n"
    "  Control Service: VornikSvcB \"\" 2 TRUE\n"
    "  Check Service: VornikSvcB \"\" R\n"
    "  If: not R equals NOTINSTALLED\n"
    "    Terminate with Exit Code: 2\n"
    "  End\n"
    "  Terminate with Exit Code: 100\n"
    "End\n"
    "Install Service: vornik_test_service.exe $APP$ \"\" VornikSvcA \"Vornik Service A\" \"The first test service\" 0 "
    "FALSE \"\" \"\" 1 0 \"\" \"\" \"\"\n"
    "Install Service: vornik_test_service.exe \"$APP$\\b\" \"\" VornikSvcB \"Vornik Service B\" \"\" 1 TRUE \"\" "
    "\"RpcSs~+VornikGroup~Winmgmt\" 9 7 \"\" \"\" \"--b x\"\n"
    "Install Service: vornik_test_service.exe \"$APP$\\stuck\" \"\" VornikSvcStuck \"\" \"\" 0 FALSE \"\" \"\" 1 1 "
    "\"\" "
    "\"\" stuck\n"
    // an account with a password: the password goes to the service manager and nowhere else
    "Install Service: vornik_test_service.exe \"$APP$\\c\" \"\" VornikSvcC \"\" \"\" 0 FALSE \"\" \"\" 1 1 "
    ".\\nobody svc-pw-secret \"\"\n"
    "Check Service: VornikSvcA \"\" R\n"
    "If: not R equals STOPPED\n"
    "  Terminate with Exit Code: 10\n"
    "End\n"
    "Control Service: VornikSvcA \"\" 0 TRUE\n"
    "Check Service: VornikSvcA \"\" R\n"
    "If: not R equals RUNNING\n"
    "  Terminate with Exit Code: 11\n"
    "End\n"
    "Control Service: VornikSvcA \"\" 1 TRUE\n"
    "Check Service: VornikSvcA \"\" R\n"
    "If: not R equals STOPPED\n"
    "  Terminate with Exit Code: 12\n"
    "End\n"
    "Control Service: VornikSvcA \"\" 3 TRUE\n"  // 3 counts as 0: start
    "Check Service: VornikSvcA \"\" R\n"
    "If: not R equals RUNNING\n"
    "  Terminate with Exit Code: 13\n"
    "End\n"
    // a service that stays \"start pending\": the wait gives up and says so, the script goes on
    "Control Service: VornikSvcStuck \"\" 0 TRUE\n"
    "Check Service: VornikSvcStuck \"\" R\n"
    "If: not R equals STARTING\n"
    "  Terminate with Exit Code: 14\n"
    "End\n"
    // an unknown service
    "Control Service: VornikSvcNone \"\" 0 TRUE\n"
    "Check Service: VornikSvcNone \"\" R\n"
    "If: not R equals NOTINSTALLED\n"
    "  Terminate with Exit Code: 15\n"
    "End\n"
    "Apply Changes: \"\" RESULT TRUE FALSE\n"
    "Terminate with Exit Code: 100\n";

struct ServiceConfig {
  DWORD type = 0, start = 0, errors = 0;
  std::string path, display, dependencies;
  bool present = false;
};

ServiceConfig ReadConfig(const char* name) {
  ServiceConfig c;
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE s = m ? OpenServiceA(m, name, SERVICE_QUERY_CONFIG) : nullptr;
  if (s) {
    std::vector<BYTE> buf(8192);
    DWORD needed = 0;
    if (QueryServiceConfigA(s, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buf.data()), DWORD(buf.size()), &needed)) {
      auto* q = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buf.data());
      c.present = true;
      c.type = q->dwServiceType;
      c.start = q->dwStartType;
      c.errors = q->dwErrorControl;
      c.path = q->lpBinaryPathName ? q->lpBinaryPathName : "";
      c.display = q->lpDisplayName ? q->lpDisplayName : "";
      for (const char* d = q->lpDependencies; d && *d; d += strlen(d) + 1) c.dependencies += std::string(d) + "|";
    }
    CloseServiceHandle(s);
  }
  if (m) CloseServiceHandle(m);
  return c;
}

// Ends the processes whose program lies in `folder`.
void EndProcessesIn(const std::string& folder) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 p{};
  p.dwSize = sizeof p;
  for (BOOL more = Process32First(snap, &p); more; more = Process32Next(snap, &p)) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, p.th32ProcessID);
    if (!h) continue;
    char image[MAX_PATH * 2] = {};
    DWORD size = sizeof image;
    if (QueryFullProcessImageNameA(h, 0, image, &size) && _strnicmp(image, folder.c_str(), folder.size()) == 0) {
      TerminateProcess(h, 0);
      WaitForSingleObject(h, 5000);
    }
    CloseHandle(h);
  }
  CloseHandle(snap);
}

// What is left in a folder, for the failure message.
std::string Remaining(const std::string& folder) {
  std::string list;
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return list;
  do {
    const std::string name = d.cFileName;
    if (name == "." || name == "..") continue;
    list += " " + name;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) list += " [" + Remaining(folder + "\\" + name) + " ]";
  } while (FindNextFileA(h, &d));
  FindClose(h);
  return list;
}

void RemoveService(const char* name) {
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = m ? OpenServiceA(m, name, SERVICE_ALL_ACCESS) : nullptr;
  if (s) {
    SERVICE_STATUS st;
    ControlService(s, SERVICE_CONTROL_STOP, &st);
    DeleteService(s);
    CloseServiceHandle(s);
  }
  if (m) CloseServiceHandle(m);
}

// The dependency list as the service manager takes it: services, then load-ordering groups
// ("+"), each ended by a NUL, and a final NUL; the record stores "~" as "$NULL$".
TEST(ServiceStatements, DependencyList) {
  using std::string_literals::operator""s;
  EXPECT_EQ(kinds::ServiceDependencyList("RpcSs$NULL$+VornikGroup$null$Winmgmt"), "RpcSs\0Winmgmt\0+VornikGroup\0\0"s);
  EXPECT_EQ(kinds::ServiceDependencyList("a~~b+"), "a\0+b\0\0"s);
  EXPECT_EQ(kinds::ServiceDependencyList(""), "");
}

TEST(ServiceStatements, InstallControlAndUninstall) {
  for (const char* n : {"VornikSvcA", "VornikSvcB", "VornikSvcC", "VornikSvcStuck"}) RemoveService(n);
  std::string program;
  ASSERT_TRUE(ReadFileBytes(test::BuildFile("tests/e2e/vornik_test_service.exe"), program));
  auto setup = NativeSetup("services", kServiceScript, {{"vornik_test_service.exe", program}});
  const std::string app = setup->Temp() + "svc app", cache = setup->Temp() + "cache";
  EXPECT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EndProcessesIn(app + "\\stuck");

  ServiceConfig a = ReadConfig("VornikSvcA");
  ASSERT_TRUE(a.present);
  EXPECT_EQ(a.type & 0xff, DWORD(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(a.start, DWORD(SERVICE_DEMAND_START));
  EXPECT_EQ(a.errors, DWORD(SERVICE_ERROR_IGNORE));
  EXPECT_EQ(a.path, "\"" + app + "\\vornik_test_service.exe\"");
  EXPECT_EQ(a.display, "Vornik Service A");
  EXPECT_EQ(a.dependencies, "");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VornikSvcA", "Description"),
            "The first test service");
  ServiceConfig b = ReadConfig("VornikSvcB");
  ASSERT_TRUE(b.present);
  EXPECT_EQ(b.type, DWORD(SERVICE_WIN32_SHARE_PROCESS | SERVICE_INTERACTIVE_PROCESS));
  EXPECT_EQ(b.start, DWORD(SERVICE_DISABLED));
  EXPECT_EQ(b.errors, DWORD(SERVICE_ERROR_SEVERE));
  EXPECT_EQ(b.path, "\"" + app + "\\b\\vornik_test_service.exe\" --b x");
  // Wine's service manager keeps the first dependency only, and reports none; the list the
  // engine hands over is checked below
  EXPECT_EQ(
      RegString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VornikSvcB", "DependOnService").substr(0, 8),
      "7:RpcSs|");
  // the stalled wait is in the trace, with the service it waited for
  std::string trace;
  for (const std::string& line : setup->Trace()) trace += line + "\n";
  EXPECT_NE(trace.find("VornikSvcStuck"), std::string::npos);
  EXPECT_NE(trace.find("<NATIVE ERROR>"), std::string::npos);

  for (const std::string& line : setup->Trace()) EXPECT_EQ(line.find("svc-pw-secret"), std::string::npos) << line;
  for (const std::string& text : test::UndoLogTexts(cache + "\\" + kRevision + "\\" + kProduct))
    EXPECT_EQ(text.find("svc-pw-secret"), std::string::npos);

  // stop and delete
  EXPECT_EQ(RunNative(*setup, cache, "MODE=delete").exitCode, 100u);
  EXPECT_FALSE(ReadConfig("VornikSvcB").present);

  // the uninstall stops and deletes the rest, and takes the programs and folders away
  EXPECT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  EXPECT_FALSE(ReadConfig("VornikSvcA").present);
  EXPECT_FALSE(ReadConfig("VornikSvcStuck").present);
  EXPECT_FALSE(Exists(app)) << Remaining(app);
  for (const char* n : {"VornikSvcA", "VornikSvcB", "VornikSvcC", "VornikSvcStuck"}) RemoveService(n);
}

}  // namespace
}  // namespace vornik
