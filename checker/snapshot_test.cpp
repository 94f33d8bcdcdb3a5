/*
 * Tests TakeSnapshot on small prefixes that FixturePrefix builds: what it records from drive C and
 * the three registry files, and that a registry file it cannot read is named in the error. Through
 * Compare, KindName and DescribeChange, it also tests the lines a range of changes produce. Each
 * DiffCase starts from a fresh prefix set up by Base, which is snapshotted before and after its
 * change, so the cases cannot affect one another.
 */
#include "checker/snapshot.h"

#include <gtest/gtest.h>

#include "checker/diff.h"
#include "checker/fixture_prefix.h"

namespace vornik::check {
namespace {

using test::FixturePrefix;

TEST(Snapshot, ReadsDriveCAndTheThreeRegistryFiles) {
  FixturePrefix prefix;
  prefix.File("Program Files/Mirrowen/readme.txt", "hello");
  prefix.Folder("Program Files/Mirrowen/empty");
  prefix.Registry("system.reg", "[Software\\\\Wow6432Node\\\\Pellory\\\\Mirrowen] 1\n\"Greeting\"=\"hi\"\n");
  prefix.Registry("user.reg", "[Software\\\\Pellory] 1\n@=dword:00000002\n");
  prefix.Registry("userdef.reg", "[Control Panel\\\\Desktop] 1\n\"X\"=\"1\"\n");
  const Snapshot snapshot = TakeSnapshot(prefix.path());

  // Paths start with "C:", use backslashes and keep their letter case.
  auto file = snapshot.files.find("C:\\Program Files\\Mirrowen\\readme.txt");
  ASSERT_NE(file, snapshot.files.end());
  EXPECT_EQ(file->second.size, 5u);
  // 5 bytes is below kHashedSize, so the contents are hashed.
  EXPECT_TRUE(file->second.hashed);
  EXPECT_TRUE(snapshot.files.at("C:\\Program Files\\Mirrowen\\empty").folder);
  // Folders that lie only on the way to a file are recorded too.
  EXPECT_TRUE(snapshot.files.at("C:\\Program Files").folder);

  // by path in lower case; the parents of a key the file names are keys too
  const KeyState& key = snapshot.keys.at("hklm\\software\\wow6432node\\pellory\\mirrowen");
  // The key keeps the file's spelling, under the root of its registry file.
  EXPECT_EQ(key.path, "HKLM\\Software\\Wow6432Node\\Pellory\\Mirrowen");
  EXPECT_EQ(key.values.at("greeting").data, "hi");
  // A parent is added with its spelling cut from the child's path. The loop stops at the root, so
  // "hklm" itself is never a key.
  EXPECT_EQ(snapshot.keys.at("hklm\\software\\wow6432node").path, "HKLM\\Software\\Wow6432Node");
  EXPECT_EQ(snapshot.keys.count("hklm"), 0u);
  // The file's @ value is stored under the empty name.
  EXPECT_EQ(snapshot.keys.at("hkcu\\software\\pellory").values.at("").type, kRegDword);
  EXPECT_EQ(snapshot.keys.at("hku\\.default\\control panel\\desktop").path, "HKU\\.Default\\Control Panel\\Desktop");
  // The root "HKU\.Default" holds a backslash, but the parent loop covers the whole root's length,
  // so it does not become a key.
  EXPECT_EQ(snapshot.keys.count("hku\\.default"), 0u);
  // One each: Greeting, the default value and X.
  EXPECT_EQ(snapshot.valueCount, 3u);
}

TEST(Snapshot, NamesWhatCannotBeRead) {
  FixturePrefix prefix;
  // With user.reg gone, reading it throws, and the message must name the file.
  std::filesystem::remove(prefix.path() + "/user.reg");
  try {
    TakeSnapshot(prefix.path());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("user.reg"), std::string::npos) << e.what();
  }
}

// A change to a prefix and the difference it makes, one line per entry (DescribeChange) with
// the kind it is grouped under.
struct DiffCase {
  const char* what;
  // A plain function pointer, so each case's lambda must capture nothing.
  void (*change)(const FixturePrefix&);
  std::vector<std::string> lines;
};

// Two keys with values. The cases that rewrite system.reg start from this text.
const char kBaseSystem[] =
    "[Software\\\\Pellory\\\\Mirrowen] 1\n\"Greeting\"=\"hi\"\n\"Count\"=dword:00000001\n"
    "[Software\\\\Classes\\\\.txt] 1\n@=\"txtfile\"\n";

void Base(const FixturePrefix& p) {
  p.File("Program Files/Mirrowen/readme.txt", "hello");
  // 10 bytes over kHashedSize, so it is compared by size and time, not hashed. That is the 1048586
  // bytes in the removal case.
  p.File("Program Files/Mirrowen/big.bin", std::string(kHashedSize + 10, 'x'));
  // The Start Menu folder already exists, so the shortcut case adds only the .lnk and no folder
  // lines.
  p.Folder("ProgramData/Microsoft/Windows/Start Menu/Programs");
  p.Registry("system.reg", kBaseSystem);
}

TEST(Snapshot, DifferencesByKind) {
  const DiffCase cases[] = {
      {"nothing", [](const FixturePrefix&) {}, {}},
      {"a file added, with its folder",
       [](const FixturePrefix& p) { p.File("Program Files/Other/a.txt", "abc"); },
       {"files: + C:\\Program Files\\Other (folder)", "files: + C:\\Program Files\\Other\\a.txt (3 bytes)"}},
      {"a file's contents changed at the same size",
       [](const FixturePrefix& p) { p.File("Program Files/Mirrowen/readme.txt", "jello"); },
       {"files: ~ C:\\Program Files\\Mirrowen\\readme.txt: 5 bytes -> 5 bytes, other contents"}},
      {"a file grew",
       [](const FixturePrefix& p) { p.File("Program Files/Mirrowen/readme.txt", "hello!"); },
       {"files: ~ C:\\Program Files\\Mirrowen\\readme.txt: 5 bytes -> 6 bytes"}},
      {"a folder removed",
       [](const FixturePrefix& p) { p.Remove("Program Files/Mirrowen"); },
       {"files: - C:\\Program Files\\Mirrowen (folder)",
        "files: - C:\\Program Files\\Mirrowen\\big.bin (1048586 bytes)",
        "files: - C:\\Program Files\\Mirrowen\\readme.txt (5 bytes)"}},
      {"shortcuts and tasks",
       [](const FixturePrefix& p) {
         // The new Tasks folders show as plain files, while the files inside them count as
         // scheduled tasks.
         p.File("ProgramData/Microsoft/Windows/Start Menu/Programs/Mirrowen.lnk", "L");
         p.File("windows/Tasks/Mirrowen.job", "J");
         p.File("windows/system32/Tasks/Mirrowen", "T");
       },
       {"shortcuts: + C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Mirrowen.lnk (1 byte)",
        "files: + C:\\windows\\Tasks (folder)", "scheduled tasks: + C:\\windows\\Tasks\\Mirrowen.job (1 byte)",
        "files: + C:\\windows\\system32\\Tasks (folder)",
        "scheduled tasks: + C:\\windows\\system32\\Tasks\\Mirrowen (1 byte)"}},
      {"a value changed, one added, one removed; letter case of a key ignored",
       [](const FixturePrefix& p) {
         // The upper-case key matches the old one, since keys are compared by lower-case path.
         // Changed and added values show the new spelling; the removed one shows the old.
         p.Registry("system.reg",
                    "[SOFTWARE\\\\Pellory\\\\Mirrowen] 1\n\"Greeting\"=\"hello\"\n\"New\"=\"n\"\n"
                    "[Software\\\\Classes\\\\.txt] 1\n@=\"txtfile\"\n");
       },
       {"registry: - HKLM\\Software\\Pellory\\Mirrowen\\Count = REG_DWORD 1 (0x1)",
        "registry: ~ HKLM\\SOFTWARE\\Pellory\\Mirrowen\\Greeting: REG_SZ \"hi\" -> REG_SZ \"hello\"",
        "registry: + HKLM\\SOFTWARE\\Pellory\\Mirrowen\\New = REG_SZ \"n\""}},
      {"a service and a file type with its class",
       [](const FixturePrefix& p) {
         // The file names only the leaf keys, so System, ControlSet001 and Services appear as
         // added parent keys. str(2) reads as REG_EXPAND_SZ, and @ shows as (Default).
         p.Registry("system.reg", std::string(kBaseSystem) +
                                      "[System\\\\ControlSet001\\\\Services\\\\MirrowenSvc] 1\n"
                                      "\"ImagePath\"=str(2):\"C:\\\\m.exe\"\n"
                                      "[Software\\\\Classes\\\\.mrw] 1\n@=\"Mirrowen.Doc\"\n"
                                      "[Software\\\\Classes\\\\Mirrowen.Doc\\\\shell\\\\open\\\\command] 1\n"
                                      "@=\"m.exe %1\"\n");
       },
       {"file types: + HKLM\\Software\\Classes\\.mrw (key)",
        "file types: + HKLM\\Software\\Classes\\.mrw\\(Default) = REG_SZ \"Mirrowen.Doc\"",
        "file types: + HKLM\\Software\\Classes\\Mirrowen.Doc (key)",
        "file types: + HKLM\\Software\\Classes\\Mirrowen.Doc\\shell (key)",
        "file types: + HKLM\\Software\\Classes\\Mirrowen.Doc\\shell\\open (key)",
        "file types: + HKLM\\Software\\Classes\\Mirrowen.Doc\\shell\\open\\command (key)",
        "file types: + HKLM\\Software\\Classes\\Mirrowen.Doc\\shell\\open\\command\\(Default) = REG_SZ \"m.exe %1\"",
        "registry: + HKLM\\System (key)", "registry: + HKLM\\System\\ControlSet001 (key)",
        "registry: + HKLM\\System\\ControlSet001\\Services (key)",
        "services: + HKLM\\System\\ControlSet001\\Services\\MirrowenSvc (key)",
        "services: + HKLM\\System\\ControlSet001\\Services\\MirrowenSvc\\ImagePath = REG_EXPAND_SZ \"C:\\m.exe\""}},
      {"an empty key left where a key with values was",
       [](const FixturePrefix& p) {
         // The key stays with no values, so only its two values are reported removed and not the
         // key itself.
         p.Registry("system.reg",
                    "[Software\\\\Pellory\\\\Mirrowen] 1\n[Software\\\\Classes\\\\.txt] 1\n@=\"txtfile\"\n");
       },
       {"registry: - HKLM\\Software\\Pellory\\Mirrowen\\Count = REG_DWORD 1 (0x1)",
        "registry: - HKLM\\Software\\Pellory\\Mirrowen\\Greeting = REG_SZ \"hi\""}},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.what);
    FixturePrefix prefix;
    Base(prefix);
    const Snapshot before = TakeSnapshot(prefix.path());
    c.change(prefix);
    std::vector<std::string> lines;
    // The lines come out in the order Compare returns the changes, and each is prefixed with its
    // kind's name.
    for (const Change& change : Compare(before, TakeSnapshot(prefix.path())))
      lines.push_back(std::string(KindName(change.kind)) + ": " + DescribeChange(change));
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
}  // namespace vornik::check
