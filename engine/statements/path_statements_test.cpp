#include "engine/statements/path_statements.h"

#include <gtest/gtest.h>

#include "engine/common/bitness.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "formats/text.h"
#include "formats/text_lines.h"
#include "tests/support/script_fixture.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

TEST(PathStatements, LongPathNameComponentByComponent) {
  test::ScratchFolder dir("long-path");
  ASSERT_TRUE(CreateDirectoryA((dir / "Mixed Case").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(dir / "Mixed Case\\File.TXT", ""));
  // the scratch folder itself as the file system names it
  const std::string root = LongPathName(dir.path());
  // The scratch folder's long form may differ from its given path only in letter case and the
  // trailing backslash.
  ASSERT_EQ(ToLowerAZ(root), ToLowerAZ(ExcludeTrailingBackslash(dir.path())));
  const std::string lowerRoot = ToLowerAZ(root);
  // the drive stays as given
  const std::string stored = lowerRoot.substr(0, 1) + root.substr(1);
  // In the last two cases the text is at least MAX_PATH long after one trailing backslash is
  // dropped, so it comes back otherwise unchanged. For example, 5000 backslashes become 4999.
  struct Case {
    std::string path, result;
  } cases[] = {
      {lowerRoot + "\\mixed case\\file.txt", stored + "\\Mixed Case\\File.TXT"},
      {lowerRoot + "\\MIXED CASE\\", stored + "\\Mixed Case"},              // one trailing backslash goes
      {"\"" + lowerRoot + "\\mixed case\"", stored + "\\Mixed Case"},         // and every double quote
      {lowerRoot + "\\missing\\file.txt", lowerRoot + "\\missing\\file.txt"},  // unchanged at the missing level
      {lowerRoot + "\\mixed case\\fil?.txt", lowerRoot + "\\mixed case\\fil?.txt"},  // no wildcard match
      {"C:\\", "C:"},
      {"C:", "C:"},
      {"", ""},
      {"\\\\server\\share", "\\\\server\\share"},
      {std::string(100000, 'x') + "\\", std::string(100000, 'x')},
      {std::string(5000, '\\'), std::string(4999, '\\')},
  };
  // Only the first 200 characters of a failing path are printed, so the long cases do not flood
  // the output.
  for (const auto& c : cases) EXPECT_EQ(LongPathName(c.path), c.result) << c.path.substr(0, 200);
}

TEST(PathStatements, ShortPathName) {
  test::ScratchFolder dir("short-path");
  ASSERT_TRUE(CreateDirectoryA((dir / "A Rather Long Folder Name").c_str(), nullptr));
  std::string shortName = ShortPathName(dir / "A Rather Long Folder Name");
  EXPECT_NE(shortName, "");
  EXPECT_EQ(shortName.find(' '), std::string::npos);
  // LongPathName turns the short form back into the full folder name, compared without regard to
  // case.
  EXPECT_EQ(ToLowerAZ(LongPathName(shortName)), ToLowerAZ(dir / "A Rather Long Folder Name"));
  EXPECT_EQ(ShortPathName(dir / "missing"), "");
  // Far longer than MAX_PATH, so the call either fails or reports a size that does not fit, and
  // both give an empty text.
  EXPECT_EQ(ShortPathName(std::string(100000, 'x')), "");
}

// Stand-ins for the WOW64 calls (a 64-bit process has none): they count.
int g_disabled = 0, g_reverted = 0;
BOOL WINAPI CountDisable(PVOID* old) {
  *old = nullptr;
  ++g_disabled;
  return TRUE;
}
BOOL WINAPI CountRevert(PVOID) {
  ++g_reverted;
  return TRUE;
}

TEST(PathStatements, RunWithRedirectionOffInA64BitMode) {
  test::ScratchFolder dir("redirection");
  Engine().TempFolder = dir.path();
  FsRedirectionCalls saved = FsRedirectionSystemCalls();
  FsRedirectionSystemCalls() = {CountDisable, CountRevert};
  SetBitnessMode("x64");
  RegisterPathStatements();
  DefineVariable("P", dir.path(), "test");
  Payload p = test::MakeScript({{"Get Temporary File", {"T"}}, {"Convert Path", {"P", "FALSE"}}});
  CompiledScript s(p);
  for (int32_t i = 0; i < s.Count(); ++i) {
    FindStatementHandler(s.Name(i))(s, i);
    // Each handler's redirection scope makes exactly one disable call and one revert call, so
    // after statement i the counters stand at i + 1.
    EXPECT_EQ(g_disabled, i + 1);
    EXPECT_EQ(g_reverted, i + 1);
    EXPECT_FALSE(FsRedirectionDisabled());
  }
  // GetTempFileNameA names the file with the "zel" prefix inside Engine().TempFolder, which is the
  // scratch folder here.
  EXPECT_TRUE(StartsWithNoCase(GetVariable("T"), dir.path() + "zel"));
  ResetBitness();
  FsRedirectionSystemCalls() = saved;
}

}  // namespace
}  // namespace vornik
