/*
 * Tests AddDefaultDialogs with payloads compiled from one-file scripts. Every default page must
 * compile without errors and be added once, with its rules file. A page is added only when the
 * script shows it and neither the support folder nor the existing dialogs has a page of that name.
 */
#include "builder/default_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "builder/compiler.h"
#include "formats/form_stream.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

// Compiles a script held in memory as main.zel and returns its payload; a compile error throws out
// of the test.
Payload PayloadOf(const std::string& script) {
  return CompileScriptFile("main.zel",
                           [&](const std::string& path, std::string& bytes) {
                             if (path != "main.zel") return false;
                             bytes = script;
                             return true;
                           })
      .payload;
}

TEST(DefaultDialogs, EveryDefaultPageCompilesCleanly) {
  // At least eight default pages are expected.
  ASSERT_GE(DefaultDialogs().size(), 8u);
  std::string script;
  // each page shown twice (a wizard loop and a later page): added, and counted, once
  for (int twice = 0; twice < 2; ++twice)
    for (const DefaultDialog& d : DefaultDialogs()) script += "Display Dialog: " + std::string(d.name) + "\n";
  SupportDialogs dialogs;
  // An empty folder name means no folder is walked.
  AddDefaultDialogs(PayloadOf(script), "", dialogs);
  // The streamed message is built only when the expectation fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().Text();
  EXPECT_EQ(dialogs.dialogs, DefaultDialogs().size());
  for (const DefaultDialog& d : DefaultDialogs()) {
    const std::string dfm = std::string(d.name) + ".dfm";
    ASSERT_TRUE(dialogs.files.count(dfm)) << dfm;
    // The compiled bytes are a binary form stream whose root object carries the page's name.
    EXPECT_EQ(ReadFormStream(dialogs.files[dfm]).name, d.name);
    EXPECT_TRUE(dialogs.files.count(dfm + ".zelf")) << dfm;
  }
}

TEST(DefaultDialogs, OnlyShownDialogsThatTheSupportFolderLacksAreAdded) {
  fs::path folder =
      fs::temp_directory_path() / ("zeldefaults" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(folder);
  // The lower-case licence.dfm still stands in for the default Licence page.
  std::ofstream(folder / "licence.dfm") << "own";  // the folder's own page, any letter case
  SupportDialogs dialogs;
  dialogs.files["Ready.dfm"] = "compiled from the folder";
  AddDefaultDialogs(PayloadOf("Display Dialog: welcome\nDisplay Dialog: Licence\nDisplay Dialog: Ready\n"
                              "Display Dialog: Mine\n"),
                    folder.string(), dialogs);
  // Removed once AddDefaultDialogs has walked it, before the checks run.
  fs::remove_all(folder);
  EXPECT_TRUE(dialogs.errors.empty());
  std::vector<std::string> files;
  for (const auto& f : dialogs.files) files.push_back(f.first);
  // the default keeps its own spelling; the engine's file system ignores letter case
  EXPECT_EQ(files, (std::vector<std::string>{"Ready.dfm", "Welcome.dfm", "Welcome.dfm.zelf"}));
  EXPECT_EQ(dialogs.files["Ready.dfm"], "compiled from the folder");
}

}  // namespace
}  // namespace vornik
