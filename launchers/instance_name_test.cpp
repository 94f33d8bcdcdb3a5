#include "launchers/instance_name.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>

#include "engine/common/handles.h"

namespace vornik {
namespace {

InstanceNameParts SampleParts() {
  InstanceNameParts parts;
  parts.desktop = L"WinSta";
  parts.sessionHigh = 0x1234abcd;
  parts.sessionLow = 0xbeef;
  parts.user = L"alice";
  parts.domain = L"PELLORY";
  return parts;
}

TEST(InstanceName, PartsFollowInFixedOrderWhateverTheBits) {
  struct Case {
    unsigned flags;
    const wchar_t* expected;
  } cases[] = {
      {0, L"X"},
      {1, L"X-1234abcd0000beef"},
      {2, L"X-WinSta"},
      {3, L"X-WinSta-1234abcd0000beef"},
      {4, L"X-PELLORY-alice"},
      {5, L"X-1234abcd0000beef-PELLORY-alice"},
      {7, L"X-WinSta-1234abcd0000beef-PELLORY-alice"},
      {8 | 2, L"X-WinSta"},  // unknown bits are ignored
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeInstanceName(L"X", c.flags, SampleParts()), c.expected) << c.flags;
}

TEST(InstanceName, UnreadablePartsAreLeftOutOrStandIn) {
  InstanceNameParts none;
  EXPECT_EQ(ComposeInstanceName(L"X", 7, none), L"X-Win9x");  // no desktop name: the old systems' word
  InstanceNameParts noDomain = SampleParts();
  noDomain.domain.clear();
  EXPECT_EQ(ComposeInstanceName(L"X", 4, noDomain), L"X--alice");
  EXPECT_EQ(ComposeInstanceName(L"", 0, SampleParts()), L"");
}

TEST(InstanceName, NeverLongerThanTheLimit) {
  const InstanceNameParts parts = SampleParts();
  auto prefix = [](size_t n) { return std::wstring(n, L'p'); };

  EXPECT_EQ(ComposeInstanceName(prefix(300), 7, parts), prefix(259));
  // the desktop is cut to the room left
  EXPECT_EQ(ComposeInstanceName(prefix(255), 2, parts), prefix(255) + L"-Win");
  // the session needs more than nine characters of room, and is cut to it
  EXPECT_EQ(ComposeInstanceName(prefix(249), 1, parts), prefix(249) + L"-1234abcd0");
  EXPECT_EQ(ComposeInstanceName(prefix(250), 1, parts), prefix(250));
  // domain and user come whole or not at all: 15 characters need 16 of room
  EXPECT_EQ(ComposeInstanceName(prefix(243), 4, parts), prefix(243) + L"-PELLORY-alice");
  EXPECT_EQ(ComposeInstanceName(prefix(244), 4, parts), prefix(244));
}

// The name read from the system, checked against what this test reads for itself.
TEST(InstanceName, BuiltFromThisThreadAndProcess) {
  wchar_t desktop[256] = {};
  ASSERT_TRUE(GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop, sizeof desktop,
                                        nullptr));
  UniqueHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
  TOKEN_STATISTICS stats{};
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token.get(), TokenStatistics, &stats, sizeof stats, &size));
  wchar_t session[20];
  swprintf(session, 20, L"%08x%08x", unsigned(stats.AuthenticationId.HighPart), unsigned(stats.AuthenticationId.LowPart));

  const std::wstring name = UniqueInstanceName(L"X", 3);
  EXPECT_EQ(name, std::wstring(L"X-") + desktop + L"-" + session);
  EXPECT_EQ(name.size(), 2 + wcslen(desktop) + 17);
  for (size_t i = name.size() - 16; i < name.size(); ++i) EXPECT_TRUE(std::iswxdigit(name[i])) << name;
  EXPECT_EQ(UniqueInstanceName(L"X", 0), L"X");

  wchar_t user[65] = {};
  DWORD length = 65;
  ASSERT_TRUE(GetUserNameW(user, &length));
  wchar_t domain[65] = {};
  GetEnvironmentVariableW(L"USERDOMAIN", domain, 65);
  EXPECT_EQ(UniqueInstanceName(L"X", 4), std::wstring(L"X-") + domain + L"-" + user);
}

TEST(InstanceName, FirstHolderDecidesThenLaterCallsReturnAtOnce) {
  // an empty name names nothing and holds nothing
  EXPECT_FALSE(IsInstancePresent(L""));

  const std::wstring name = L"vornik-instance-test-" + std::to_wstring(GetCurrentProcessId());
  UniqueHandle other(CreateMutexW(nullptr, FALSE, name.c_str()));
  ASSERT_TRUE(other);
  EXPECT_TRUE(IsInstancePresent(name));
  // the name stays held by this process after the other holder lets go
  other.reset();
  UniqueHandle reopened(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  EXPECT_TRUE(reopened);
  // once held, a later call answers false without looking
  UniqueHandle third(CreateMutexW(nullptr, FALSE, (name + L"-b").c_str()));
  EXPECT_FALSE(IsInstancePresent(name + L"-b"));
}

}  // namespace
}  // namespace vornik
