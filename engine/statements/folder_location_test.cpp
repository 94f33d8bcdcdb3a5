/*
 * Tests the "Get Folder Location" statement for each folder number 0 to 28, per user and for all
 * users, and its choice of 32- or 64-bit folders by bitness mode. FolderLocation runs the
 * statement into the FOLDER variable and reads that variable back. Each test starts by clearing
 * variables and bitness state so that earlier runs do not leak into it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/script/variables.h"
#include "engine/statements/system_test_support.h"

namespace vornik {
namespace {

using test::RunStatements;

std::string FolderLocation(int number, bool allUsers) {
  // The all-users flag is passed as the text "TRUE" or "FALSE". The result is whatever the
  // statement left in FOLDER.
  RunStatements({{"Get Folder Location", {"FOLDER", std::to_string(number), allUsers ? "TRUE" : "FALSE"}}});
  return GetVariable("FOLDER");
}

TEST(FolderLocation, ExistingFoldersEndingInABackslash) {
  ClearVariables();
  ResetBitness();
  // numbers a Wine prefix always has (it knows no profiles root, 19 for all users)
  const std::vector<int> always[] = {{2, 12, 13, 14, 15, 17, 18, 19, 20, 23, 25, 28},
                                     {2, 12, 13, 14, 15, 17, 18, 20, 23, 25, 28}};
  // always[allUsers] uses the bool as an index: row 0 holds the per-user numbers and row 1 the
  // all-users numbers.
  for (bool allUsers : {false, true}) {
    const std::vector<int>& expected = always[allUsers];
    for (int n = 0; n <= 28; ++n) {
      std::string folder = FolderLocation(n, allUsers);
      SCOPED_TRACE(std::to_string(n) + (allUsers ? " all users: " : ": ") + folder);
      if (folder.empty()) {
        // An empty result is allowed only for numbers missing from the row, so a listed number
        // that comes back empty fails here.
        EXPECT_EQ(std::find(expected.begin(), expected.end(), n), expected.end());
        continue;
      }
      EXPECT_EQ(folder.back(), '\\');
      // the quick launch folder is a name under the application data; the others exist
      if (n != 26) {
        EXPECT_TRUE(FolderExists(folder));
      }
    }
  }
  // no CD-ROM drive: an empty text, not a lone backslash
  std::string cd = FolderLocation(10, false);
  // A found CD-ROM must be a three-character drive root such as a letter, a colon and a backslash.
  EXPECT_TRUE(cd.empty() || (cd.size() == 3 && GetDriveTypeA(cd.c_str()) == DRIVE_CDROM)) << cd;
  // Numbers outside 0 to 28 give empty text for both flags.
  EXPECT_EQ(FolderLocation(29, false), "");
  EXPECT_EQ(FolderLocation(-1, true), "");
}

TEST(FolderLocation, SixtyFourBitModeGivesTheSixtyFourBitFolders) {
  ClearVariables();
  struct Case {
    const char* mode;
    int number;
    bool allUsers;
    const char* folder;
  } cases[] = {
      {"x64", 20, false, "C:\\Program Files\\"},         {"x64", 20, true, "C:\\Program Files\\Common Files\\"},
      {"x64", 23, false, "C:\\windows\\system32\\"},     {"ia64", 23, false, "C:\\windows\\system32\\"},
      {"Win32", 20, false, "C:\\Program Files (x86)\\"}, {"Win32", 20, true, "C:\\Program Files (x86)\\Common Files\\"},
      {"Win32", 23, false, "C:\\windows\\syswow64\\"},
  };
  for (const auto& c : cases) {
    // Resetting before each case keeps one case's mode from carrying over into the next.
    ResetBitness();
    SetBitnessMode(c.mode);
    EXPECT_TRUE(EqualsNoCase(FolderLocation(c.number, c.allUsers), c.folder)) << c.mode << " " << c.number;
    // Whatever the mode set for the run, the registry view must be back at KEY_WOW64_32KEY once
    // the statement ends.
    EXPECT_EQ(RegistryView(), REGSAM(KEY_WOW64_32KEY));  // the view is reset afterwards
  }
  ResetBitness();
}

}  // namespace
}  // namespace vornik
