// conlaunch as a whole, beside the stand-in for Mirrowen.exe; its output goes to a file
// that the test reads once the launcher has ended.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/launchers/win_test_support.h"

namespace vornik::testing {
namespace {

class Conlaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileW(BuiltFile(CONLAUNCH_EXE).c_str(), launcher_.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(BuiltFile(MIRROWEN_EXE).c_str(), (install_ / L"Mirrowen.exe").c_str(), FALSE));
    SetEnvironmentVariableW(L"MIRROWEN_TAG", tag_.c_str());
    SetEnvironmentVariableW(L"MIRROWEN_RECORD", record_.c_str());
  }
  UniqueHandle Start(const std::wstring& args) {
    return StartProcess(L"\"" + launcher_ + L"\" " + args, install_.path(), output_.handle());
  }
  std::string RecordedArgs() {
    std::string text = ReadWholeFile(record_), args;
    for (size_t at = 0; (at = text.find("\narg=", at)) != std::string::npos; ++at)
      args += "[" + text.substr(at + 5, text.find('\n', at + 1) - at - 5) + "]";
    return args;
  }

  TempFolder install_{L"conlaunch \u00fc"};
  const std::wstring launcher_ = install_ / L"conlaunch.exe";
  const std::wstring record_ = install_ / L"record.txt";
  const std::wstring tag_ = UniqueTag(L"conlaunch");
  OutputFile output_{install_ / L"output.txt"};
};

TEST_F(Conlaunch, RelaysOutputAsItIsAndSplitsArgumentsAtBlanks) {
  UniqueHandle process = Start(L"a \"b c\" 100% %s%n");
  ASSERT_TRUE(process);
  EXPECT_EQ(WaitForExit(process.get()), 0u);
  EXPECT_EQ(output_.Contents(), "out 100% %s%d%n [a] [b] [c] [100%] [%s%n]\r\nerr 5% of %x\r\n");
  EXPECT_EQ(RecordedArgs(), "[a][b][c][100%][%s%n]");
}

TEST_F(Conlaunch, ReturnsWhenTheOutputClosesNotWhenTheProcessEnds) {
  NamedEvent release(tag_ + L"-release");
  UniqueHandle process = Start(L"--close-output-then-wait");
  ASSERT_TRUE(process);
  // the application waits for the release, which comes only after the launcher has ended
  const DWORD code = WaitForExit(process.get());
  release.Set();
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(output_.Contents(), "out 100% %s%d%n [--close-output-then-wait]\r\nerr 5% of %x\r\n");
}

TEST_F(Conlaunch, WaitsForAChildThatHoldsTheOutput) {
  NamedEvent parentGone(tag_ + L"-parent-gone"), release(tag_ + L"-release");
  UniqueHandle process = Start(L"--hand-output-to-child");
  ASSERT_TRUE(process);
  ASSERT_TRUE(parentGone.WaitSet());
  // the application has ended, its child still holds the output: nothing is shown yet
  EXPECT_EQ(WaitForSingleObject(process.get(), 0), DWORD(WAIT_TIMEOUT));
  EXPECT_EQ(output_.Contents(), "");
  release.Set();
  EXPECT_EQ(WaitForExit(process.get()), 0u);
  EXPECT_EQ(output_.Contents(), "parent line\r\nchild line\r\n");
}

TEST_F(Conlaunch, MissingApplicationPrintsNothing) {
  ASSERT_TRUE(DeleteFileW((install_ / L"Mirrowen.exe").c_str()));
  UniqueHandle process = Start(L"a b");
  ASSERT_TRUE(process);
  EXPECT_EQ(WaitForExit(process.get()), 0u);
  EXPECT_EQ(output_.Contents(), "");
}

}  // namespace
}  // namespace vornik::testing
