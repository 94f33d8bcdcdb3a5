#include "engine/common/bitness.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/common/registry.h"

namespace vornik {
namespace {

TEST(Bitness, RegistryViewFollowsTheModeWhenSelected) {
  // the x86_64 build counts as the 32-bit engine on 64-bit Windows
  struct Case {
    const char* mode;
    bool select;
    REGSAM view;
  } cases[] = {
      {"Win32", false, KEY_WOW64_32KEY}, {"x64", false, KEY_WOW64_32KEY},  {"x64", true, KEY_WOW64_64KEY},
      {"ia64", true, KEY_WOW64_64KEY},   {"Win32", true, KEY_WOW64_32KEY}, {"bogus", true, KEY_WOW64_32KEY},
  };
  // The mode alone never changes the view; only SelectRegistryView applies it. "bogus" is ignored
  // and leaves "Win32", so even when selected it gives the 32-bit view.
  for (const auto& c : cases) {
    ResetBitness();
    SetBitnessMode(c.mode);
    if (c.select) SelectRegistryView();
    EXPECT_EQ(RegistryView(), c.view) << c.mode << " " << c.select;
    EXPECT_EQ(RegistryViewFlags(), RegistryView());
    ResetRegistryView();
    EXPECT_EQ(RegistryView(), REGSAM(KEY_WOW64_32KEY)) << c.mode;
  }
  ResetBitness();
  EXPECT_STREQ(BitnessMode(), "Win32");
  // ResetBitness calls ResetRegistryView, so the flag set through the older name is cleared too.
  SetRegistryView64(true);  // the older switch is the same state
  EXPECT_EQ(RegistryView(), REGSAM(KEY_WOW64_64KEY));
  ResetBitness();
  EXPECT_FALSE(RegistryView64());
}

TEST(Bitness, NoRedirectionToTurnOffInA64BitProcess) {
#ifdef _WIN64
  // A 64-bit process binds no calls, so DisableFsRedirection returns before it sets the flag.
  EXPECT_EQ(FsRedirectionSystemCalls().disable, nullptr);
  SetBitnessMode("x64");
  DisableFsRedirection();
  EXPECT_FALSE(FsRedirectionDisabled());
  ResetBitness();
#else
  GTEST_SKIP() << "the i686 build is checked on Windows";
#endif
}

// Stand-ins for the WOW64 calls: each records what it was given.
struct FakeCalls {
  static inline std::vector<std::string> log;
  static inline BOOL answer = TRUE;
  static inline int next = 0;
  static BOOL WINAPI Disable(PVOID* old) {
    *old = reinterpret_cast<PVOID>(static_cast<intptr_t>(++next));
    log.push_back("off" + std::to_string(next));
    return answer;
  }
  static BOOL WINAPI Revert(PVOID old) {
    log.push_back("on" + std::to_string(reinterpret_cast<intptr_t>(old)));
    return TRUE;
  }
};

class FsRedirection : public ::testing::Test {
 protected:
  void SetUp() override {
    // This works because FsRedirectionSystemCalls() returns a reference to its static; TearDown
    // puts the saved calls back.
    saved_ = FsRedirectionSystemCalls();
    FsRedirectionSystemCalls() = {FakeCalls::Disable, FakeCalls::Revert};
    FakeCalls::log.clear();
    FakeCalls::answer = TRUE;
    FakeCalls::next = 0;
    ResetBitness();
  }
  void TearDown() override {
    ResetBitness();
    FsRedirectionSystemCalls() = saved_;
  }
  FsRedirectionCalls saved_;
};

TEST_F(FsRedirection, InterpreterFlagKeepsOneDisablePerStatement) {
  DisableFsRedirection();  // mode "Win32": nothing
  EXPECT_TRUE(FakeCalls::log.empty());
  SetBitnessMode("x64");
  DisableFsRedirection();
  EXPECT_TRUE(FsRedirectionDisabled());
  // The thread already holds a value, so no "off2" is logged.
  DisableFsRedirection();  // already off: the kept value stays
  RevertFsRedirection();
  EXPECT_FALSE(FsRedirectionDisabled());
  RevertFsRedirection();  // the flag is clear: nothing
  EXPECT_EQ(FakeCalls::log, (std::vector<std::string>{"off1", "on1"}));
}

TEST_F(FsRedirection, WorkerThreadsKeepTheirOwnValue) {
  SetBitnessMode("ia64");
  DisableFsRedirection();
  // A new thread has its own held value, and the Worker caller is not blocked by the interpreter's
  // flag. It logs off2, and its scope end logs on2, before the main thread's on1.
  std::thread([] {
    WorkerFsRedirection worker;  // not stopped by the interpreter's flag
    EXPECT_TRUE(FsRedirectionDisabled());
  }).join();
  EXPECT_TRUE(FsRedirectionDisabled());  // the worker left the flag alone
  RevertFsRedirection();
  EXPECT_EQ(FakeCalls::log, (std::vector<std::string>{"off1", "off2", "on2", "on1"}));
}

// Only the disable checks the mode, so the revert still restores value 1.
TEST_F(FsRedirection, RevertRestoresAfterTheModeChangedBack) {
  SetBitnessMode("x64");
  DisableFsRedirection();
  SetBitnessMode("Win32");
  RevertFsRedirection();
  EXPECT_EQ(FakeCalls::log, (std::vector<std::string>{"off1", "on1"}));
}

TEST_F(FsRedirection, AFailedDisableLeavesNothingToRevert) {
  SetBitnessMode("x64");
  // With the disable failing, neither the held value nor the flag is set, so the later revert
  // returns at once.
  FakeCalls::answer = FALSE;
  DisableFsRedirection();
  EXPECT_FALSE(FsRedirectionDisabled());
  RevertFsRedirection();
  EXPECT_EQ(FakeCalls::log, (std::vector<std::string>{"off1"}));
}

TEST_F(FsRedirection, SystemViewScopeResetsBothAfterAFailure) {
  SetBitnessMode("x64");
  try {
    // When the throw unwinds the scope, its destructor resets the view to 32-bit and reverts the
    // redirection.
    SystemViewScope view;
    EXPECT_EQ(RegistryView(), REGSAM(KEY_WOW64_64KEY));
    EXPECT_TRUE(FsRedirectionDisabled());
    throw std::runtime_error("statement failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(RegistryView(), REGSAM(KEY_WOW64_32KEY));
  EXPECT_FALSE(FsRedirectionDisabled());
  EXPECT_EQ(FakeCalls::log, (std::vector<std::string>{"off1", "on1"}));
}

}  // namespace
}  // namespace vornik
