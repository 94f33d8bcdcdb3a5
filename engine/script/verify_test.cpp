/*
 * Table-driven tests of script verification. Each case lists statements, which MakeScript packs
 * into a payload; the payload is compiled and then verified. The tests cover accepted scripts, the
 * index and message of each rejection, the collect-all form and its agreement with the first
 * stop-mode error, and the statement states and variables that verification leaves behind.
 * VerifyScript clears the global store itself, so these tests need no fixture.
 */
#include "engine/script/verify.h"

#include <gtest/gtest.h>

#include "engine/script/compiled_script.h"
#include "engine/script/variables.h"
#include "tests/support/script_fixture.h"

namespace vornik {
namespace {

using test::MakeScript;
using test::Stmt;

// The local list serves when the caller does not inspect the states.
VerifyResult Verify(const std::vector<Stmt>& statements, TextList* states = nullptr) {
  Payload p = MakeScript(statements);
  CompiledScript s(p);
  TextList local;
  return VerifyScript(s, states ? *states : local);
}

// Parameter 1 is the name X, which must be defined, so kSetX comes before kIfX in scripts meant to
// pass.
const Stmt kIfX = {"If", {"X", "0", "1", "FALSE"}};
const Stmt kSetX = {"Set Variable", {"X", "1"}};

// A trailing true in a Stmt marks it commented. The last script passes although its commented Set
// Variable defines nothing, because code "5" skips the name check. "later" finds "LATER" because
// labels are case-folded. "KEEP$VESK$VESK$TRUE" makes KEEP defined for Convert Case.
TEST(VerifyScript, WellFormedScriptsPass) {
  const std::vector<Stmt> scripts[] = {
      {kSetX, kIfX, {"Else", {}}, {"End", {}}},
      {{"While", {"TARGETDIR", "5", "", "FALSE"}}, {"If", {"$TARGETDIR$", "0", "$TITLE$", "TRUE"}},
       {"Break", {}}, {"End", {}}, {"Wend", {}}},
      {{"Repeat", {}}, {"Continue", {}}, {"Until", {"ABORT", "0", "TRUE", "FALSE"}}},
      {{"Wizard Loop", {}}, {"Display Dialog", {"Welcome", "", "TRUE", "", "", ""}}, {"Comment", {}},
       {"End", {}}},
      {{"GoTo Label", {"later"}}, {"Label", {"LATER"}}},
      {{"Evaluate Expression", {"$TITLE$ = \"x\" or (\"1\" < \"2\")", "RESULT"}}},
      // a variable set further down still counts: a GoTo can run that statement first
      {{"GoTo Label", {"set"}}, {"Label", {"check"}}, kIfX, {"End", {}}, {"Label", {"set"}}, kSetX,
       {"GoTo Label", {"check"}}},
      {{"Read Registry", {"$FOUND$", "2", "K", "V"}}, {"If", {"FOUND", "4", "x", "FALSE"}}, {"End", {}}},
      {{"Set Variable", {"KEEP$VESK$VESK$TRUE", "v"}}, {"Convert Case", {"KEEP", "TRUE"}}},
      {{"Set Variable", {"X", "1"}, true}, {"If", {"X", "5", "", "FALSE"}}, {"End", {}}},  // code 5: any name
  };
  for (const auto& script : scripts) {
    VerifyResult r = Verify(script);
    EXPECT_TRUE(r.Ok()) << r.index << ": " << r.message;
  }
}

// Indices are statement positions, or kUnbalanced for count mismatches. In the "Continue" case the
// While is already closed, so the Continue at index 2 fails. A commented label still clashes with
// a later one.
TEST(VerifyScript, MalformedScriptsAreRejected) {
  struct Case {
    std::vector<Stmt> script;
    int32_t index;
    std::string message;
  } cases[] = {
      {{kSetX, kIfX}, VerifyResult::kUnbalanced, "Insufficient END statements"},
      {{kSetX, kIfX, {"End", {}}, {"End", {}}}, VerifyResult::kUnbalanced, "Too many END statements"},
      {{{"While", {"TITLE", "0", "x", "FALSE"}}}, VerifyResult::kUnbalanced, "Insufficient WEND statements"},
      {{{"Wend", {}}}, VerifyResult::kUnbalanced, "Too many WEND statements"},
      {{{"Repeat", {}}}, VerifyResult::kUnbalanced, "Insufficient UNTIL statements"},
      {{{"Until", {"TITLE", "0", "x", "FALSE"}}}, VerifyResult::kUnbalanced, "Too many UNTIL statements"},
      {{{"Break", {}}}, 0, "Break not allowed outside of LOOP scope"},
      {{{"While", {"TITLE", "0", "x", "FALSE"}}, {"Wend", {}}, {"Continue", {}}}, 2,
       "Continue not allowed outside of LOOP scope"},
      {{kSetX, kIfX, {"Label", {"in"}}, {"End", {}}}, 2, "LABEL statements cannot be nested inside loops/conditionals"},
      {{{"Label", {"Setup"}}, {"Label", {"SETUP"}}}, 1, "LABEL re-defined: SETUP"},
      {{{"Label", {"a"}, true}, {"Label", {"A"}}}, 1, "LABEL re-defined: A"},  // commented labels count
      {{{"GoTo Label", {"nowhere"}}}, 0, "LABEL undefined: nowhere"},
      {{{"Wizard Loop", {}}, {"Set Variable", {"X", "1"}}, {"End", {}}}, 1,
       "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"},
      {{{"While", {"TITLE", "0", "x", "FALSE"}}, {"If", {"TITLE", "0", "x", "FALSE"}}, {"Wend", {}}, {"End", {}}}, 2,
       "WHILE loop closed outside of CONDITIONAL or REPEAT loop scope"},
      {{{"If", {"TITLE", "0", "x", "FALSE"}}, {"While", {"TITLE", "0", "x", "FALSE"}}, {"End", {}}, {"Wend", {}}}, 2,
       "IF conditional closed outside of LOOP scope"},
      {{{"Repeat", {}}, {"If", {"TITLE", "0", "x", "FALSE"}}, {"Until", {"TITLE", "0", "x", "FALSE"}}, {"End", {}}}, 2,
       "REPEAT loop closed outside of CONDITIONAL or WHILE loop scope"},
      {{kIfX, {"End", {}}}, 0, "Variable not defined: X"},
      {{{"If", {"$NOPE$", "0", "1", "FALSE"}}, {"End", {}}}, 0, "Variable not defined: NOPE"},
      {{kSetX, {"If", {"X", "0", "$NOPE$", "FALSE"}}, {"End", {}}}, 1, "Variable not defined: NOPE"},
      {{{"If", {"", "0", "1", "FALSE"}}, {"End", {}}}, 0, "Variable required"},
      {{{"Convert Path", {"NOPE", "TRUE"}}}, 0, "Variable not defined: NOPE"},
      {{{"Get Folder Location", {"", "5", "FALSE"}}}, 0, "Variable required"},
      {{{"Get Environment", {"PATH", ""}}}, 0, "Variable required"},
      {{{"Check Service", {"svc", "", ""}}}, 0, "Variable required"},
      {{{"Mathematics", {"1", "2", "0", ""}}}, 0, "Variable required"},
      {{{"Parse String", {"a", "b", "", "", "0", "FALSE", "FALSE"}}}, 0, "Variable required"},
      {{{"Set Variable", {"$VESK$VESK$TRUE", "x"}}}, 0, "Variable required"},
      {{{"Delete Files", {"C:\\x", "*.*", "FALSE", "FALSE"}}}, 0, "At least one delete mode must be selected"},
      {{{"Display Dialog", {"", "", "TRUE", "", "", ""}}}, 0, "Dialog name not specified"},
      {{{"Web Media Block", {"bad:name", "http://x"}}}, 0, "Web Media Block name must be a legal file name"},
      {{{"Web Media Block", {"block", ""}}}, 0, "Web Media Block must have at least one download URL"},
      {{{"Evaluate Expression", {"\"a\" == \"a\"", "R"}}}, 0,
       "Syntax error in expression. Please review the help topic \"Evaluate Expression\" for the correct syntax."},
      {{{"Install Files", {"", "", ""}}}, 0,
       "A target folder must be specified for files that are being installed.\rThe value $TARGETDIR$ represents the "
       "destination folder chosen by the user."},
  };
  // Stop mode returns only the first error, so each case checks a single index and message.
  for (const auto& c : cases) {
    VerifyResult r = Verify(c.script);
    EXPECT_EQ(r.index, c.index) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
  // parameters 3 and up of Mathematics are not required for operations 13 and 14
  EXPECT_TRUE(Verify({{"Mathematics", {"1", "2", "13", ""}}}).Ok());
}

// The builder's form of the checks goes on after an error and finds every one, the first of
// them being the one that stops the engine.
TEST(VerifyScript, AllErrorsAtOnceStartWithTheEnginesFirst) {
  // Each error is ordered by the pass that finds it. Nesting finds the Break and the unclosed If
  // (the Wizard Loop and its End balance each other). Labels finds the duplicate at 3. Parameters
  // finds 1, 4 and 5 in statement order. The wizard-loop pass finds 7.
  const std::vector<Stmt> script = {{"Break", {}},
                                    {"GoTo Label", {"nowhere"}},
                                    {"Label", {"twice"}},
                                    {"Label", {"TWICE"}},
                                    {"Get Folder Location", {"", "5", "FALSE"}},
                                    {"If", {"$NOPE$", "0", "1", "FALSE"}},
                                    {"Wizard Loop", {}},
                                    {"Set Variable", {"X", "1"}},
                                    {"End", {}}};
  Payload p = MakeScript(script);
  CompiledScript s(p);
  TextList states;
  std::vector<VerifyResult> all = VerifyScriptAll(s, states);
  std::vector<std::pair<int32_t, std::string>> found;
  for (const auto& r : all) found.push_back({r.index, r.message});
  // The order follows the passes rather than statement indices, which is why the unbalanced entry
  // comes before index 3.
  EXPECT_EQ(found, (std::vector<std::pair<int32_t, std::string>>{
                       {0, "Break not allowed outside of LOOP scope"},
                       {VerifyResult::kUnbalanced, "Insufficient END statements"},
                       {3, "LABEL re-defined: TWICE"},
                       {1, "LABEL undefined: nowhere"},
                       {4, "Variable required"},
                       {5, "Variable not defined: NOPE"},
                       {7, "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"},
                   }));
  // In stop mode the first error is the Break at index 0.
  VerifyResult first = Verify(script);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(first.index, all.front().index);
  EXPECT_EQ(first.message, all.front().message);
  // A clean script gives an empty vector, not a success entry.
  EXPECT_TRUE(VerifyScriptAll(CompiledScript(MakeScript({kSetX, kIfX, {"End", {}}})), states).empty());
}

// Only uncommented recording statements become "FALSE". The store keeps the seeded NATIVE_ERROR
// and the X that verification defined from the Set Variable.
TEST(VerifyScript, StatementStatesAndTheStoreLeftBehind) {
  TextList states;
  VerifyResult r = Verify({{"Write Registry", {}}, {"Write Registry", {}, true}, kSetX, {"Create Folder", {}}}, &states);
  ASSERT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(states, (TextList{"FALSE", "SKIP", "SKIP", "FALSE"}));
  EXPECT_EQ(GetVariable("NATIVE_ERROR"), "PROMPT");
  EXPECT_TRUE(VariableExists("X"));
}

}  // namespace
}  // namespace vornik
