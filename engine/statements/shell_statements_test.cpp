// The shell statements' own side, in process: the decoration lists for the pin step, and
// what they publish in Windows Installer mode (command headers, short-and-long names).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/install/installer_properties.h"
#include "engine/install/shell_links.h"
#include "engine/script/global_lists.h"
#include "engine/script/script_error.h"
#include "engine/script/variables.h"
#include "engine/statements/program_statements.h"
#include "engine/statements/system_test_support.h"

namespace vornik {
namespace {

std::string Property(const std::string& name) {
  const TextList& p = InstallerProperties();
  for (size_t k = 0; k + 1 < p.size(); k += 2)
    if (p[k] == name) return p[k + 1];
  return "<none>";
}

// Registers the shell statements on every call, so each test can run them without relying on an
// earlier registration.
void RunShell(const std::vector<test::Stmt>& statements) {
  RegisterShellStatements();
  test::RunStatements(statements);
}

// target, name, folder, description, arguments, working folder, icon, index, show
test::Stmt Shortcut(const std::string& name, const std::string& icon, const std::string& index,
                    const std::string& show) {
  // Only the name, icon, index and show parameters vary. The target, folder, description,
  // arguments and working folder are the same for every shortcut, so the expectations below can
  // compare against fixed text.
  return {"Create Shortcut",
          {"C:\\app\\tool.exe", name, "C:\\menu", "Its description", "-a", "C:\\work", icon, index, show}};
}

TEST(ShellStatements, DecorationsAndInstallerNames) {
  DefineVariable("NATIVE_ENGINE", "FALSE", "test");  // Windows Installer mode
  ClearInstallerProperties();
  InstallerShortcutList().clear();
  ShortcutDecorations() = ShortcutDecorationLists();
  // Pairs each of the three shortcuts with one header. The header text then appears in the names
  // each shortcut publishes: PH0_n and AH0 for the first, PH1_1 and PH2_1 for the others.
  GlobalLists().commandHeaders = HashedList({"H0", "0", "H1", "1", "H2", "2"});
  // The first shortcut gives an identity ("0|Vornik.Manual") and a pin text ("0|X"). The second
  // marks itself not-new with "|TRUE". The third has "|FALSE", an empty identity and an empty pin
  // text, so it adds nothing to any decoration list.
  RunShell({Shortcut("Program Manual", "tool.ico", "0|Vornik.Manual", "0|X"),
            Shortcut("Pr gram", "tool.ico|TRUE", "1", "1"), Shortcut(" Abcdefgh", "tool.ico|FALSE", "2|", "2|")});
  // Wine reports Windows 7: identities and not-new marks are kept; an empty pin text adds no entry
  const ShortcutDecorationLists& d = ShortcutDecorations();
  // Each decoration entry names the link by folder, backslash, shortcut name and ".lnk".
  EXPECT_EQ(d.appIds, (TextList{"C:\\menu\\Program Manual.lnk", "Vornik.Manual"}));
  EXPECT_EQ(d.notNew, (TextList{"C:\\menu\\Pr gram.lnk"}));
  EXPECT_EQ(d.pins, (TextList{"C:\\menu\\Program Manual.lnk|X|C:\\app\\tool.exe"}));
  // Each shortcut contributes three entries: its folder property name, its short|long name, and
  // its description. The short name is the first six characters plus "~1". "Pr gram" keeps its
  // inner space in "Pr gra~1", while " Abcdefgh" loses its leading one in "Abcde~1".
  EXPECT_EQ(InstallerShortcutList(),
            (TextList{"PH0_1", "Progra~1|Program Manual", "Its description", "PH1_1", "Pr gra~1|Pr gram",
                      "Its description", "PH2_1", "Abcde~1| Abcdefgh", "Its description"}));
  // The numbered properties of the first shortcut run in this order: folder, target, arguments,
  // working folder. None of them follows the parameter order of the statement.
  EXPECT_EQ(Property("AH0"), "TRUE");
  EXPECT_EQ(Property("PH0_1"), "C:\\menu");
  EXPECT_EQ(Property("PH0_2"), "C:\\app\\tool.exe");
  EXPECT_EQ(Property("PH0_3"), "-a");
  EXPECT_EQ(Property("PH0_4"), "C:\\work");

  // a statement without a command header cannot publish
  GlobalLists().commandHeaders = HashedList(TextList{});
  // ADD_FAILURE is reached only when no ScriptError is thrown. Any other exception escapes the
  // catch and fails the test.
  try {
    RunShell({Shortcut("X", "", "", "")});
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_STREQ(e.what(), "Unable to obtain command headers. Please rebuild your project.");
  }
  // The decoration lists, properties and shortcut list are process-wide, so they are emptied here
  // and later tests start clean.
  ShortcutDecorations() = ShortcutDecorationLists();
  ClearInstallerProperties();
  InstallerShortcutList().clear();
}

TEST(ShellStatements, FileTypesAndServicesPublishTheirParameters) {
  DefineVariable("NATIVE_ENGINE", "FALSE", "test");
  ClearInstallerProperties();
  InstallerFileTypeList().clear();
  // One header per statement, in run order: F0 for "Create File Type", F1 for "Advertised File
  // Type", F2 for "Control Service".
  GlobalLists().commandHeaders = HashedList({"F0", "0", "F1", "1", "F2", "2"});
  RegisterServiceStatements();
  RunShell({{"Create File Type", {"Vornik.Doc", "C:\\\\app\\\\tool.exe", "A document", "C:\\app\\doc.ico", "3"}},
            {"Advertised File Type", {"Vornik.Adv", "", "Advertised"}},
            {"Control Service", {"VornikSvc", "--start now", "0", "TRUE"}}});
  EXPECT_EQ(Property("PF0_1"), "Vornik.Doc");
  EXPECT_EQ(Property("PF0_2"), "C:\\app\\tool.exe");  // doubled backslashes collapse
  EXPECT_EQ(Property("PF0_5"), "3");
  // The advertised type publishes no PF1_ properties. It adds its name twice and then its
  // description to the file-type list, and sets AF1 to TRUE.
  EXPECT_EQ(InstallerFileTypeList(), (TextList{"Vornik.Adv", "Vornik.Adv", "Advertised"}));
  EXPECT_EQ(Property("AF1"), "TRUE");
  EXPECT_EQ(Property("PF2_1"), "VornikSvc");
  EXPECT_EQ(Property("PF2_2"), "--start now");
  ClearInstallerProperties();
  InstallerFileTypeList().clear();
  // The headers are left empty so later tests do not inherit these ones.
  GlobalLists().commandHeaders = HashedList(TextList{});
}

}  // namespace
}  // namespace vornik
