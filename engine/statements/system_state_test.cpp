/*
 * Runs the "Set 64 Bit Mode" and "System Restore" statements in process. The restore tests swap
 * the bound calls for FakeRestore's static functions in SetUp and put the saved ones back in
 * TearDown. FakeRestore records every point and removal in static vectors, and answers with a
 * fixed sequence number, a settable status and a settable return value. Begin runs a begin
 * statement whose result variable is RP and returns that variable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/bitness.h"
#include "engine/script/script_error.h"
#include "engine/script/variables.h"
#include "engine/statements/system_test_support.h"

namespace vornik {
namespace {

using test::RunStatements;

TEST(Set64BitMode, TheLastTrueParameterWins) {
  struct Case {
    const char* start;
    std::vector<std::string> params;
    const char* mode;
  } cases[] = {
      {"Win32", {"TRUE", "TRUE", "FALSE"}, "ia64"},
      {"Win32", {"FALSE", "FALSE", "TRUE"}, "x64"},
      {"Win32", {"TRUE", "TRUE", "TRUE"}, "x64"},
      {"x64", {"TRUE", "FALSE", "FALSE"}, "Win32"},
      {"x64", {"FALSE", "FALSE", "FALSE"}, "x64"},  // none true leaves the mode
      {"ia64", {"true", "", "-1"}, "ia64"},         // exact comparisons only
      {"Win32", {"", "", ""}, "Win32"},
  };
  for (const auto& c : cases) {
    // Reset before each case, so the mode left by the previous case cannot leak into the next
    // start.
    ResetBitness();
    SetBitnessMode(c.start);
    RunStatements({{"Set 64 Bit Mode", c.params}});
    EXPECT_STREQ(BitnessMode(), c.mode) << c.start << " " << c.params[0] << c.params[1] << c.params[2];
  }
  ResetBitness();
}

// A stand-in for the System Restore client library.
struct FakeRestore {
  // Shared by all tests through static storage; SetUp clears the vectors and sets status 0 and
  // TRUE, so each test starts from the same state.
  static inline std::vector<RESTOREPOINTINFOA> points;
  static inline std::vector<DWORD> removed;
  static inline DWORD status = 0;
  static inline BOOL answer = TRUE;
  static BOOL WINAPI Set(RESTOREPOINTINFOA* point, STATEMGRSTATUS* s) {
    points.push_back(*point);
    s->nStatus = status;
    // A fixed number, so a result of "4711" shows that the sequence went from the status into the
    // result variable.
    s->llSequenceNumber = 4711;
    return answer;
  }
  static DWORD WINAPI Remove(DWORD sequence) {
    removed.push_back(sequence);
    return 0;
  }
};

class SystemRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first call binds the library here; the copy lets TearDown restore it.
    saved_ = SystemRestoreSystemCalls();
    SystemRestoreSystemCalls() = {FakeRestore::Set, FakeRestore::Remove};
    FakeRestore::points.clear();
    FakeRestore::removed.clear();
    FakeRestore::status = 0;
    FakeRestore::answer = TRUE;
    ClearVariables();
  }
  void TearDown() override { SystemRestoreSystemCalls() = saved_; }
  // Parameters: 1 begin, 2 unread when beginning, 3 the result variable, 4 the description, 5 the
  // type.
  static std::string Begin(const std::string& type, const std::string& description = "d") {
    RunStatements({{"System Restore", {"TRUE", "", "RP", description, type}}});
    return GetVariable("RP");
  }
  SystemRestoreCalls saved_;
};

TEST_F(SystemRestore, BeginMapsTheTypeAndReturnsTheSequence) {
  struct Case {
    const char* type;
    DWORD restoreType;
  } cases[] = {{"0", APPLICATION_INSTALL},   {"1", MODIFY_SETTINGS},     {"2", APPLICATION_UNINSTALL},
               {"3", DEVICE_DRIVER_INSTALL}, {"4", APPLICATION_INSTALL}, {"-1", APPLICATION_INSTALL}};
  for (const auto& c : cases) {
    FakeRestore::points.clear();
    // Status 0 with TRUE gives an empty error word, so the variable holds the sequence number.
    EXPECT_EQ(Begin(c.type), "4711") << c.type;
    ASSERT_EQ(FakeRestore::points.size(), 1u);
    EXPECT_EQ(FakeRestore::points[0].dwEventType, DWORD(BEGIN_NESTED_SYSTEM_CHANGE));
    EXPECT_EQ(FakeRestore::points[0].dwRestorePtType, c.restoreType) << c.type;
  }
  // "x" makes IntegerOrError throw, but DefineFirst has already run, so RP still exists.
  EXPECT_THROW(Begin("x"), ScriptError);
  EXPECT_TRUE(VariableExists("RP"));
}

TEST_F(SystemRestore, TheDescriptionIsExpandedAndCut) {
  DefineVariable("APP", "Mirrowen", "test");
  Begin("0", "Install $APP$");
  EXPECT_STREQ(FakeRestore::points.back().szDescription, "Install Mirrowen");
  Begin("0", std::string(300, 'x'));
  // 300 characters come out as 63, the field's size less one; the zero-initialized last byte ends
  // the text.
  EXPECT_EQ(std::string(FakeRestore::points.back().szDescription), std::string(63, 'x'));  // and its zero
}

TEST_F(SystemRestore, FailuresBecomeErrorWords) {
  struct Case {
    DWORD status;
    BOOL answer;
    const char* word;
  } cases[] = {{10, FALSE, "SAFEMODE"},           {13, FALSE, "SEQUENCE"},   {80, FALSE, "FILERENAME"},
               {112, FALSE, "DISKFULL"},          {1058, FALSE, "DISABLED"}, {1359, FALSE, "INTERNAL"},
               {1460, FALSE, "TIMEOUT"},          {5, FALSE, "UNKNOWN"},     {0, FALSE, "UNINSTALLED"},
               {2147483647, FALSE, "UNINSTALLED"}};
  // Two cases give UNINSTALLED: 0 with FALSE is a failure without a status, and 2147483647 is the
  // unavailable status itself.
  for (const auto& c : cases) {
    FakeRestore::status = c.status;
    FakeRestore::answer = c.answer;
    EXPECT_EQ(Begin("0"), c.word) << c.status;
  }
  SystemRestoreSystemCalls() = SystemRestoreCalls();  // the library is missing
  EXPECT_EQ(Begin("0"), "UNINSTALLED");
  // With neither entry point bound, SetRestorePoint returns early and the null remove call is
  // skipped.
  RunStatements({{"System Restore", {"FALSE", "", "", "", "", "12", "TRUE"}}});  // nothing to call
}

TEST_F(SystemRestore, EndClosesAndRemovesANumberedPoint) {
  DefineVariable("SEQ", "77", "test");
  RunStatements({{"System Restore", {"FALSE", "", "", "", "", "$SEQ$", "TRUE"}},
                 {"System Restore", {"FALSE", "", "", "", "", "78", "FALSE"}},
                 {"System Restore", {"FALSE", "", "", "", "", "seventy", "TRUE"}},
                 {"System Restore", {"FALSE", "", "", "", "", "", "TRUE"}}});
  // Only 77 and 78 reach the library, because "seventy" and the empty text fail ParseInt64 and
  // return before any call; only the first statement asks for removal.
  ASSERT_EQ(FakeRestore::points.size(), 2u);
  EXPECT_EQ(FakeRestore::points[0].dwEventType, DWORD(END_NESTED_SYSTEM_CHANGE));
  EXPECT_EQ(FakeRestore::points[0].llSequenceNumber, 77);
  EXPECT_EQ(FakeRestore::points[1].llSequenceNumber, 78);
  EXPECT_EQ(FakeRestore::removed, std::vector<DWORD>{77});
}

}  // namespace
}  // namespace vornik
