// The command headers of the recording statements: derived from a statement's kind and first
// parameters (so an inserted statement leaves the other names), chosen with "@header", checked
// as installer property names, and listed as the properties the script publishes; and the
// package check a build makes.
#include "builder/command_headers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "builder/compiler.h"
#include "builder/package_check.h"
#include "formats/file_table.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

// The reader serves only src/main.zel; any other path cannot be read.
CompileResult Compile(const std::string& text) {
  return CompileScriptFile("src/main.zel", [&](const std::string& path, std::string& bytes) {
    if (path != "src/main.zel") return false;
    bytes = text;
    return true;
  });
}

// Returns the text of the first error, errors sorted by file, line and column, or an empty text
// when the script compiles.
std::string FirstError(const std::string& text) {
  try {
    Compile(text);
  } catch (const BuildErrors& e) {
    return e.errors().front().Text();
  }
  return std::string();
}

// statement index -> header
std::map<int, std::string> Headers(const Payload& p) {
  std::map<int, std::string> out;
  const TextList& t = p.commandHeaders.Lines();
  for (size_t k = 0; k + 1 < t.size(); k += 2) out[std::stoi(t[k + 1])] = t[k];
  return out;
}

// Statements 0 and 2 derive the same base from Software\Acme and Version, so statement 2 gets
// "_2". $VERSION$ and 2 come after two parameters were taken.
const char kScript[] =
    "Write Registry: \"\" 1 Software\\Acme Version $VERSION$ TRUE FALSE\n"
    "Create Folder: $TARGETDIR$\\logs\n"
    "Write Registry: \"\" 1 Software\\Acme Version 2 TRUE FALSE\n";

TEST(CommandHeaders, DerivedNamesStayWhenAStatementIsInserted) {
  const auto before = Headers(Compile(kScript).payload);
  EXPECT_EQ(before, (std::map<int, std::string>{{0, "WRITEREGISTRY_SOFTWARE_ACME_VERSION"},
                                                {1, "CREATEFOLDER_TARGETDIR_LOGS"},
                                                {2, "WRITEREGISTRY_SOFTWARE_ACME_VERSION_2"}}));
  // The two statements in front shift every index by two. Set Variable gets no header, and the new
  // Create Folder derives its own name.
  const auto after =
      Headers(Compile(std::string("Set Variable: X 1\nCreate Folder: $TEMP$\\other\n") + kScript).payload);
  EXPECT_EQ(after.at(2), before.at(0));
  EXPECT_EQ(after.at(3), before.at(1));
  EXPECT_EQ(after.at(4), before.at(2));
  EXPECT_EQ(after.at(1), "CREATEFOLDER_TEMP_OTHER");
}

TEST(CommandHeaders, ChosenNamesAndTheirChecks) {
  // With KEYS taken by statement 0, statement 2 no longer collides and keeps the base name. Each
  // Write Registry publishes three values and Create Folder one, in statement order.
  const CompileResult r = Compile(std::string("@header KEYS\n") + kScript);
  EXPECT_EQ(Headers(r.payload).at(0), "KEYS");
  EXPECT_EQ(
      PublishedProperties(r.payload),
      (std::vector<std::string>{"AKEYS", "PKEYS_1", "PKEYS_2", "PKEYS_3", "ACREATEFOLDER_TARGETDIR_LOGS",
                                "PCREATEFOLDER_TARGETDIR_LOGS_1", "AWRITEREGISTRY_SOFTWARE_ACME_VERSION",
                                "PWRITEREGISTRY_SOFTWARE_ACME_VERSION_1", "PWRITEREGISTRY_SOFTWARE_ACME_VERSION_2",
                                "PWRITEREGISTRY_SOFTWARE_ACME_VERSION_3"}));
  // The hyphen makes "Pmy-keys_1" invalid; the error points at the @header line.
  EXPECT_EQ(FirstError("@header my-keys\nCreate Folder: C:\\x\n"),
            "main.zel:1:1: error: @header \"my-keys\" does not make installer property names (letters, digits, "
            "\"_\" and \".\", a letter first, at most 68 characters)");
  EXPECT_EQ(FirstError("@header SAME\nCreate Folder: C:\\x\n@header SAME\nCreate Folder: C:\\y\n"),
            "main.zel:3:1: error: @header \"SAME\" is taken by another statement");
  EXPECT_NE(FirstError("@header NAME\nSet Variable: X 1\n").find("@header names the recording statement"),
            std::string::npos);
  EXPECT_NE(FirstError("Create Folder: C:\\x\n@header LAST\n").find("@header is not followed"), std::string::npos);
}

TEST(CommandHeaders, PropertyNames) {
  EXPECT_TRUE(IsValidPropertyName("AFILES3"));
  EXPECT_TRUE(IsValidPropertyName("_a.b9"));
  EXPECT_FALSE(IsValidPropertyName("A-B"));
  EXPECT_FALSE(IsValidPropertyName("1A"));
  EXPECT_FALSE(IsValidPropertyName(std::string(73, 'A')));
  // "*.*" holds no letter, so $SRC$ and $DST$ supply the part.
  EXPECT_EQ(DerivedHeaderName("Copy/Move Local Files", {"$SRC$", "*.*", "$DST$", "", "TRUE"}),
            "COPYMOVELOCALFILES_SRC_DST");
  // "1" holds no letter, so the kind stands alone.
  EXPECT_EQ(DerivedHeaderName("Set Environment", {"", "1"}), "SETENVIRONMENT");
}

#ifdef ZEL_MSI_BUILDER_TEST_PACKAGE
// This test is compiled only when a package path is defined, and of the three names exactly one
// warning, naming ANOWHERE, is expected.
TEST(PackageCheck, OpensThePackageAndLooksForTheProperties) {
  const PackageCheck c = CheckInstallerPackage(ZEL_MSI_BUILDER_TEST_PACKAGE, {"AFILES0", "ANOWHERE", "PNOWHERE_1"});
  EXPECT_EQ(c.error, "");
  ASSERT_TRUE(c.tablesRead);
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_NE(c.warnings[0].find("ANOWHERE"), std::string::npos);
}
#endif

// Plain text and a missing file give different errors. The written file is removed before the
// second check.
TEST(PackageCheck, RefusesWhatIsNoPackage) {
  const std::string path = "command_headers_test_not_a_package.msi";
  ASSERT_TRUE(WriteFileBytes(path, "not an installer database"));
  EXPECT_EQ(CheckInstallerPackage(path, {}).error, "not a Windows Installer package (it is not an installer database)");
  std::remove(path.c_str());
  EXPECT_EQ(CheckInstallerPackage("no_such_file.msi", {}).error, "cannot read the Windows Installer package");
}

}  // namespace
}  // namespace vornik
