// The component table, its statements, the state file and the dialog-side operations,
// in-process on compiled statements with fake tree and list controls.
#include "engine/script/components.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/host.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "formats/text_lines.h"
#include "tests/support/run_statements.h"

namespace vornik {
namespace {

using test::Stmt;

// A tree view in memory: nodes in creation order, each with its parent.
class FakeTree : public ComponentTreeView {
 public:
  // One node: its parent handle (0 at top level), its text, and the picture and data last stored
  // for it.
  struct N {
    Node parent;
    std::string text;
    // Level-only nodes keep this value, so Dump shows them as, for example, "Extras:-1:0".
    int picture = -1;  // the control's default
    intptr_t data = 0;
  };
  // Handles are offset by one so that 0 keeps meaning no node.
  std::vector<N> nodes;  // node k is handle k + 1
  void RemoveAllNodes() override { nodes.clear(); }
  Node FirstChild(Node parent) override { return NextFrom(parent, 0); }
  // Scanning from after the node for the same parent returns siblings in creation order, as
  // appended children of a real tree come.
  Node NextSibling(Node node) override { return NextFrom(nodes[node - 1].parent, node); }
  std::string NodeText(Node node) override { return nodes[node - 1].text; }
  Node AppendNode(Node parent, const std::string& text) override {
    nodes.push_back({parent, text});
    return static_cast<Node>(nodes.size());
  }
  void SetNodePicture(Node node, int picture) override { nodes[node - 1].picture = picture; }
  void SetNodeData(Node node, intptr_t data) override { nodes[node - 1].data = data; }
  // "parent/text:picture:data" per node
  TextList Dump() const {
    TextList out;
    for (const auto& n : nodes)
      out.push_back((n.parent ? nodes[n.parent - 1].text + "/" : "") + n.text + ":" + std::to_string(n.picture) + ":" +
                    std::to_string(n.data));
    return out;
  }

 private:
  // Because a handle is its index + 1, passing a handle as `after` starts the scan just past that
  // node.
  Node NextFrom(Node parent, Node after) {
    for (size_t k = after; k < nodes.size(); ++k)
      if (nodes[k].parent == parent) return static_cast<Node>(k + 1);
    return 0;
  }
};

class FakeList : public ComponentCheckList {
 public:
  std::vector<std::pair<std::string, bool>> items;
  void RemoveAllItems() override { items.clear(); }
  int ItemCount() override { return static_cast<int>(items.size()); }
  void AppendItem(const std::string& text, bool checked) override { items.emplace_back(text, checked); }
  std::string ItemText(int item) override { return items[item].first; }
  bool ItemChecked(int item) override { return items[item].second; }
  void SetItemChecked(int item, bool checked) override { items[item].second = checked; }
  // Each item as its text plus "+" when checked or "-" when not.
  TextList Dump() const {
    TextList out;
    for (const auto& i : items) out.push_back(i.first + (i.second ? "+" : "-"));
    return out;
  }
};

class ComponentsTest : public ::testing::Test {
 protected:
  // Every test starts from an empty engine with only the predefined component, at index 0, so
  // components the test defines start at index 1. The bitness mode is Win32 so that loading can be
  // seen to change it.
  void SetUp() override {
    Engine().Reset();
    ClearVariables();
    PersistentVariables().clear();
    Components().Clear();
    Components().DefineComponent(kPredefinedComponent, true, "");
    HostSetBitnessMode("Win32");
    RegisterScriptStatements();
  }
  static void Run(const std::vector<Stmt>& statements) { test::RunStatements(statements); }
  // Goes through the real statement, with the state passed as statement text.
  static void Define(const std::string& name, const std::string& selected = "TRUE") {
    Run({{"Define Component", {name, selected, ""}}});
  }
  static std::string Temp(const std::string& name) { return ::testing::TempDir() + "components_" + name; }
};

// Redefining "PROGRAM" finds "Program" without regard to case, takes it off the deleted list and
// replaces its description. It keeps the FALSE state, and keeps the 2048 that SetSize wrote over
// the "0" pair.
TEST_F(ComponentsTest, DefiningAgainKeepsStateAndRevivesDeleted) {
  Run({{"Define Component", {"Program", "FALSE", "first"}},
       {"Set Component Space", {"Program", "2048"}},
       {"Delete Component", {"Program"}},
       {"Define Component", {"PROGRAM", "TRUE", "second"}},
       {"Get Component State", {"program", "STATE"}},
       {"Get Component Space", {"Program", "SPACE"}}});
  const ComponentTable& t = Components();
  EXPECT_EQ(t.Count(), 2);
  EXPECT_EQ(t.State(1), "FALSE") << "the first state is kept";
  EXPECT_EQ(t.Description("program"), "second");
  EXPECT_FALSE(t.Deleted("Program"));
  EXPECT_EQ(GetVariable("STATE"), "FALSE");
  EXPECT_EQ(GetVariable("SPACE"), "2048");
}

// Each statement on an unknown name changes nothing. The getters give FALSE and 0, and Mark adds
// nothing for a name that does not exist.
TEST_F(ComponentsTest, StatementsOnMissingComponentsAndBadSizes) {
  Define("Core");
  Run({{"Get Component State", {"Nothing", "STATE"}},
       {"Get Component Space", {"Nothing", "SPACE"}},
       {"Set Component State", {"Nothing", "TRUE"}},
       {"Set Component Space", {"Nothing", "10"}},
       {"Set Component Space", {"Core", "12x"}},
       {"Set Component Choice", {"Nothing", "FALSE"}},
       {"Set Component Visibility", {"Nothing", "FALSE"}},
       {"Delete Component", {"Nothing"}}});
  const ComponentTable& t = Components();
  EXPECT_EQ(GetVariable("STATE"), "FALSE");
  EXPECT_EQ(GetVariable("SPACE"), "0");
  EXPECT_FALSE(t.Exists("Nothing"));
  EXPECT_EQ(t.Size("Core"), 0) << "a size that is not an integer is ignored";
  EXPECT_TRUE(t.LockedNames().empty() && t.HiddenNames().empty() && t.DeletedNames().empty());
}

// "Program\Help" is not in the hidden list itself, but its level "Program" is, so it stays
// effectively hidden.
TEST_F(ComponentsTest, EffectiveVisibilityAndLocking) {
  Define("Program");
  Define("Program\\Help");
  Run({{"Set Component Visibility", {"Program", "FALSE"}}, {"Set Component Visibility", {"Program\\Help", "TRUE"}}});
  EXPECT_TRUE(Components().HiddenEffective("Program\\Help")) << "showing the child alone does not show it";
  Run({{"Set Component Visibility", {"Program", "TRUE"}}, {"Set Component Choice", {"program", "FALSE"}}});
  EXPECT_FALSE(Components().HiddenEffective("Program\\Help"));
  EXPECT_TRUE(Components().LockedEffective("Program\\Help"));
  EXPECT_FALSE(Components().LockedEffective("ProgramX"));
}

// A 100 counts. B is deleted and C is unselected, so NEEDED is 100. With 150 installed before, 100
// - 150 gives -50.
TEST_F(ComponentsTest, SpaceNeededCountsSelectedAndGrowthInMaintenance) {
  Define("A");
  Define("B");
  Define("C", "FALSE");
  Run({{"Set Component Space", {"A", "100"}},
       {"Set Component Space", {"B", "50"}},
       {"Set Component Space", {"C", "7"}},
       {"Delete Component", {"B"}},
       {"Get Component Space", {"", "NEEDED"}}});
  EXPECT_EQ(GetVariable("NEEDED"), "100");
  Components().SetPreviouslyInstalledSize(150);
  Run({{"Get Component Space", {"", "NEEDED"}}});
  EXPECT_EQ(GetVariable("NEEDED"), "-50") << "only the growth over the previous selection, here negative";
}

TEST_F(ComponentsTest, TreeFromNameLevels) {
  Define("Program\\Help", "FALSE");
  Define("Program");
  Define("Extras\\Docs");
  Define("Hidden");
  Define("Hidden\\Inner");
  Define("Gone");
  Run({{"Set Component Visibility", {"Hidden", "FALSE"}}, {"Delete Component", {"Gone"}}});
  FakeTree tree;
  // The stale node checks that FillComponentTree empties the tree first.
  tree.AppendNode(0, "stale");
  FillComponentTree(tree);
  // Program\Help (index 2) comes first and makes the level node Program, which the component
  // Program (index 3) then stands for; Extras is only a level
  EXPECT_EQ(tree.Dump(), (TextList{"Program:1:3", "Program/Help:0:2", "Extras:-1:0", "Extras/Docs:1:4"}));
}

TEST_F(ComponentsTest, CheckListShowsVisibleTopLevelComponents) {
  Define("Program");
  Define("Program\\Help");
  Define("Tools", "FALSE");
  Define("Secret");
  Run({{"Set Component Visibility", {"Secret", "FALSE"}}});
  FakeList list;
  list.AppendItem("stale", true);
  FillComponentList(list);
  // "Program\Help" is left out for its backslash, "Secret" because it is hidden, and the
  // predefined component by its name.
  EXPECT_EQ(list.Dump(), (TextList{"Program+", "Tools-"}));
}

TEST_F(ComponentsTest, ApplyChecksByPrefixInListOrder) {
  struct Case {
    std::vector<std::pair<std::string, bool>> items;
    TextList states;  // ToolsExtra, Tools
    TextList after;
  } cases[] = {
      {{{"ToolsExtra", true}, {"Tools", false}}, {"FALSE", "FALSE"}, {"ToolsExtra+", "Tools-"}},
      {{{"Tools", false}, {"ToolsExtra", true}}, {"TRUE", "FALSE"}, {"Tools-", "ToolsExtra+"}},
  };
  // After Clear there is no predefined component, so ToolsExtra is index 0 and Tools is index 1.
  // In the first case, the later "Tools" item reaches both and clears them. In the second,
  // "ToolsExtra" sets only itself afterwards.
  for (const auto& c : cases) {
    Components().Clear();
    Define("ToolsExtra", "FALSE");
    Define("Tools", "TRUE");
    FakeList list;
    list.items = c.items;
    ApplyComponentChecks(list);
    EXPECT_EQ((TextList{Components().State(0), Components().State(1)}), c.states) << c.items[0].first;
    EXPECT_EQ(list.Dump(), c.after) << c.items[0].first;
  }
}

TEST_F(ComponentsTest, LockedComponentTakesItsStateBackIntoTheCheck) {
  Define("Core", "TRUE");
  Define("Core\\Sub", "TRUE");
  Run({{"Set Component Choice", {"Core", "FALSE"}}});
  FakeList list;
  list.items = {{"Core", false}, {"Core\\Sub", false}};
  // Core is index 1 and Core\Sub is index 2, and both stay TRUE. "Core" takes the state of
  // Core\Sub, the last name it matched, while "Core\Sub" keeps its unchecked box.
  ApplyComponentChecks(list);
  EXPECT_EQ(Components().State(1), "TRUE");
  EXPECT_EQ(Components().State(2), "TRUE") << "a locked ancestor locks the child";
  EXPECT_EQ(list.Dump(), (TextList{"Core+", "Core\\Sub-"})) << "only items without \\ take the state back";
}

TEST_F(ComponentsTest, FormatSizeAtItsLimits) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {999, "999 bytes"},
      {1000, "1,000 bytes"},
      {1048575, "1,048,575 bytes"},
      {1048576, "1,024 KB"},
      {1073741823, "1,048,575 KB"},
      {1073741824, "1,024 MB"},
      {-2048, "-2,048 bytes"},
      {-5000000000, "-5,000,000,000 bytes"},
      {INT64_MAX, "8,796,093,022,207 MB"},
      {INT64_MIN, "-9,223,372,036,854,775,808 bytes"},
  };
  // 1048575 is the last size shown in bytes. 1073741823 / 1024 gives 1,048,575 KB. INT64_MAX /
  // 1048576 gives 8,796,093,022,207 MB. INT64_MIN shows the unsigned negation at work.
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.n), c.text) << c.n;
}

TEST_F(ComponentsTest, FreeSpaceAtTarget) {
  EXPECT_EQ(FreeSpaceAtTarget(), -1) << "no TARGETDIR";
  DefineVariable("TARGETDIR", "", "test");
  // An empty TARGETDIR counts as if it were undefined.
  EXPECT_EQ(FreeSpaceAtTarget(), -1);
  AssignVariable("TARGETDIR", ::testing::TempDir(), "test");
  EXPECT_GT(FreeSpaceAtTarget(), 0);
}

// A table of the previous run: components, folders, a persistent value with a line break.
void PreviousRun() {
  ComponentTable& t = Components();
  // Docs is deleted, and Program is hidden and locked with size 5000. The data folder and three
  // folder variables fill sections 7 to 10, and NOTE is the one persistent variable.
  t.DefineComponent("Program", true, "the program");
  t.DefineComponent("Docs", false, "");
  t.SetSize("Program", 5000);
  t.Delete("Docs");
  t.SetVisible("Program", false);
  t.SetChoice("Program", false);
  t.SetDataFolder("C:\\data\\");
  DefineVariable("TARGETDIR", "C:\\App\\", "test");
  DefineVariable("ALLUSERS", "TRUE", "test");
  DefineVariable("STARTMENU", "App", "test");
  DefineVariable("NOTE", "line one\r\nline two", "test");
  DefineVariable("OVERRIDECACHE", "", "test");
  DefineVariable("NATIVE_ENGINE", "TRUE", "test");
  PersistentVariables() = {"NOTE"};
  HostSetBitnessMode("x64");
}

TEST_F(ComponentsTest, StateFileFullFormRoundTrip) {
  PreviousRun();
  const std::string file = Temp("full.dat");
  ASSERT_TRUE(Components().Save(file, true, true));
  std::string text;
  ASSERT_TRUE(ReadFileBytes(file, text));
  // The sizes list opens with the predefined component's "0" pair that DefineComponent added, and
  // then the Program and Docs pairs. The four folder lines follow, then NOTE with its encoded line
  // break, and last the trailer and its two pairs.
  EXPECT_EQ(
      text,
      "VESK-PREDEF-COMPONENT\r\nProgram\r\nDocs\r\n$\r\nTRUE\r\nTRUE\r\nFALSE\r\n$\r\nDocs\r\n$\r\nProgram\r\n$\r\n"
      "Program\r\n$\r\nVESK-PREDEF-COMPONENT\r\n0\r\nProgram\r\n5000\r\nDocs\r\n0\r\n$\r\nC:\\App\\\r\nTRUE\r\n"
      "App\r\nC:\\data\\\r\nNOTE\r\nline one$NEWLINE$line two\r\nVESK64WOW\r\nx64\r\nOVERRIDECACHE\r\n\r\n"
      "NATIVE_ENGINE\r\nTRUE\r\n");
  // Everything is reset before the replace-mode load, so every value checked below comes from the
  // file.
  ClearVariables();
  PersistentVariables().clear();
  Components().Clear();
  HostSetBitnessMode("Win32");
  ASSERT_TRUE(Components().Load(file, false));
  const ComponentTable& t = Components();
  EXPECT_EQ(t.Count(), 3);
  EXPECT_EQ(t.Size("program"), 5000);
  EXPECT_TRUE(t.Deleted("Docs") && t.Hidden("Program") && t.Locked("Program"));
  EXPECT_EQ(t.Description("Program"), "") << "descriptions are not saved";
  EXPECT_EQ(t.DataFolder(), "C:\\data\\");
  EXPECT_EQ(GetVariable("TARGETDIR"), "C:\\App\\");
  EXPECT_EQ(GetVariable("NOTE"), "line one\r\nline two");
  EXPECT_EQ(PersistentVariables(), TextList{"NOTE"}) << "the trailer's names are not persistent";
  EXPECT_EQ(GetVariable("NATIVE_ENGINE"), "TRUE");
  EXPECT_EQ(HostBitnessMode(), "x64");
  std::remove(file.c_str());
}

TEST_F(ComponentsTest, StateFileRefreshKeepsComponentsAndRewritesVariables) {
  PreviousRun();
  const std::string file = Temp("refresh.dat");
  // The first save writes an empty data-folder line. The refreshing save keeps that line, the old
  // TRUE states and C:\App\, and only NOTE's new value shows the rewrite.
  ASSERT_TRUE(Components().Save(file, true, false));
  Components().SetSelected("Program", false);  // not written by the refreshing form
  AssignVariable("NOTE", "new", "test");
  AssignVariable("TARGETDIR", "D:\\Other\\", "test");
  ASSERT_TRUE(Components().Save(file, false, true));
  std::string text;
  ASSERT_TRUE(ReadFileBytes(file, text));
  EXPECT_NE(text.find("Docs\r\n$\r\nTRUE\r\nTRUE\r\nFALSE\r\n$"), std::string::npos);
  EXPECT_NE(text.find("C:\\App\\\r\nTRUE\r\nApp\r\n\r\nNOTE\r\nnew\r\nVESK64WOW"), std::string::npos) << text;
  std::remove(file.c_str());
}

TEST_F(ComponentsTest, LoadFeatureSelectionsMergesDefinedComponentsOnly) {
  PreviousRun();
  const std::string file = Temp("merge.dat");
  Run({{"Save Feature Selections", {file}}});
  Components().Clear();
  // Docs is index 0 and Program is index 1, both defined by the script. The file's FALSE for Docs
  // and TRUE for Program replace these states. Program's size of 1 survives because merging never
  // touches the sizes.
  Components().DefineComponent("Docs", true, "d");
  Components().DefineComponent("Program", false, "p");
  Components().SetSize("Program", 1);
  // The second load names a missing file; Load returns false and nothing changes.
  Run({{"Load Feature Selections", {file}}, {"Load Feature Selections", {file + ".missing"}}});
  const ComponentTable& t = Components();
  EXPECT_EQ(t.Count(), 2) << "a component the script did not define stays undefined";
  EXPECT_EQ(t.State(0), "FALSE");
  EXPECT_EQ(t.State(1), "TRUE");
  EXPECT_EQ(t.Size("Program"), 1) << "the sizes are read and dropped";
  EXPECT_TRUE(t.Deleted("Docs"));
  EXPECT_EQ(t.Description("Docs"), "d");
  std::remove(file.c_str());
}

TEST_F(ComponentsTest, DamagedStateFilesAreRefusedUnchanged) {
  PreviousRun();
  const std::string good = Components().SaveText(true);
  // Everything before the trailer name, used to build texts that break only the variable part.
  const std::string cut = good.substr(0, good.find("VESK64WOW"));
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"lists not ended", "A\r\n$\r\nTRUE\r\n"},
      {"folders missing", good.substr(0, good.find("C:\\App"))},
      {"trailer missing", cut},
      {"value missing", cut + "VESK64WOW\r\nx64\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\n"},
      {"states and names differ",
       "A\r\nB\r\n$\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\n$\r\n\r\n\r\n\r\n\r\n" + good.substr(good.find("VESK64WOW"))},
      {"binary", std::string("\x7f"
                             "ELF\0\0\x01\xff$\r\n",
                             12)},
  };
  // Parse refuses each text before LoadText changes anything, so the table keeps its one component
  // and TARGETDIR stays undefined.
  for (const auto& c : cases) {
    Components().Clear();
    Components().DefineComponent("Kept", true, "");
    ClearVariables();
    EXPECT_FALSE(Components().LoadText(c.text, false)) << c.what;
    EXPECT_EQ(Components().Count(), 1) << c.what;
    EXPECT_FALSE(VariableExists("TARGETDIR")) << c.what;
  }
  // The unbroken text is accepted, which shows the refusals come from the damage alone.
  EXPECT_TRUE(Components().LoadText(good, false));
}

}  // namespace
}  // namespace vornik
