// The administration library pair against the stand-in administration object: each export
// creates, reads, changes and deletes what it says, through the engine's call wrapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "engine/statements/iis_statements.h"
#include "tests/iis/iis_test_support.h"

namespace vornik {
namespace {

using test::IisStandIn;

// Runs both built libraries against the administration object; Config() and Calls() give the texts
// that the saved configuration and the call record formats are searched in.
class IisLibrary : public IisStandIn {
 protected:
  const std::string plain = test::BuildFile("engine/iis/ahadmin_wrapper.dll");
  const std::string ex = test::BuildFile("engine/iis/ahadmin_wrapper_ex.dll");

  // Returns the text up to the first NUL that the export writes into the 'x'-filled buffer.
  std::string Text(const char* name) {
    std::vector<char> buffer(kIisBufferSize, 'x');
    EXPECT_TRUE(CallIisLibraryVoid(plain, name, buffer.data(), kIisBufferSize));
    return buffer.data();
  }
  // The property's text, or "(failed)".
  std::string Get(int32_t site, const char* folder, const char* name, bool extended = false) {
    std::vector<char> buffer(kIisBufferSize, '\0');
    // The 0 is the wrapper's default result, which also comes back when the library or export is
    // missing, shown as "(failed)".
    const uint8_t ok = CallIisLibrary<uint8_t>(extended ? ex : plain, extended ? "GetIISPropertyEx" : "GetIISProperty",
                                               uint8_t(0), site, folder, name, buffer.data(), kIisBufferSize);
    return ok ? std::string(buffer.data()) : "(failed)";
  }
  uint8_t Set(int32_t site, const char* folder, const char* name, const char* value, bool extended = false) {
    return CallIisLibrary<uint8_t>(extended ? ex : plain, extended ? "SetIISPropertyEx" : "SetIISProperty", uint8_t(0),
                                   site, folder, name, value);
  }
  // Passes fixed site settings; of these the reads below check 120 as ConnectionTimeout and 50 as
  // maxconnections. -1 is the wrapper's default result.
  int32_t CreateSite(const char* name, const char* number, const char* port) {
    return CallIisLibrary<int32_t>(plain, "CreateIISSite", -1, name, number, "", "", port, "", int32_t(120), 1, 1, 0, 0,
                                   0, 1, int32_t(50), int32_t(0));
  }
};

TEST_F(IisLibrary, SitesAreCreatedListedChangedAndDeleted) {
  EXPECT_EQ(CreateSite("Shop", "auto", "80"), 1);  // not a number: the first free one
  EXPECT_EQ(CreateSite("Blog", "7", ""), 7);
  // Sites come back in creation order, joined by the $NEWLINE$ marker.
  EXPECT_EQ(Text("GetIISSiteList"), "Shop$NEWLINE$Blog");
  int32_t index = -1;
  // Names compare with letter case, so "blog" and the empty name both give 0.
  for (const auto& c : std::vector<std::pair<const char*, int32_t>>{{"Blog", 7}, {"Shop", 1}, {"blog", 0}, {"", 0}}) {
    EXPECT_TRUE(CallIisLibraryVoid(plain, "GetIISSiteIndex", c.first, &index));
    EXPECT_EQ(index, c.second) << c.first;
  }
  const struct {
    int32_t site;
    const char* name;
    const char* value;
  } reads[] = {
      {1, "ServerComment", "Shop"},      {1, "ServerBindings", ":80:"},     {7, "ServerBindings", ""},
      {1, "ConnectionTimeout", "120"},   {1, "maxconnections", "50"},       {1, "ServerAutoStart", "True"},
      {1, "NoSuchProperty", "(failed)"}, {99, "ServerComment", "(failed)"},
  };
  // A missing property or an unknown site, such as 99, reads as "(failed)".
  for (const auto& r : reads) EXPECT_EQ(Get(r.site, "", r.name), r.value) << r.site << " " << r.name;
  EXPECT_EQ(Set(1, "", "ServerComment", "Shop Two"), 1);
  // Two bindings separated by the marker; the second, with no address, is saved as "*:81:", as
  // checked three lines down.
  EXPECT_EQ(Set(1, "", "ServerBindings", "10.0.0.1:8080:shop$NEWLINE$:81:"), 1);
  EXPECT_EQ(Set(1, "", "NoSuchProperty", "1"), 0);
  EXPECT_EQ(Get(1, "", "ServerComment"), "Shop Two");
  EXPECT_EQ(Get(1, "", "ServerBindings"), "10.0.0.1:8080:shop$NEWLINE$:81:");
  EXPECT_NE(Config().find("bindingInformation\t*:81:"), std::string::npos);

  EXPECT_EQ(CallIisLibrary<int32_t>(plain, "ControlIISSite", -1, int32_t(1), int32_t(1)), 1);
  EXPECT_EQ(CallIisLibrary<int32_t>(plain, "ControlIISSite", -1, int32_t(1), int32_t(3)), 1);
  EXPECT_EQ(CallIisLibrary<int32_t>(plain, "ControlIISSite", -1, int32_t(99), int32_t(0)), 0);
  // The record must hold a Stop directly followed by a Start for site 1; site 99 fails without
  // recording.
  EXPECT_NE(Calls().find("execute Stop site 1\nexecute Start site 1\n"), std::string::npos) << Calls();

  EXPECT_EQ(CallIisLibrary<int32_t>(plain, "DeleteIISSite", -1, int32_t(7)), 1);
  // The second delete finds no site 7 and returns 0.
  EXPECT_EQ(CallIisLibrary<int32_t>(plain, "DeleteIISSite", -1, int32_t(7)), 0);
  EXPECT_EQ(Text("GetIISSiteList"), "Shop Two");
  EXPECT_EQ(Text("GetIISAnonUser"), "IUSR");
}

TEST_F(IisLibrary, FoldersCarryTheirSettings) {
  ASSERT_EQ(CreateSite("Shop", "3", "80"), 3);
  // Of these arguments only the values read back below are checked: the default document list
  // loses its space after the comma, the type list is saved as fileExtension and mimeType pairs,
  // and the pool as a name attribute.
  ASSERT_EQ(CallIisLibrary<int32_t>(plain, "CreateIISSiteFolder", -1, "app", int32_t(3), "C:\\web\\app", 0, 1, 0, 1, 1,
                                    0, int32_t(2), int32_t(1), 1, "index.htm, default.htm", "", 1, 0, 0,
                                    ".json=application/json,.log=text/plain", "ShopPool"),
            1);
  ASSERT_EQ(CallIisLibrary<int32_t>(plain, "CreateIISSiteFolder", -1, "img", int32_t(3), "C:\\web\\img", 0, 1, 0, 0, 1,
                                    0, int32_t(0), int32_t(0), 0, "", "", 1, 1, 0, "", ""),
            1);
  const struct {
    const char* folder;
    const char* name;
    const char* value;
  } reads[] = {
      {"app", "Path", "C:\\web\\app"},
      {"Root/app", "Path", "C:\\web\\app"},
      {"app", "AppPoolId", "ShopPool"},
      {"app", "AccessRead", "True"},
      {"app", "AccessScript", "True"},
      {"app", "AccessExecute", "False"},
      {"app", "DefaultDoc", "index.htm,default.htm"},
      {"app", "EnableDirBrowsing", "True"},
      {"app", "AuthAnonymous", "True"},
      {"app", "AuthNTLM", "False"},
      {"app", "DontLog", "False"},
      {"img", "Path", "C:\\web\\img"},
      {"img", "AccessScript", "False"},
      {"img", "AuthNTLM", "True"},
      {"gone", "Path", "(failed)"},
  };
  for (const auto& r : reads) EXPECT_EQ(Get(3, r.folder, r.name), r.value) << r.folder << " " << r.name;
  EXPECT_NE(Config().find("A\tfileExtension\t.json\nA\tmimeType\tapplication/json"), std::string::npos) << Config();
  EXPECT_NE(Config().find("A\tname\tShopPool"), std::string::npos);

  // the extended library also takes an IIS 7 address; the plain one does not
  EXPECT_EQ(Set(3, "img", "system.webServer/asp@scriptLanguage", "JScript", true), 1);
  EXPECT_EQ(Get(3, "img", "system.webServer/asp@scriptLanguage", true), "JScript");
  EXPECT_EQ(Get(3, "img", "system.webServer/asp@scriptLanguage"), "(failed)");
  // The extended library still takes the old property names.
  EXPECT_EQ(Get(3, "img", "AccessRead", true), "True");

  EXPECT_EQ(CallIisLibrary<int32_t>(plain, "DeleteIISSiteFolder", -1, int32_t(3), "app"), 1);
  EXPECT_EQ(CallIisLibrary<int32_t>(plain, "DeleteIISSiteFolder", -1, int32_t(3), "img"), 1);
  EXPECT_EQ(CallIisLibrary<int32_t>(plain, "DeleteIISSiteFolder", -1, int32_t(3), "img"), 0);
  EXPECT_EQ(Get(3, "app", "Path"), "(failed)");
  // With its folders gone, the site root keeps its default path.
  EXPECT_EQ(Get(3, "", "Path"), "%SystemDrive%\\inetpub\\wwwroot");
}

// An output text is cut to the buffer it is given, and ends there.
TEST_F(IisLibrary, OutputTextsFitTheirBuffer) {
  char buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  // A size of 3 leaves room for two letters and the terminator: "IUSR" becomes "IU" with the NUL
  // at index 2, and index 3 keeps its 'x'.
  EXPECT_TRUE(CallIisLibraryVoid(plain, "GetIISAnonUser", buffer, int32_t(3)));
  EXPECT_EQ(std::string(buffer), "IU");
  EXPECT_EQ(buffer[3], 'x');
}

// The 64-bit helper program that the 32-bit library runs on 64-bit Windows: the call's texts
// in hexadecimal, the result text back in hexadecimal, the number as the exit code.
TEST_F(IisLibrary, HelperProgramRunsACall) {
  ASSERT_EQ(CreateSite("Shop", "4", "80"), 4);
  test::ScratchFolder scratch("iis-helper");
  const std::string helper = test::BuildFile("engine/iis/ahadmin_helper64.exe"), out = scratch / "out.txt";
  // Each byte becomes two lowercase digits, high half first: "Shop" gives "53686f70".
  const auto hex = [](const std::string& text) {
    std::string h;
    for (unsigned char c : text) {
      static const char digits[] = "0123456789abcdef";
      h += digits[c >> 4];
      h += digits[c & 15];
    }
    return h;
  };
  test::RunOptions options;
  options.errorFile = out;
  // The site index 4 comes back as the exit code; the result text goes to the error file.
  EXPECT_EQ(test::RunProgram("\"" + helper + "\" " + hex("GetIISSiteIndex") + " " + hex("Shop"), options).exitCode, 4u);
  // Removed so that the file read below holds only the next call's output.
  DeleteFileA(out.c_str());
  // The site number goes as hexadecimal text, and "-" takes the place of the empty folder.
  EXPECT_EQ(test::RunProgram(
                "\"" + helper + "\" " + hex("GetIISProperty") + " " + hex("4") + " - " + hex("ServerComment"), options)
                .exitCode,
            1u);
  EXPECT_EQ(test::ReadWhole(out), hex("Shop"));
}

// The call wrapper: a missing export or library gives the default result.
TEST(IisCallWrapper, MissingExportGivesTheDefault) {
  const std::string plain = test::BuildFile("engine/iis/ahadmin_wrapper.dll");
  char buffer[16] = "unchanged";
  // The plain library has no extended export, so the default 0 comes back and the buffer is left
  // as it was.
  EXPECT_EQ(CallIisLibrary<uint8_t>(plain, "GetIISPropertyEx", uint8_t(0), int32_t(1), "", "Path", buffer,
                                    int32_t(sizeof buffer)),
            0);
  EXPECT_EQ(CallIisLibrary<int32_t>(plain, "NoSuchExport", int32_t(-7)), -7);
  // A library file that does not exist also gives the default, here -3.
  EXPECT_EQ(CallIisLibrary<int32_t>(plain + ".missing", "DeleteIISSite", int32_t(-3), int32_t(1)), -3);
  EXPECT_FALSE(CallIisLibraryVoid(plain, "NoSuchExport"));
  EXPECT_STREQ(buffer, "unchanged");
}

TEST(IisBackendChoice, FollowsTheInstalledVersion) {
  const struct {
    int major, minor;
    bool library;
  } cases[] = {{6, 0, false}, {6, 9, false}, {7, 0, true}, {7, 5, true}, {10, 0, true}, {-1, 0, false}};
  for (const auto& c : cases) {
    test::SetIisVersion(c.major, c.minor);
    EXPECT_EQ(IisLibraryVersionInstalled(), c.library) << c.major << "." << c.minor;
  }
  // Deletes the version key so later tests do not see the last version written.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, test::kINetStp);
}

}  // namespace
}  // namespace vornik
