// applaunch as a whole: installed beside a bin folder that holds the stand-in for
// Mirrowen.exe, in a folder whose name has blanks and non-ASCII characters.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/launchers/win_test_support.h"

namespace vornik::testing {
namespace {

// The record the stand-in wrote: its command line, current folder and arguments.
struct Record {
  std::wstring command, folder;
  std::vector<std::wstring> args;
};
Record ReadRecord(const std::wstring& path) {
  Record record;
  std::string text = ReadWholeFile(path);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    std::wstring value = Utf8ToWide(line.substr(line.find('=') + 1));
    if (line.rfind("command=", 0) == 0) record.command = value;
    if (line.rfind("folder=", 0) == 0) record.folder = value;
    if (line.rfind("arg=", 0) == 0) record.args.push_back(value);
  }
  return record;
}

class Applaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(bin_.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(BuiltFile(APPLAUNCH_EXE).c_str(), launcher_.c_str(), FALSE));
  }
  void InstallApplication() {
    ASSERT_TRUE(CopyFileW(BuiltFile(MIRROWEN_EXE).c_str(), (bin_ + L"\\Mirrowen.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(BuiltFile(HOSTBRIDGE_DLL).c_str(), (bin_ + L"\\hostbridge.dll").c_str(), FALSE));
  }

  // Runs applaunch with `args` after its quoted name; the record of the application it
  // started, or nothing when it started none.
  std::optional<Record> Launch(const std::wstring& args) {
    NamedEvent recorded(UniqueTag(L"applaunch") + L"-recorded");
    const std::wstring tag = recorded.name().substr(0, recorded.name().size() - 9);
    const std::wstring record = install_ / UniqueTag(L"record");
    SetEnvironmentVariableW(L"MIRROWEN_TAG", tag.c_str());
    SetEnvironmentVariableW(L"MIRROWEN_RECORD", record.c_str());
    UniqueHandle process = StartProcess(L"\"" + launcher_ + L"\"   " + args);
    EXPECT_TRUE(process);
    if (!process) return std::nullopt;
    EXPECT_EQ(WaitForExit(process.get()), 0u);
    if (!recorded.WaitSet()) return std::nullopt;
    return ReadRecord(record);
  }

  TempFolder install_{L"Pellory Mirrowen \u00e9t\u00e9"};
  const std::wstring bin_ = install_ / L"bin";
  const std::wstring launcher_ = install_ / L"applaunch.exe";
};

TEST_F(Applaunch, SkipsTheSplashOnlyWhileAnInstanceHoldsTheMutex) {
  InstallApplication();
  const std::wstring target = bin_ + L"\\Mirrowen.exe";
  const std::wstring args = L"plain \"with blank\" \u00fcn\u00efc\u00f6d\u00e9 \u20ac\u6771 --flag=\"a b\"";

  auto alone = Launch(args);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->command, L"\"" + target + L"\" " + args);
  EXPECT_EQ(alone->folder, bin_);
  EXPECT_EQ(alone->args, (std::vector<std::wstring>{L"plain", L"with blank", L"\u00fcn\u00efc\u00f6d\u00e9",
                                                      L"\u20ac\u6771", L"--flag=a b"}));

  // a running application holds the mutex through hostbridge
  NamedEvent holding(UniqueTag(L"holder") + L"-holding");
  const std::wstring holderTag = holding.name().substr(0, holding.name().size() - 8);
  NamedEvent release(holderTag + L"-release");
  SetEnvironmentVariableW(L"MIRROWEN_TAG", holderTag.c_str());
  UniqueHandle holder = StartProcess(L"\"" + target + L"\" --hold-instance");
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holding.WaitSet());

  auto second = Launch(args);
  release.Set();
  EXPECT_EQ(WaitForExit(holder.get()), 0u);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->command, L"\"" + target + L"\" --l4j-no-splash " + args);
  EXPECT_EQ(second->folder, bin_);

  // once the holder has ended, the splash is back; no arguments leave a trailing blank
  auto third = Launch(L"");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->command, L"\"" + target + L"\" ");
  EXPECT_TRUE(third->args.empty());
}

// The error box blocks until someone closes it: this test is that someone.
struct ErrorBox {
  HWND window = nullptr;
  std::wstring caption, text;
};
BOOL CALLBACK CollectStaticText(HWND child, LPARAM box) {
  wchar_t className[32] = {}, text[256] = {};
  GetClassNameW(child, className, 32);
  GetWindowTextW(child, text, 256);
  if (_wcsicmp(className, L"Static") == 0 && text[0]) reinterpret_cast<ErrorBox*>(box)->text = text;
  return TRUE;
}
// The box's window exists before the box has filled in its caption and
// text: wait until it is visible and its message is there.
ErrorBox AwaitErrorBox(DWORD processId) {
  for (int tries = 0; tries < 600; ++tries) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner != processId || !IsWindowVisible(w)) continue;
      ErrorBox box;
      box.window = w;
      wchar_t caption[64] = {};
      GetWindowTextW(w, caption, 64);
      box.caption = caption;
      EnumChildWindows(w, CollectStaticText, reinterpret_cast<LPARAM>(&box));
      if (!box.text.empty()) return box;
    }
    Sleep(50);
  }
  return ErrorBox{};
}

TEST_F(Applaunch, MissingApplicationShowsTheErrorAndExitsWithOne) {
  UniqueHandle process = StartProcess(L"\"" + launcher_ + L"\" some args");
  ASSERT_TRUE(process);
  ErrorBox box = AwaitErrorBox(GetProcessId(process.get()));
  ASSERT_TRUE(box.window) << "no error box";
  EXPECT_EQ(box.caption, L"Launch Error");
  EXPECT_EQ(box.text, L"Error launching Mirrowen. Please contact Pellory Technical Support.");
  PostMessageW(box.window, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(WaitForExit(process.get()), 1u);
}

}  // namespace
}  // namespace vornik::testing
