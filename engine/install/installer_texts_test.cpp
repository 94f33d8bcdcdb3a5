// The texts of an installer run: command lines by run kind, the packed product code, the
// hand-over file, the trace header with its secrets masked, and the progress the installer's
// messages accumulate.
#include "engine/install/installer_texts.h"

#include <gtest/gtest.h>

#include "formats/comma_text.h"

namespace vornik {
namespace {

InstallerCommandInput Input() {
  InstallerCommandInput in;
  in.install = true;
  in.allUsers = true;
  in.targetFolder = "C:\\Program Files\\App";
  in.dataFolder = "C:\\Setup\\data\\";
  in.packageFolder = "C:\\Temp\\zel1\\";
  in.sourceFolder = "C:\\Setup\\data\\";
  in.mediaPath = "\\Setup\\";
  return in;
}

// The properties an install command line ends with: the target folder is quoted here while the
// source folders are not, unlike the case that sets quotePaths and quoteSourceList; the "removal"
// case keeps only the part from SRCDIR on, and "patch" replaces all of it.
const char kTail[] =
    "ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 ARPINSTALLLOCATION=\"C:\\Program Files\\App\" "
    "SRCDIR=C:\\Setup\\data\\ SOURCELIST=C:\\Setup\\data\\;C:\\Temp\\zel1\\ MEDIAPACKAGEPATH=\\Setup\\ REBOOT=R ";

// A table of run kinds: each case names what it tests, a change applied to the baseline input, and
// the whole command line expected back.
TEST(InstallerTexts, CommandLineOfEveryRunKind) {
  struct Case {
    const char* what;
    std::function<void(InstallerCommandInput&)> change;
    std::string expected;
  };
  // In every expected text the action comes first (ADDLOCAL, REINSTALL, ADVERTISE or REMOVE) and
  // ALLUSERS follows it, ahead of the optional switches and the tail.
  const Case cases[] = {
      {"first installation", [](InstallerCommandInput&) {}, std::string("ADDLOCAL=ALL ALLUSERS=1 ") + kTail},
      {"repair", [](InstallerCommandInput& in) { in.productInstalled = true; },
       std::string("REINSTALL=ALL REINSTALLMODE=vomus ALLUSERS=1 ") + kTail},
      {"install of an advertised product",
       [](InstallerCommandInput& in) {
         // productInstalled together with advertisedBefore gives ADDLOCAL with an empty ADVERTISE
         // in place of the repair line.
         in.productInstalled = true;
         in.advertisedBefore = true;
       },
       std::string("ADDLOCAL=ALL ADVERTISE=\"\" ALLUSERS=1 ") + kTail},
      {"advertisement", [](InstallerCommandInput& in) { in.advertise = true; },
       std::string("ADVERTISE=ALL ALLUSERS=1 ") + kTail},
      {"per user, without rollback and restart manager",
       [](InstallerCommandInput& in) {
         // allUsers off gives ALLUSERS="", and the two switches add DISABLEROLLBACK and
         // MSIRESTARTMANAGERCONTROL between it and the tail.
         in.allUsers = false;
         in.disableRollback = true;
         in.disableRestartManager = true;
       },
       std::string("ADDLOCAL=ALL ALLUSERS=\"\" DISABLEROLLBACK=1 MSIRESTARTMANAGERCONTROL=Disable ") + kTail},
      {"removal", [](InstallerCommandInput& in) { in.install = false; },
       "REMOVE=ALL ALLUSERS=1 SRCDIR=C:\\Setup\\data\\ SOURCELIST=C:\\Setup\\data\\;C:\\Temp\\zel1\\ "
       "MEDIAPACKAGEPATH=\\Setup\\ REBOOT=R "},
      {"removal with folders that have no short form",
       [](InstallerCommandInput& in) {
         in.install = false;
         in.quotePaths = in.quoteSourceList = true;
       },
       "REMOVE=ALL ALLUSERS=1 SRCDIR=\"C:\\Setup\\data\\\" SOURCELIST=\"C:\\Setup\\data\\;C:\\Temp\\zel1\\\" "
       "MEDIAPACKAGEPATH=\"\\Setup\\\" REBOOT=R "},
      {"patch", [](InstallerCommandInput& in) { in.patch = true; },
       "ADDLOCAL=ALL ALLUSERS=1 SRCDIR=C:\\Setup\\data\\ SRCDIREX=C:\\Setup\\data\\ "},
  };
  // Each case starts from a fresh Input(), so no change leaks into the next case, and a failure is
  // reported under the case's name.
  for (const Case& c : cases) {
    InstallerCommandInput in = Input();
    c.change(in);
    EXPECT_EQ(InstallerCommandLine(in), c.expected) << c.what;
  }
}

TEST(InstallerTexts, PackedProductCodeAndMediaPath) {
  // The first three groups are reversed character by character and each of the last eight bytes
  // has its two digits swapped: "4000" becomes "0004", "8000" becomes "0800" and "000000000001"
  // becomes "000000000010".
  EXPECT_EQ(PackedProductCode("{6B6B6B6B-2222-4000-8000-000000000001}"), "B6B6B6B6222200040800000000000010");
  EXPECT_EQ(PackedProductCode("{12345678-ABCD-EF01-2345-6789ABCDEF01}"), "87654321DCBA10FE32547698BADCFE10");
  EXPECT_EQ(PackedProductCode("not a code"), "");
  // The drive and the last folder are dropped: "C:\Setup\data\" gives "\Setup\", and "D:\data"
  // keeps only "\".
  EXPECT_EQ(MediaPathOf("C:\\Setup\\data\\"), "\\Setup\\");
  EXPECT_EQ(MediaPathOf("D:\\data"), "\\");
}

TEST(InstallerTexts, HandOverFileLeavesReservedNamesOutAndRestoresGonePaths) {
  HandOverInput in;
  in.dataFolder = "C:\\Setup\\data\\";
  in.mediaPath = "\\Setup\\";
  // The doubled backslashes of this property value come out single in the hand-over text.
  in.propertyText = ToCommaText({"AFILES1", "TRUE", "PFILES1_1", "C:\\\\Gone\\\\Folder"}, CommaRules::Records);
  // "allusers" and "SourceDir" are left out as reserved names, in any case; SILENT set to true
  // makes the result quiet and TITLE becomes its title.
  in.variablesText =
      ToCommaText({"AppName", "Acme", "allusers", "TRUE", "SourceDir", "x", "SILENT", "true", "TITLE", "Acme Setup"},
                  CommaRules::Variables);
  // The predicate answers false for every string it is given.
  auto none = [](const std::string&) { return false; };
  in.install = true;
  HandOverResult r = HandOverFileText(in, none);
  // Each record is name, value and "$ex", each on its own CRLF line: first SourceDir and
  // MEDIAPACKAGEPATH from the folders, then the properties, then the variables.
  EXPECT_EQ(r.text,
            "SourceDir\r\nC:\\Setup\\data\\\r\n$ex\r\nMEDIAPACKAGEPATH\r\n\\Setup\\\r\n$ex\r\n"
            "AFILES1\r\nTRUE\r\n$ex\r\nPFILES1_1\r\nC:\\Gone\\Folder\r\n$ex\r\n"
            "AppName\r\nAcme\r\n$ex\r\nSILENT\r\ntrue\r\n$ex\r\nTITLE\r\nAcme Setup\r\n$ex\r\n");
  EXPECT_TRUE(r.quiet);
  EXPECT_EQ(r.title, "Acme Setup");
  in.install = false;  // a removal: the path of the first installation is gone
  r = HandOverFileText(in, none);
  // On a removal PFILES1_1 takes the data folder in place of its recorded value.
  EXPECT_NE(r.text.find("PFILES1_1\r\nC:\\Setup\\data\\\r\n$ex"), std::string::npos);
  in.patch = true;
  in.sourceFolder = "E:\\src\\";
  r = HandOverFileText(in, none);
  // rfind at 0 tests for a prefix: with a patch the text starts with SourceDir and SRCDIREX, both
  // set to the source folder.
  EXPECT_EQ(r.text.rfind("SourceDir\r\nE:\\src\\\r\n$ex\r\nSRCDIREX\r\nE:\\src\\\r\n$ex\r\n", 0), 0u);
}

TEST(InstallerTexts, TraceHeaderMasksSecrets) {
  const std::string variables = ToCommaText(
      {"DBPassword", "hunter2", "TOKEN", "abc", "USER", "me", "SECRETVARIABLES", "token;other"}, CommaRules::Variables);
  // DBPassword is masked although the list does not name it, TOKEN matches "token" regardless of
  // case, and USER and the list itself stay as they are.
  const std::string masked = MaskSecretVariables(variables, "token;other");
  EXPECT_EQ(FromCommaText(masked),
            (TextList{"DBPassword", "*****", "TOKEN", "*****", "USER", "me", "SECRETVARIABLES", "token;other"}));
  LogHeaderInput in;
  in.caption = "Acme Setup";
  in.timeText = "14/12/2026 03:00:00";
  in.variablesText = "V";
  in.propertyText = "P";
  in.package = "C:\\t\\setup.msi";
  in.productCode = "{X}";
  in.dataFolder = "D\\";
  in.mediaPath = "M\\";
  in.shortPackageFolder = "C:\\t\\";
  // Each section heading is followed by its value, and the header ends with an empty line.
  EXPECT_EQ(InstallerLogHeader(in),
            (TextList{"=== Acme Setup: Applying Changes @14/12/2026 03:00:00 ===", "*** Variables ***", "V",
                      "*** Properties ***", "P", "*** MSI Database ***", "C:\\t\\setup.msi", "*** GUID ***", "{X}",
                      "*** Data Directory ***", "D\\", "*** Media Directory ***", "M\\", "*** MSI Directory ***",
                      "C:\\t\\", ""}));
  EXPECT_TRUE(IsReservedPropertyName("reboot"));
  EXPECT_TRUE(IsReservedPropertyName("SOURCEDIR"));
  EXPECT_FALSE(IsReservedPropertyName("GREETING"));
}

TEST(InstallerTexts, ProgressAccumulatesAndActionTexts) {
  InstallerProgress p;
  // Message type 0 with field 3 at 0 sets the total to 1000 and the direction to forward (1).
  p.Accumulate("1: 0 2: 1000 3: 0 4: 0 ");
  EXPECT_EQ(p.total, 1000);
  EXPECT_EQ(p.direction, 1);
  p.Accumulate("1: 2 2: 250 ");
  EXPECT_EQ(p.position, 250);
  // Type 3 with -50 takes the total from 1000 to 1050.
  p.Accumulate("1: 3 2: -50 ");
  EXPECT_EQ(p.total, 1050);
  // Type 1 with field 3 at 1 makes each ActionData advance by 10, so two calls move 250 to 270;
  // with field 3 at 0 ActionData leaves the position alone.
  p.Accumulate("1: 1 2: 10 3: 1 ");
  p.ActionData();
  p.ActionData();
  EXPECT_EQ(p.position, 270);
  p.Accumulate("1: 1 2: 10 3: 0 ");
  p.ActionData();
  EXPECT_EQ(p.position, 270);
  p.Accumulate("1: 0 2: 0 3: 1 ");  // a reset backwards keeps the total
  EXPECT_EQ(p.total, 1050);
  EXPECT_EQ(p.position, 0);
  p.Accumulate("1: 2 2: 30 ");
  // After the backward reset a type 2 step of 30 moves the position down, to -30.
  EXPECT_EQ(p.position, -30);
  p.Accumulate("garbage 1: 2 2: 99");  // not the form: nothing read, a reset by its zeros
  EXPECT_EQ(p.position, 0);
  // The text after the first period and space is returned; without a period the whole text comes
  // back.
  EXPECT_EQ(ActionStartText("Action 12:00:01: InstallFiles. Copying new files"), "Copying new files");
  EXPECT_EQ(ActionStartText("No period here"), "No period here");
  // The dots grow by one up to three and then start again at one.
  EXPECT_EQ(NextBusyDots(""), ".");
  EXPECT_EQ(NextBusyDots(".."), "...");
  EXPECT_EQ(NextBusyDots("..."), ".");
  EXPECT_EQ(TrimMessageEnd("Fatal error during installation.\r\n"), "Fatal error during installation");
  // The final period goes only when it is the text's sole period, so "a.b." is kept whole.
  EXPECT_EQ(DropSingleFinalPeriod("Failed."), "Failed");
  EXPECT_EQ(DropSingleFinalPeriod("a.b."), "a.b.");
}

}  // namespace
}  // namespace vornik
