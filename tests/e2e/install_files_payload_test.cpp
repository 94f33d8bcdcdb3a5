// A setup built from a script with "Install Files" carries its files in the data folder and
// its command headers and file table in the payload, as the engine reads them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/bootstrap/stub_data.h"
#include "engine/common/handles.h"
#include "formats/file_table.h"
#include "formats/payload.h"
#include "formats/text_lines.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

TEST(InstallFilesPayload, TheEngineReadsTheFilesBackFromTheDataFolder) {
  const std::map<std::string, std::string> files = {
      {"app\\a.txt", "alpha"},   {"app\\b.dll", std::string(3000, 'b')}, {"app\\Read Me.txt", "read"},
      {"app\\bin\\c.dll", "cc"}, {"app\\bin\\caf\xE9.txt", "e"},  // a name of the code page beyond ASCII
  };
  auto setup = test::TestSetup::FromScript("install-files",
                                           "@title Files\n"
                                           "GoTo Label: done\n"
                                           "Install Files: app\\*.dll \"app\\Read Me.txt\" to $TARGETDIR$ shared\n"
                                           "Install Files: app to \"$TARGETDIR$\\all\" recursive\n"
                                           "Label: done\n"
                                           "Terminate with Exit Code: 7\n",
                                           {files.begin(), files.end()});

  // the engine's own steps: image end of the mapped module, the tail into zel.tmp, the reader
  UniqueModule module(LoadLibraryExA(setup->Exe().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
  ASSERT_TRUE(module);
  ASSERT_TRUE(CopyFileTail(setup->Exe(), ModuleImageEnd(module.get()), setup->Temp() + "zel.tmp"));
  Payload p = ReadGlobalLists(setup->Temp() + "zel.tmp");
  module.reset();

  EXPECT_EQ(p.commandHeaders.Lines(), (TextList{"FILES1", "1", "FILES2", "2"}));
  EXPECT_EQ(CommandHeaderOf(p.commandHeaders, 2), "FILES2");
  EXPECT_EQ(p.nativeProgressTotal, (3000 + 4) + (4 + 5 + 3000 + 2 + 1));
  std::vector<std::pair<std::string, std::string>> expected = {{"app\\b.dll", ""},
                                                               {"app\\Read Me.txt", ""},  // FILES1
                                                               {"app\\Read Me.txt", ""},
                                                               {"app\\a.txt", ""},
                                                               {"app\\b.dll", ""},
                                                               {"app\\bin\\c.dll", "bin"},
                                                               {"app\\bin\\caf\xE9.txt", "bin"}};  // FILES2
  std::vector<std::pair<std::string, std::string>> read;
  for (const char* header : {"FILES1", "FILES2"}) {
    for (const auto& pair : FileTableGroup(p.payloadFiles, header)) {
      // the source path is relative to the data folder beside the engine, Windows separators
      std::string bytes;
      EXPECT_TRUE(ReadFileBytes(setup->Folder() + "data\\" + pair.source, bytes)) << pair.source;
      std::string original = "app\\" + (pair.second.empty() ? "" : pair.second + "\\") + ExtractFileName(pair.source);
      EXPECT_EQ(bytes, files.at(original)) << pair.source;
      EXPECT_EQ(pair.source.substr(0, pair.source.find('\\')), header);
      read.push_back({original, pair.second});
    }
  }
  EXPECT_EQ(read, expected);

  // the engine loads the script with its headers and file table, and runs it
  EXPECT_EQ(setup->Run("/s").exitCode, 7u);
}

size_t LineCount(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return size_t(-1);
  return size_t(std::count(bytes.begin(), bytes.end(), '\n'));
}

bool Present(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// More files than the engine keeps undo entries pending for, and more log lines than an
// uninstall reads at once: a runtime error after them rolls every one back; a completed
// install leaves the four files in step, and its uninstall removes everything.
TEST(InstallFilesPayload, ALongListInstallsRollsBackAndUninstalls) {
  constexpr int kFiles = 1500;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < kFiles; ++i)
    files.push_back({"d\\s" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".txt", "file " + std::to_string(i)});
  auto setup = test::TestSetup::FromScript("long-list",
                                           "@title Long\n"
                                           "@product-code {F10F10F1-0000-4000-8000-0000000000C1}\n"
                                           "@revision-code {F10F10F1-0000-4000-8000-0000000000C2}\n"
                                           "Set Variable: NATIVE_ENGINE TRUE\n"
                                           "Set Variable: DELAYUNTIL_APPLYCHANGES FALSE\n"
                                           "If: MODE equals uninstall\n"
                                           "  Apply Changes: \"\" RESULT FALSE TRUE\n"
                                           "Else\n"
                                           "  Install Files: d to $TEMPDIR$app recursive\n"
                                           "  If: MODE equals fail\n    Terminate with Exit Code: soon\n  End\n"
                                           "  Apply Changes: \"\" RESULT TRUE FALSE\n"
                                           "End\n"
                                           "If: RESULT equals COMPLETE\n  Terminate with Exit Code: 100\nEnd\n"
                                           "Terminate with Exit Code: 1\n"
                                           "Set Variable: MODE unused\n",
                                           files);
  const std::string cache = setup->Temp() + "cache", app = setup->Temp() + "app";
  const std::string base = cache + "\\{F10F10F1-0000-4000-8000-0000000000C2}\\{F10F10F1-0000-4000-8000-0000000000C1}";
  const std::string run = "/s \"OVERRIDECACHE=" + cache + "\" MODE=";

  EXPECT_EQ(setup->Run(run + "fail").exitCode, 1603u);
  EXPECT_FALSE(Present(app)) << "rolled back";
  EXPECT_FALSE(Present(base + ".native.elements.log"));
  EXPECT_FALSE(Present(base + ".native.journal.log"));

  ASSERT_EQ(setup->Run(run + "install").exitCode, 100u);
  std::string text;
  EXPECT_TRUE(ReadFileBytes(app + "\\s1\\f1499.txt", text));
  EXPECT_EQ(text, "file 1499");
  // an entry per file and per subfolder (the first one's entry holds app as well)
  for (const char* suffix : {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"})
    EXPECT_EQ(LineCount(base + suffix), size_t(kFiles + 7)) << suffix;

  EXPECT_EQ(setup->Run(run + "uninstall").exitCode, 100u);
  EXPECT_FALSE(Present(app));
}

}  // namespace
}  // namespace vornik
