#include "engine/script/interpreter.h"

#include <gtest/gtest.h>

#include <deque>

#include "engine/script/engine_state.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/script/verify.h"
#include "tests/support/script_fixture.h"

namespace vornik {

std::string& NativeHostLastErrorBox();
struct NativeUndoLog {
  bool filesPresent = true;
  bool pending = false;
  TextList calls;
};
NativeUndoLog& NativeHostUndoLog();

namespace {

using test::Stmt;

// A stand-in "Display Dialog": records the dialog in LOG and answers from a queue
// (+1 Next, -1 Back, 0 Cancel). Parameter 4 names a skip variable, parameter 6 the value
// that skips the dialog.
std::deque<int> g_answers;
void FakeDisplayDialog(const CompiledScript& s, int32_t i) {
  std::string skipVar = PlainOrWrappedName(s.GetParameter(i, 4));
  if (!skipVar.empty() && ToBool(GetVariable(skipVar)) == ToBool(s.GetParameter(i, 6))) return;
  AssignVariable("LOG", GetVariable("LOG") + s.GetParameter(i, 1), "test");
  if (CurrentInterpreter()->IsWizardLoopActive() && !g_answers.empty()) {
    CurrentInterpreter()->SetWizardDirection(g_answers.front());
    g_answers.pop_front();
  }
}

// Stand-ins of Windows statements: one ends the script as "Reboot Computer" does, one fails
// as a handler reports a runtime error.
void FakeEndScript(const CompiledScript&, int32_t) { CurrentInterpreter()->EndScript(); }
void FakeFailure(const CompiledScript&, int32_t) { throw ScriptError("the change could not be made"); }

struct Result {
  int32_t exitCode;
  Interpreter::Outcome outcome;
  std::string log;
  std::string errorBox;
};

Result RunScriptCase(const std::vector<Stmt>& statements, std::deque<int> answers = {}, bool silent = true) {
  Engine().Reset();
  NativeHostLastErrorBox().clear();
  NativeHostUndoLog() = NativeUndoLog{};
  Payload p = test::MakeScript(statements);
  CompiledScript s(p);
  TextList states;
  VerifyResult v = VerifyScript(s, states);
  EXPECT_TRUE(v.Ok()) << v.index << ": " << v.message;
  ClearVariables();
  DefineVariable("SILENT", silent ? "TRUE" : "FALSE", "test");
  DefineVariable("LOG", "", "test");
  DefineVariable("VESK_IsCancelled", "FALSE", "test");
  RegisterScriptStatements();
  RegisterStatement("Display Dialog", FakeDisplayDialog);
  RegisterStatement("Reboot Computer", FakeEndScript);
  RegisterStatement("Write Registry", FakeFailure);
  g_answers = std::move(answers);
  Interpreter interpreter(s);
  interpreter.BuildLabels();
  Interpreter::Outcome outcome = interpreter.Run();
  return Result{Engine().ExitCode, outcome, GetVariable("LOG"), NativeHostLastErrorBox()};
}

// Statements that write the interpreter's path into LOG
Stmt Log(const std::string& mark) { return {"Set Variable", {"LOG", "$LOG$" + mark}}; }
Stmt If(const std::string& var, const std::string& value) { return {"If", {var, "0", value, "FALSE"}}; }
Stmt ElseIf(const std::string& var, const std::string& value) { return {"Else If", {var, "0", value, "FALSE"}}; }
// A condition that fails the statement when it is evaluated at all
Stmt ElseIfNeverEvaluated() { return {"Else If", {"LOG", "6", "x.1", "FALSE"}}; }
Stmt Set(const std::string& var, const std::string& value) { return {"Set Variable", {var, value}}; }
const Stmt kElse{"Else", {}}, kEnd{"End", {}};

TEST(Interpreter, ControlFlow) {
  struct Case {
    const char* what;
    std::vector<Stmt> script;
    std::string log;
  } cases[] = {
      {"only the Else If branch runs",
       {Set("A", "0"), Set("B", "1"), If("A", "1"), Log("a"), ElseIf("B", "1"), Log("b"), kElse, Log("c"), kEnd,
        Log(".")},
       "b."},
      {"a true If skips the rest unevaluated",
       {Set("A", "1"), If("A", "1"), Log("a"), ElseIfNeverEvaluated(), Log("b"), kElse, Log("c"), kEnd, Log(".")},
       "a."},
      {"the first true Else If wins; later ones are not evaluated",
       {Set("A", "0"), Set("B", "1"), If("A", "1"), Log("a"), ElseIf("B", "1"), Log("b"), ElseIfNeverEvaluated(),
        Log("c"), kEnd, Log(".")},
       "b."},
      {"the same inside a branch of an enclosing block",
       {Set("A", "0"), Set("B", "1"), If("B", "1"), If("A", "1"), Log("a"), ElseIf("B", "1"), Log("b"),
        ElseIfNeverEvaluated(), Log("c"), kEnd, Log("+"), kEnd, Log(".")},
       "b+."},
      {"no branch holds and there is no Else",
       {Set("A", "0"), If("A", "1"), Log("a"), ElseIf("A", "2"), Log("b"), kEnd, Log(".")},
       "."},
      {"a nested block in a skipped branch is skipped whole",
       {Set("A", "0"), If("A", "1"), If("A", "0"), Log("x"), kElse, Log("y"), kEnd, Log("z"), kElse, Log("e"), kEnd,
        Log(".")},
       "e."},
      {"a wizard loop in a skipped branch is skipped whole",
       {Set("A", "0"), If("A", "1"), {"Wizard Loop", {}}, {"Display Dialog", {"D", "", "TRUE", "", "", ""}}, kEnd,
        Log("x"), kElse, Log("e"), kEnd, Log(".")},
       "e."},
      {"commented statements take no part",
       {Set("A", "0"), If("A", "1"), Log("a"), {"Else", {}, true}, Log("b"), kEnd, Log(".")},
       "."},
      {"While false at entry skips the body",
       {Set("A", "0"), {"While", {"A", "0", "1", "FALSE"}}, Log("w"), {"Wend", {}}, {"Repeat", {}}, Log("r"),
        {"Break", {}}, {"Until", {"A", "0", "0", "TRUE"}}, Log(".")},
       "r."},
      {"Break inside an If inside a While leaves the loop",
       {Set("N", ""), {"While", {"A", "5", "", "TRUE"}}, Log("w"), Set("N", "$N$x"), If("N", "xxx"), {"Break", {}},
        kEnd, {"Wend", {}}, Log(".")},
       "www."},
      {"Continue restarts the body without testing the condition",
       {Set("C", "0"), {"While", {"C", "0", "0", "FALSE"}}, Log("w"), Set("C", "1"), If("LOG", "w"), {"Continue", {}},
        kEnd, Log("e"), {"Wend", {}}, Log(".")},
       "wwe."},
      {"Repeat ... Until true runs the body once",
       {{"Repeat", {}}, Log("r"), {"Until", {"LOG", "1", "r", "FALSE"}}, Log(".")},
       "r."},
      {"Until false repeats the body",
       {{"Repeat", {}}, Log("r"), {"Until", {"LOG", "0", "rrr", "FALSE"}}, Log(".")},
       "rrr."},
      {"nested loops: an inner Break leaves the inner loop only",
       {Set("O", ""), {"While", {"O", "0", "oo", "TRUE"}}, Set("O", "$O$o"), {"Repeat", {}}, Log("i"), {"Break", {}},
        {"Until", {"O", "5", "", "FALSE"}}, Log("o"), {"Wend", {}}, Log(".")},
       "ioio."},
      {"GoTo into a region clears pending skips",
       {Set("A", "0"), {"GoTo Label", {"go"}}, Log("x"), {"Label", {"go"}}, Log("y"), If("A", "1"), Log("z"), kEnd,
        Log(".")},
       "y."},
      {"GoTo back makes a loop",
       {{"Label", {"top"}}, Log("t"), If("LOG", "ttt"), {"GoTo Label", {"out"}}, kEnd, {"GoTo Label", {"top"}},
        {"Label", {"out"}}, Log(".")},
       "ttt."},
      {"Ignore and commented statements are passed over",
       {{"Ignore", {}}, Log("a"), {"Set Variable", {"LOG", "commented"}, true}, Log(".")},
       "a."},
  };
  for (const auto& c : cases) {
    Result r = RunScriptCase(c.script);
    EXPECT_EQ(r.outcome, Interpreter::Outcome::Ended) << c.what << ": " << r.errorBox;
    EXPECT_EQ(r.log, c.log) << c.what;
  }
}

std::vector<Stmt> ThreeDialogs() {
  return {Set("SKIP2", "FALSE"),
          {"Wizard Loop", {}},
          {"Display Dialog", {"1", "", "TRUE", "", "", ""}},
          {"Comment", {}},
          {"Display Dialog", {"2", "", "TRUE", "SKIP2", "", "TRUE"}},
          {"Display Dialog", {"3", "", "TRUE", "", "", ""}},
          kEnd,
          Log(".")};
}

TEST(Interpreter, WizardLoop) {
  EXPECT_EQ(RunScriptCase(ThreeDialogs(), {+1, +1, -1, +1, +1}).log, "12323.");
  EXPECT_EQ(RunScriptCase(ThreeDialogs(), {-1}).log, "1.");  // Back on the first dialog leaves the loop
  EXPECT_EQ(RunScriptCase(ThreeDialogs(), {+1, 0}).log, "12.");  // Cancel leaves it from any dialog
  // a dialog whose skip condition holds is passed over in the direction of travel
  std::vector<Stmt> skipping = ThreeDialogs();
  skipping[0] = Set("SKIP2", "TRUE");
  EXPECT_EQ(RunScriptCase(skipping, {+1, -1, +1, +1}).log, "1313.");
  // the End of the loop closes no If block around it
  std::vector<Stmt> inIf = {Set("A", "1"), If("A", "1")};
  for (const auto& s : ThreeDialogs()) inIf.push_back(s);
  inIf.push_back(kElse);
  inIf.push_back(Log("else"));
  inIf.push_back(kEnd);
  inIf.push_back(Log("!"));
  EXPECT_EQ(RunScriptCase(inIf, {+1, +1, +1}).log, "123.!");
}

TEST(Interpreter, TerminationAndErrors) {
  Result r = RunScriptCase({Log("a"), {"Terminate with Exit Code", {"3010"}}, Log("b")});
  EXPECT_EQ(r.exitCode, 3010);
  EXPECT_EQ(r.log, "a");
  r = RunScriptCase({Set("CODE", "-7"), {"Terminate with Exit Code", {"$CODE$"}}});
  EXPECT_EQ(r.exitCode, -7);
  r = RunScriptCase({Log("a"), {"Terminate Install", {}}, Log("b")});
  EXPECT_EQ(r.log, "a");
  EXPECT_EQ(r.exitCode, 0);

  // a failing statement: file and 1-based line of its source location, then the message
  Payload p;
  r = RunScriptCase({Log("a"), {"Terminate with Exit Code", {"soon"}}, Log("b")}, {}, false);
  EXPECT_EQ(r.outcome, Interpreter::Outcome::RuntimeError);
  EXPECT_EQ(r.log, "a");
  EXPECT_EQ(r.errorBox,
            "Runtime error in setup script:\r\rSource File: test\rLine Number: 2\r\r'soon' is not a valid integer value");
  EXPECT_EQ(r.exitCode, kExitFatalError);  // a failed run never ends with 0
  // silent runs show nothing, and fail the same way
  r = RunScriptCase({{"Terminate with Exit Code", {"soon"}}}, {}, true);
  EXPECT_EQ(r.outcome, Interpreter::Outcome::RuntimeError);
  EXPECT_EQ(r.errorBox, "");
  EXPECT_EQ(r.exitCode, kExitFatalError);
}

// A runtime error asks the host to roll back the installation's unfinished changes, once;
// "Terminate Install" and "Terminate with Exit Code" (the ends of a script that installs at
// once), an ordinary end, a handler that ends the script itself and a cancel (a state the
// script acts on) do not.
TEST(Interpreter, ARuntimeErrorRollsBack) {
  struct Case {
    const char* what;
    std::vector<Stmt> script;
    bool rollback;
  } cases[] = {
      {"Terminate Install", {Log("a"), {"Terminate Install", {}}, Log("b")}, false},
      {"Terminate with Exit Code", {{"Terminate with Exit Code", {"3010"}}}, false},
      {"a code that is no number", {{"Terminate with Exit Code", {"soon"}}}, true},
      {"a handler's runtime error", {Log("a"), {"Write Registry", {"", "2", "K", "V", "D", "FALSE", "FALSE"}}}, true},
      {"a runtime error inside a loop",
       {Set("A", "0"), {"While", {"A", "0", "0", "FALSE"}}, {"Terminate with Exit Code", {"x"}}, {"Wend", {}}},
       true},
      {"the end of the script", {Log("a"), Log("b")}, false},
      {"a cancelled run that ends", {Set("VESK_IsCancelled", "TRUE"), Log("a")}, false},
      {"a handler that ends the script", {{"Reboot Computer", {"FALSE"}}, Log("b")}, false},
      {"a failing statement skipped by its If",
       {Set("A", "0"), If("A", "1"), {"Write Registry", {"", "2", "K", "V", "D", "FALSE", "FALSE"}}, kEnd},
       false},
  };
  for (const Case& c : cases) {
    RunScriptCase(c.script);
    EXPECT_EQ(NativeHostUndoLog().calls, c.rollback ? TextList{"rollback"} : TextList{}) << c.what;
  }
  // a run that shows its error box rolls back all the same
  Result r = RunScriptCase({{"Terminate with Exit Code", {"soon"}}}, {}, false);
  EXPECT_NE(r.errorBox, "");
  EXPECT_EQ(NativeHostUndoLog().calls, TextList{"rollback"});
}

TEST(Interpreter, HousekeepingMirrorsVariables) {
  RunScriptCase({Set("TITLE", "Acme"), Set("VESKLOGO", "true"), Set("VESK_IsCancelled", "TRUE"), Set("SEEN", "$ABORT$")});
  EXPECT_EQ(Engine().CaptionTitle, "Acme");
  EXPECT_TRUE(Engine().CaptionBranding);
  EXPECT_EQ(GetVariable("SEEN"), "TRUE");  // the cancel state reaches ABORT before the next statement
  RunScriptCase({Set("SILENT", "FALSE"), Set("X", "1")}, {}, true);
  EXPECT_FALSE(Engine().Silent);
}

}  // namespace
}  // namespace vornik
