// A setup built from a script with "Install Files" carries its files in the data folder and
// its command headers and file table in the payload, as the engine reads them back.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vornik
