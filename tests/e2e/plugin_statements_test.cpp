// Plug-in statements in built setups: the SDK's example plug-ins and a probe plug-in
// declared with @plugin, carried by zelbuild and called by the engine under Wine.
#include <windows.h>
// (after windows.h)
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "builder/compiler.h"
#include "checker/driver/wizard_page.h"
#include "formats/comma_text.h"
#include "formats/text_lines.h"
#include "tests/support/http_server.h"
#include "tests/support/setup_builder.h"
#include "tests/support/wizard_user.h"

namespace vornik {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::string Library(const std::string& relative) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(test::BuildFile(relative), bytes)) << relative;
  return bytes;
}

Files Libraries() {
  return {{"set_variables.dll", Library("sdk/set_variables.dll")},
          {"report_progress.dll", Library("sdk/report_progress.dll")},
          {"probe.dll", Library("tests/e2e/plugin_probe.dll")}};
}

// The variables text a "dump" of the probe wrote, as name -> value.
std::map<std::string, std::string> Dumped(const test::TestSetup& setup, const std::string& name,
                                          std::string* raw = nullptr) {
  std::string text;
  EXPECT_TRUE(ReadFileBytes(setup.Temp() + name, text)) << name;
  if (raw) *raw = text;
  const TextList list = FromCommaText(text);
  std::map<std::string, std::string> vars;
  for (size_t k = 0; k + 1 < list.size(); k += 2) vars[list[k]] = list[k + 1];
  return vars;
}

bool Traced(const test::TestSetup& setup, const std::string& part) {
  const TextList trace = setup.Trace();
  return std::any_of(trace.begin(), trace.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

const char kTricky[] = "a, \"quoted\"  text ,with blanks ";

// One silent run: the example sets, copies and removes variables; the probe echoes the text
// back, fails, answers nothing, and dumps what it was given; a library without the entry
// point and a missing one change nothing.
TEST(PluginStatements, VariablesGoThereAndBackInASilentRun) {
  auto setup =
      test::TestSetup::FromScript("plugins",
                                  "@title Plugins\n"
                                  "@plugin Set Variables: set_variables.dll\n"
                                  "@plugin Probe: probe.dll\n"
                                  "@plugin No Entry\n"
                                  "@plugin Missing\n"
                                  "Set Variable: ABORTONERROR FALSE\n"
                                  "Set Variable: TRICKY \"a, \"\"quoted\"\"  text ,with blanks \"\n"
                                  "Set Variable: GONE here\n"
                                  "Probe: \"dump before.txt\"\n"
                                  "Set Variables: \"\"\"GREETING=Hello world\"\",COPY<TRICKY,-GONE\"\n"
                                  "Probe: echo\n"
                                  "Probe: \"dump after.txt\"\n"
                                  "Set Variable: MARK kept\n"
                                  "Probe: fail\n"
                                  "Probe: empty\n"
                                  "No Entry: \"GREETING=changed\" noentry.dll\n"
                                  "Missing: \"\" absent.dll\n"
                                  "Probe: \"dump final.txt\"\n"
                                  "Terminate with Exit Code: 0\n",
                                  Libraries(), {{"noentry.dll", Library("tests/e2e/plugin_probe_noentry.dll")}});
  EXPECT_EQ(setup->Run("/s").exitCode, 0u);

  // the plug-in gets every variable as comma text: the tricky value quoted, quotes doubled
  std::string before;
  std::map<std::string, std::string> given = Dumped(*setup, "before.txt", &before);
  EXPECT_NE(before.find("TRICKY,\"a, \"\"quoted\"\"  text ,with blanks \""), std::string::npos) << before;
  EXPECT_EQ(given["TRICKY"], kTricky);
  EXPECT_EQ(given["GONE"], "here");

  // what the example returned replaced the store, and the echo changed nothing
  std::map<std::string, std::string> after = Dumped(*setup, "after.txt");
  EXPECT_EQ(after["GREETING"], "Hello world");
  EXPECT_EQ(after["COPY"], kTricky);
  EXPECT_EQ(after["TRICKY"], kTricky);
  EXPECT_EQ(after.count("GONE"), 0u) << "a variable the plug-in left out is removed";
  EXPECT_EQ(after["PLUGIN_VARIABLES"], std::to_string(given.size()));
  after.erase("MARK");

  // -1, an empty answer, no entry point and no library: everything as it was
  std::map<std::string, std::string> final = Dumped(*setup, "final.txt");
  EXPECT_EQ(final["MARK"], "kept");
  final.erase("MARK");
  for (const char* changing : {"DATE", "TIME"}) {
    final.erase(changing);
    after.erase(changing);
  }
  EXPECT_EQ(final, after);
  EXPECT_TRUE(Traced(*setup, "<PlugIn>\"Set Variables\" ("));
  EXPECT_TRUE(Traced(*setup, "absent.dll, main line 17): the library is missing; skipped"));
}

// The library's place, the checksum record's hold on it, and the answers that end the run,
// each in a setup of its own.
TEST(PluginStatements, LibraryPlacesAndFailures) {
  struct Case {
    const char* what;
    const char* declaration;
    const char* body;
    DWORD exitCode;
    bool changed = false;  // the data folder's copy of the library altered after the build
  } cases[] = {
      {"in the support folder", "@plugin Set Variables: set_variables.dll\n", "", 10},
      {"in a data sub-folder", "@plugin Set Variables: set_variables.dll in plugins\n", "", 10},
      {"an altered copy in the data folder", "@plugin Set Variables: set_variables.dll in plugins\n", "", 1603, true},
      {"an empty answer with ABORTONERROR", "@plugin Probe: probe.dll\n",
       "Set Variable: ABORTONERROR TRUE\nProbe: empty\n", 1603},
      {"an empty answer without ABORTONERROR", "@plugin Probe: probe.dll\n",
       "Set Variable: ABORTONERROR FALSE\nProbe: empty\n", 10},
  };
  for (const Case& c : cases) {
    std::string script = std::string("@title PluginPlaces\n") + c.declaration + c.body;
    if (std::string(c.declaration).find("Set Variables") != std::string::npos)
      script +=
          "Set Variable: DONE no\nSet Variables: \"DONE=yes\"\nIf: not DONE equals yes\n  Terminate with Exit Code: "
          "3\nEnd\n";
    script += "Terminate with Exit Code: 10\n";
    auto setup = test::TestSetup::FromScript("plugin-places", script, Libraries());
    if (c.changed) {
      const std::string copy = setup->Folder() + "data\\plugins\\set_variables.dll";
      std::string bytes;
      ASSERT_TRUE(ReadFileBytes(copy, bytes));
      ASSERT_TRUE(WriteFileBytes(copy, bytes + "!"));
    }
    EXPECT_EQ(setup->Run("/s").exitCode, c.exitCode) << c.what;
  }
}

// In a web-media setup a library "in" a block's folder travels in that block: the engine
// fetches the block before the call and loads the library from the data folder.
TEST(PluginStatements, ALibraryInAWebMediaBlockIsFetchedFirst) {
  test::LoopbackHttpServer server;
  auto setup = test::TestSetup::FromWebScript("plugin-web",
                                              "@title PluginWeb\n@product-code {7E7E7E7E-3333-4000-8000-000000000001}\n"
                                              "@revision-code {7E7E7E7E-3333-4000-8000-000000000002}\n"
                                              "@plugin Set Variables: set_variables.dll in tools\n"
                                              "Set Variable: ABORTONERROR FALSE\n"
                                              "Set Variable: DONE no\n"
                                              "Web Media Block: tools " +
                                                  server.Url("tools.7zip") +
                                                  "\n"
                                                  "Set Variables: \"DONE=yes\"\n"
                                                  "If: not DONE equals yes\n  Terminate with Exit Code: 3\nEnd\n"
                                                  "Terminate with Exit Code: 10\n",
                                              Libraries());
  std::string archive;
  ASSERT_TRUE(ReadFileBytes(setup->WebArchive("tools"), archive));
  server.Serve("tools.7zip", archive);
  EXPECT_EQ(setup->Run("/s \"OVERRIDECACHE=" + setup->Temp() + "cache\"").exitCode, 10u);
  EXPECT_EQ(server.GetCount("tools.7zip"), 1u);
}

// The progress page shows what the plug-in reports; Cancel makes its callback answer 0, and
// the run goes on with ABORTEDONERROR set. The screenshot goes to ZEL_SCREENSHOT_DIR when set.
class PluginProgress : public ::testing::Test, public test::WizardUser {
 protected:
  void TearDown() override {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 999);
      CloseHandle(process_);
    }
  }
};

TEST_F(PluginProgress, ProgressReachesThePageAndCancelStopsThePlugin) {
  auto setup = test::TestSetup::FromScript(
      "plugin-progress",
      "@title PluginProgress\n"
      "@plugin Work: report_progress.dll\n"
      "Set Variable: ABORTONERROR FALSE\n"
      "Set Variable: PROGRESS_RESULT none\n"
      "Display Dialog: Progress \"\" FALSE\n"
      "Work: \"300 100\"\n"
      "Hide Dialog\n"
      "If: not ABORTEDONERROR equals TRUE\n  Terminate with Exit Code: 3\nEnd\n"
      "If: not PROGRESS_RESULT contains \"cancelled at step\"\n  Terminate with Exit Code: 4\nEnd\n"
      "Terminate with Exit Code: 10\n",
      Libraries());
  process_ = setup->Start("");
  ASSERT_NE(process_, nullptr);
  HWND page = WaitForPage("Installing");
  ASSERT_NE(page, nullptr);
  // the page's text and bar follow the plug-in (refreshed once a second)
  HWND bar = Child(page, "", "msctls_progress32");
  ASSERT_NE(bar, nullptr);
  std::string status;
  for (int i = 0; i < 1000 && (status.rfind("Step ", 0) != 0 || SendMessageA(bar, PBM_GETPOS, 0, 0) <= 0); ++i) {
    Sleep(10);
    status.clear();
    for (const std::string& text : check::PageTexts(page))
      if (text.rfind("Step ", 0) == 0) status = text;
  }
  EXPECT_NE(status.find(" of 300"), std::string::npos) << status;
  EXPECT_GT(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
  if (const char* folder = std::getenv("ZEL_SCREENSHOT_DIR")) {
    EXPECT_TRUE(test::SaveWindowBitmap(page, std::string(folder) + "\\plugin-progress.bmp"));
  }
  ASSERT_TRUE(CancelAt(page));
  // "Setup cancelled", then the script goes on
  HWND box = test::WaitForMessageBox(GetProcessId(process_), 30000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(test::MessageBoxText(box), "Setup cancelled");
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(box, IDOK)));
  ASSERT_EQ(WaitForSingleObject(process_, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  EXPECT_EQ(code, 10u) << "3: ABORTEDONERROR not set; 4: the plug-in did not see the cancel";
}

// zelbuild carries a library only when the engine can load it, and says which entry point
// it found; what it refuses names the directive's file and line.
TEST(PluginStatements, ZelbuildChecksTheLibrary) {
  std::string engine = Library("engine/zelstub.exe"), good = Library("tests/e2e/plugin_probe.dll");
  std::string otherMachine = good;
  const uint32_t pe = uint8_t(good[0x3C]) | uint8_t(good[0x3D]) << 8;
  otherMachine[pe + 4] = char(0x4C);  // the COFF machine: i386
  otherMachine[pe + 5] = char(0x01);
  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;  // a part of the error, or of the note when carried
  } cases[] = {
      {"a library of the engine's architecture", good, "probe.dll exports RunTimeExecute (x86_64)"},
      {"a text file", "not a library", "is not a Windows library"},
      {"another architecture", otherMachine, "is built for i686, but the engine is built for x86_64"},
      {"no entry point", Library("tests/e2e/plugin_probe_noentry.dll"), "does not export RunTimeExecute"},
  };
  for (const Case& c : cases) {
    test::ScratchFolder folder("plugin-check");
    ASSERT_TRUE(WriteFileBytes(folder / "main.zel", "@title Check\n@plugin Probe: probe.dll\nProbe: echo\n"));
    ASSERT_TRUE(WriteFileBytes(folder / "probe.dll", c.bytes));
    CompileResult compiled = CompileScriptFile(folder / "main.zel", ReadFileBytes);
    ASSERT_EQ(compiled.pluginLibraries.size(), 1u);
    std::map<std::string, std::string> support;
    std::vector<std::string> notes;
    std::string said;
    try {
      CarryPluginLibraries(compiled.pluginLibraries, engine, support, &notes);
      said = notes.empty() ? std::string() : notes[0];
      EXPECT_EQ(support.count("probe.dll"), 1u) << c.what;
    } catch (const BuildErrors& e) {
      said = e.errors()[0].Text();
      EXPECT_EQ(said.rfind("main.zel:2:", 0), 0u) << said;
      EXPECT_TRUE(support.empty()) << c.what;
    }
    EXPECT_NE(said.find(c.expected), std::string::npos) << c.what << ": " << said;
  }
}

// The uninstall runs from the engine cache, which holds the support folder: a plug-in in the
// REMOVE branch whose library lies in the data folder is worth a warning.
TEST(PluginStatements, ZelbuildWarnsOfADataFolderPluginInTheRemoveBranch) {
  test::ScratchFolder folder("plugin-remove");
  ASSERT_TRUE(WriteFileBytes(folder / "probe.dll", Library("tests/e2e/plugin_probe.dll")));
  for (const char* where : {"", " in plugins"}) {
    ASSERT_TRUE(WriteFileBytes(folder / "main.zel", std::string("@title Remove\n@plugin Probe: probe.dll") + where +
                                                        "\nProbe: echo\nIf: REMOVE equals TRUE\n  Probe: echo\nEnd\n"));
    CompileResult compiled = CompileScriptFile(folder / "main.zel", ReadFileBytes);
    std::vector<std::string> warnings;
    for (const BuildError& w : compiled.warnings)
      if (w.message.find("runs when the product is removed") != std::string::npos) warnings.push_back(w.Text());
    if (*where) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].rfind("main.zel:5:", 0), 0u) << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

}  // namespace
}  // namespace vornik
