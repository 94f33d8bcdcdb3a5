// A setup started from a folder that holds DLLs named like the system libraries the engine
// and zel.lib use loads none of them: start-up (msi.dll, dwmapi.dll, uxtheme.dll), statements
// that need version.dll, srclient.dll and bcrypt.dll (through zel.lib), and the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

std::string PlantedFolder() { return test::BuildFile("tests/e2e/planted\\"); }

// The file names of the planted libraries ("msi.dll", ...), as the build made them.
std::vector<std::string> PlantedNames() {
  std::vector<std::string> names;
  std::string list = ZEL_PLANTED_LIBRARIES;
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    names.push_back(list.substr(at, end - at) + ".dll");
    at = end + 1;
  }
  return names;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(PlantedLibraries, NoneLoadsBesideTheSetup) {
  std::vector<std::string> names = PlantedNames();
  auto setup = test::TestSetup::FromScript("planted",
                                           "@title Planted\n"
                                           "Get System Settings: LANGID 33\n"
                                           "Get System Settings: SHELL 37\n"
                                           "Get OS or SP Level: LEVEL TRUE\n"
                                           "System Restore: TRUE \"\" RESTORE \"Install $TITLE$\" 0\n"
                                           "Extract 7Zip Archive: $EXEDIR$aes.7z $TEMPDIR$out R Secret123 TRUE TRUE\n"
                                           "If: not R equals SUCCESS\n  Terminate with Exit Code: 2\nEnd\n"
                                           // version.dll's functions really ran: winver.exe has a language
                                           "If: LANGID equals 0\n  Terminate with Exit Code: 3\nEnd\n"
                                           "Terminate with Exit Code: 100\n");
  ASSERT_TRUE(CopyFileA(test::BuildFile("formats/sevenzip/testdata/aes.7z").c_str(),
                        (setup->Folder() + "aes.7z").c_str(), FALSE));
  for (const std::string& name : names)
    ASSERT_TRUE(CopyFileA((PlantedFolder() + name).c_str(), (setup->Folder() + name).c_str(), FALSE)) << name;
  test::NativeFirst probeFirst("planted-probe.exe", names), setupFirst("planted-setup.exe", names);

  // the control: a program that loads them by bare name gets every planted copy
  std::string probe = setup->Folder() + "planted-probe.exe";
  ASSERT_TRUE(CopyFileA(test::BuildFile("tests/e2e/planted_library_probe.exe").c_str(), probe.c_str(), FALSE));
  std::string command = "\"" + probe + "\"";
  for (const std::string& name : names) command += " " + name;
  EXPECT_EQ(test::RunProgram(command).exitCode, 0u);
  for (const std::string& name : names) {
    std::string marker = setup->Folder() + name + ".loaded";
    EXPECT_TRUE(Exists(marker)) << "Wine did not load the planted " << name << ": the test cannot see it";
    DeleteFileA(marker.c_str());
  }

  // the setup under its own name, with its support archive named to match
  std::string exe = setup->Folder() + "planted-setup.exe";
  ASSERT_TRUE(MoveFileA(setup->Exe().c_str(), exe.c_str()));
  ASSERT_TRUE(MoveFileA((setup->Folder() + "setup.res").c_str(), (setup->Folder() + "planted-setup.res").c_str()));
  test::RunOptions options;
  options.env = {{"TMP", setup->Temp()}, {"TEMP", setup->Temp()}};
  EXPECT_EQ(test::RunProgram("\"" + exe + "\" \"/l=" + setup->TraceFile() + "\" /s", options).exitCode, 100u);
  for (const std::string& name : names)
    EXPECT_FALSE(Exists(setup->Folder() + name + ".loaded")) << "the setup loaded the planted " << name;
}

}  // namespace
}  // namespace vornik
