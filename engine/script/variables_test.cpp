/*
 * Google Test checks of the variable store, driven only through its free functions: A–Z name
 * folding, $-substitution, cycle and size limits, command-line overrides in silent runs, ToBool,
 * snapshot save and restore, and reads during concurrent writes. The store and the engine state
 * are global, so the fixture empties both before and after every test; otherwise a variable or a
 * Silent flag from one test would change the results of the next.
 */
#include "engine/script/variables.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/script/engine_state.h"

namespace vornik {
namespace {

class VariablesTest : public ::testing::Test {
 protected:
  // Resets both globals; TearDown calls this again so a test that changes Engine().Silent or the
  // command-line overrides leaves nothing behind.
  void SetUp() override {
    ClearVariables();
    Engine().Reset();
  }
  void TearDown() override { SetUp(); }
};

// Only the letters A–Z fold: "TargetDir", "TARGETDIR" and "targetdir" are one variable, and the
// listing keeps the spelling of the first definition while the value follows the later assignment.
// Bytes 0xC9 and 0xE9 are not folded, so they stay two names. An empty name is never stored, and
// an undefined name reads as "".
TEST_F(VariablesTest, NamesFoldAToZAndKeepTheirFirstSpelling) {
  DefineVariable("TargetDir", "C:\\P\\", "Initialization");
  AssignVariable("TARGETDIR", "D:\\Q\\", "Set Variable Action");
  EXPECT_EQ(GetVariable("targetdir"), "D:\\Q\\");
  TextList list;
  Variables().ToList(list);
  EXPECT_EQ(list, (TextList{"TargetDir", "D:\\Q\\"}));
  DefineVariable("\xC9TAT", "1", "x");  // É is not folded: another name
  EXPECT_FALSE(VariableExists("\xE9tat"));
  Variables().Add("", "ignored");
  EXPECT_FALSE(VariableExists(""));
  EXPECT_EQ(GetVariable("NOSUCH"), "");
  DefineVariable("EMPTY", "", "x");
  EXPECT_TRUE(VariableExists("EMPTY"));  // defined empty differs from undefined
}

// A value that refers to its own variable reads back empty, whether it is set by a definition or
// by an assignment through another case spelling.
TEST_F(VariablesTest, OwnReferenceBecomesEmpty) {
  DefineVariable("X", "$x$", "x");
  EXPECT_TRUE(VariableExists("X"));
  EXPECT_EQ(GetVariable("X"), "");
  AssignVariable("X", "v", "x");
  AssignVariable("x", "$X$", "x");
  EXPECT_EQ(GetVariable("X"), "");
}

// Tracing "Cost: $5 $TARGETDIR$": the first candidate "5 " is undefined, so its closing "$" is
// reused as the opener of "$TARGETDIR$". "$HALF$B$" inserts "$A", which gives "$AB$", and that
// expands to "joined". In "$$Y$" the empty name between the first two dollars is undefined, so the
// second "$" opens "$Y$".
TEST_F(VariablesTest, Substitution) {
  DefineVariable("X", "a$Y$b", "t");
  DefineVariable("Y", "1", "t");
  DefineVariable("TARGETDIR", "C:\\P\\", "t");
  DefineVariable("AB", "joined", "t");
  DefineVariable("HALF", "$A", "t");
  DefineVariable("Q", "say \"hi\"", "t");
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"[$X$]", "[a1b]"},                            // inserted values are scanned again
      {"Cost: $5 $TARGETDIR$", "Cost: $5 C:\\P\\"},  // a closing "$" opens the next candidate
      {"$$", "$$"},
      {"a$", "a$"},
      {"$UNDEFINED$ stays", "$UNDEFINED$ stays"},
      {"$HALF$B$", "joined"},  // a name may run from an inserted value into the text after it
      {"no dollars", "no dollars"},
      {"$y$$Y$", "11"},
      {"$$Y$", "$1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandVariables(c.text), c.expanded) << c.text;
  DefineVariable("A", "1", "t");
  // The quoted form wraps each inserted value in double quotes, and quotes inside the value stay
  // as they are.
  EXPECT_EQ(ExpandVariablesQuoted("$A$ = \"1\""), "\"1\" = \"1\"");
  EXPECT_EQ(ExpandVariablesQuoted("$Q$"), "\"say \"hi\"\"");
}

// A reference that would re-enter a variable already being expanded stays as literal text. For
// "$P$", P gives "<$Q$>", Q gives "<($P$)>", and there the inner P stays. TWICE uses Y defined
// after it, because lookup happens at expansion time.
TEST_F(VariablesTest, SelfReferencesThroughAnyChainAreLeftInPlace) {
  DefineVariable("X", "a$X$", "t");
  EXPECT_EQ(ExpandVariables("$X$"), "a$X$");
  DefineVariable("P", "<$Q$>", "t");
  DefineVariable("Q", "($P$)", "t");
  EXPECT_EQ(ExpandVariables("$P$"), "<($P$)>");
  EXPECT_EQ(ExpandVariables("$Q$ and $P$"), "(<$Q$>) and <($P$)>");
  // a value may use another variable twice: that is no cycle
  DefineVariable("TWICE", "$Y$$Y$", "t");
  DefineVariable("Y", "y", "t");
  EXPECT_EQ(ExpandVariables("$TWICE$"), "yy");
}

// Each A_i holds two references to A_(i-1), so A40 would need 2^40 substitutions. The substitution
// limit stops the expansion and leaves unexpanded "$A" references in the result.
TEST_F(VariablesTest, ExpansionIsBoundedInTimeAndMemory) {
  // 2^40 references without a cycle: the substitution limit ends it, the text stays
  DefineVariable("E", "", "t");
  DefineVariable("A0", "$E$", "t");
  for (int i = 1; i <= 40; ++i)
    DefineVariable("A" + std::to_string(i), "$A" + std::to_string(i - 1) + "$$A" + std::to_string(i - 1) + "$", "t");
  std::string r = ExpandVariables("$A40$");
  EXPECT_NE(r.find("$A"), std::string::npos);
  // big values grow the text only up to the length limit
  DefineVariable("BIG", std::string(1 << 20, 'x') + "$BIG2$", "t");
  DefineVariable("BIG2", "$BIG$$BIG$", "t");
  std::string big = ExpandVariables("$BIG$");
  EXPECT_LE(big.size(), TVariableManager::kMaxExpandedLength + (4u << 20));
}

// In a silent run a value assigned with the inject-override origin outlasts a later script
// assignment. With Silent cleared, the script assignment takes effect.
TEST_F(VariablesTest, CommandLineWinsInSilentRunsOnly) {
  Engine().CommandLineOverrides = {"TITLE", "My App"};
  Engine().Silent = true;
  DefineVariable("TITLE", "", "Initialization");
  AssignVariable("title", "My App", std::string(kOriginInjectOverride));
  EXPECT_EQ(GetVariable("TITLE"), "My App");
  AssignVariable("Title", "Script", "Set Variable Action");
  EXPECT_EQ(GetVariable("TITLE"), "My App");
  // a new variable is created under the upper-cased name in a silent run
  AssignVariable("newvar", "v", "Set Variable Action");
  TextList list;
  Variables().ToList(list);
  EXPECT_NE(std::find(list.begin(), list.end(), "NEWVAR"), list.end());

  Engine().Silent = false;
  AssignVariable("TITLE", "Script", "Set Variable Action");
  EXPECT_EQ(GetVariable("TITLE"), "Script");
}

// Only "true" in any letter case and "-1" exactly count as true. Neighbouring forms such as "1",
// padded text or the empty string are false.
TEST_F(VariablesTest, ToBool) {
  for (const char* t : {"true", "TRUE", "True", "-1"}) EXPECT_TRUE(ToBool(t)) << t;
  for (const char* f : {"1", "yes", " TRUE", "", "FALSE", "-1 "}) EXPECT_FALSE(ToBool(f)) << f;
}

// The snapshot must round-trip commas, quotes, surrounding blanks, CRLF and empty values, and a
// restore drops variables defined after the save. "A,1,B" keeps only the A pair.
TEST_F(VariablesTest, SnapshotRestoresEveryNameAndValue) {
  DefineVariable("Plain", "v", "t");
  DefineVariable("Comma", "a,b", "t");
  DefineVariable("Quote", "say \"x\"", "t");
  DefineVariable("Blank", " lead and trail ", "t");
  DefineVariable("Lines", "one\r\ntwo", "t");
  DefineVariable("Last", "", "t");
  TextList before;
  Variables().ToList(before);
  std::string snap = SaveVariables();
  DefineVariable("Later", "gone after restore", "t");
  RestoreVariables(snap);
  EXPECT_FALSE(VariableExists("Later"));
  for (size_t i = 0; i < before.size(); i += 2) EXPECT_EQ(GetVariable(before[i]), before[i + 1]) << before[i];
  EXPECT_EQ(Variables().Count(), before.size() / 2);
  RestoreVariables("A,1,B");  // an odd last entry is dropped
  EXPECT_EQ(Variables().Count(), 1u);
}

// A writer thread assigns while this thread expands. Every assigned value is non-empty, so each
// expansion is at least the two brackets plus one character.
TEST_F(VariablesTest, ConcurrentWritersAndReaders) {
  DefineVariable("SHARED", "0", "t");
  std::thread writer([] {
    for (int i = 0; i < 20000; ++i) AssignVariable("SHARED", std::to_string(i), "w");
  });
  for (int i = 0; i < 20000; ++i) {
    std::string v = ExpandVariables("[$SHARED$]");
    ASSERT_GE(v.size(), 3u);
  }
  writer.join();
}

}  // namespace
}  // namespace vornik
