// The text statements run in-process on compiled statements; the native host stands in for
// the progress display and the undo log.
#include <gtest/gtest.h>

#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/run_outcome.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "tests/support/run_statements.h"

namespace vornik {

struct NativeUndoLog {
  bool filesPresent = true;
  bool pending = false;
  TextList calls;
};
NativeUndoLog& NativeHostUndoLog();
TextList& NativeHostProgress();

namespace {

using test::Stmt;

class TextStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine().Reset();
    ClearVariables();
    PersistentVariables().clear();
    RandomState() = RandomStateValues{};
    NativeHostUndoLog() = NativeUndoLog{};
    NativeHostProgress().clear();
    DefineVariable("NEWLINE", "\r\n", "test");
    DefineVariable("VESK_IsCancelled", "FALSE", "test");
    RegisterScriptStatements();
  }
  // Runs the statements' handlers in order, as the interpreter dispatches them.
  static void Run(const std::vector<Stmt>& statements) { test::RunStatements(statements); }
  static void Set(const std::string& name, const std::string& value) { DefineVariable(name, value, "test"); }
};

TEST_F(TextStatements, Mathematics) {
  const std::string kMax = "9223372036854775807", kMin = "-9223372036854775808";
  struct Case {
    std::string a, b, op, result;
  } cases[] = {
      {"2", "3", "0", "5"}, {"-7", "2", "0", "-5"}, {"$10", "0x10", "0", "32"}, {" 4", "1", "0", "5"},
      {kMax, "1", "0", ""}, {kMax, "0", "0", kMax},                               // overflow
      {"5", "7", "1", "-2"}, {kMin, "1", "1", ""}, {"0", kMin, "1", ""},
      {"6", "7", "2", "42"}, {"4294967296", "4294967296", "2", ""}, {kMin, "-1", "2", ""}, {"-3", "3", "2", "-9"},
      {"7", "2", "3", "3"}, {"-7", "2", "3", "-3"}, {"7", "0", "3", ""}, {kMin, "-1", "3", ""},  // toward zero
      {"7", "3", "4", "1"}, {"-7", "3", "4", "-1"}, {"7", "-3", "4", "1"}, {"5", "0", "4", ""},
      {kMin, "-1", "4", "0"},
      {"12", "10", "5", "8"}, {"12", "10", "6", "14"}, {"12", "10", "7", "6"},
      {"1", "4", "8", "16"}, {"1", "63", "8", kMin}, {"1", "64", "8", "0"}, {"1", "-1", "8", ""},
      {"-1", "60", "9", "15"}, {"256", "4", "9", "16"}, {"-1", "64", "9", "0"}, {"-1", "0", "9", "-1"},
      {"0", "x", "10", "-1"}, {"5", "", "10", "-6"},  // B is not read
      {"A", "x", "11", "65"}, {"\xE9t\xE9", "", "11", "233"}, {"", "", "11", ""}, {"9", "", "11", "57"},
      {"65", "x", "12", "A"}, {"321", "", "12", "A"}, {"-191", "", "12", "A"}, {"x", "", "12", ""},
      // not numbers, and operations that do not exist
      {"abc", "1", "0", ""}, {"1", "abc", "0", ""}, {"1.5", "1", "0", ""}, {"", "1", "0", ""}, {"5 ", "1", "0", ""},
      {"99999999999999999999", "0", "0", ""}, {"1", "2", "16", ""}, {"1", "2", "-1", ""}, {"1", "2", "add", ""},
      {"1", "2", "", ""}, {"1", "2", "99999999999999999999", ""},
  };
  for (const auto& c : cases) {
    Set("R", "old");
    Run({{"Mathematics", {c.a, c.b, c.op, "R"}}});
    EXPECT_EQ(GetVariable("R"), c.result) << c.a << " [" << c.op << "] " << c.b;
  }
  // operands are expanded; the result variable is defined even when the operation fails
  Set("N", "41");
  Run({{"Mathematics", {"$N$", "1", "0", "counter"}}, {"Mathematics", {"1", "0", "3", "failed"}}});
  EXPECT_EQ(GetVariable("COUNTER"), "42");
  EXPECT_TRUE(VariableExists("FAILED"));
  EXPECT_EQ(GetVariable("FAILED"), "");
}

TEST_F(TextStatements, MathematicsRandomGenerator) {
  auto next = [](const std::string& a, const std::string& b, const std::string& op) {
    Run({{"Mathematics", {a, b, op, "R"}}});
    return GetVariable("R");
  };
  EXPECT_EQ(next("100", "", "15"), "0");  // before any seed M and C are 0
  Run({{"Mathematics", {"9", "9", "13", ""}}});  // seeding needs no result variable
  EXPECT_EQ(RandomState().m, 9);
  EXPECT_FALSE(VariableExists(""));
  EXPECT_EQ(next("5", "3", "13"), "8");   // M = 5, C = 3
  EXPECT_EQ(next("7", "", "14"), "7");    // S = 7
  EXPECT_EQ(next("100", "", "15"), "38");  // 5 * 7 + 3
  EXPECT_EQ(RandomState().s, 38);
  EXPECT_EQ(next("10", "", "15"), "3");  // 5 * 38 + 3 = 193
  EXPECT_EQ(next("0", "", "15"), "");    // X mod 0 fails, the state moves on
  EXPECT_EQ(RandomState().s, 5 * 193 + 3);
  // 32-bit arithmetic that wraps, sign-extended; remainders keep the sign of X
  next("2147483647", "0", "13");
  next("2", "", "14");
  EXPECT_EQ(next("10", "", "15"), "-2");
  EXPECT_EQ(RandomState().s, -2);
  EXPECT_EQ(next("4294967295", "", "14"), "-1");  // the low 32 bits
  EXPECT_EQ(next("x", "", "15"), "");              // A must be a number; the state stays
  EXPECT_EQ(RandomState().s, -1);
}

TEST_F(TextStatements, ParseString) {
  struct Case {
    std::string source, pattern, mode;
    bool trim, ignoreCase;
    std::string left, right;
  } cases[] = {
      {"key=value", "=", "0", false, false, "key", "value"},
      {"a::b::c", "::", "0", false, false, "a", "b::c"},
      {"abc", "=", "0", false, false, "abc", ""},  // no match: all on the left
      {"abc", "", "0", false, false, "abc", ""},
      {"a::b::c", "::", "1", false, false, "a::b", "c"},
      {"abc", "=", "1", false, false, "", "abc"},  // no match: all on the right
      {"abc", "", "1", false, false, "", "abc"},
      {"", "x", "1", false, false, "", ""},
      {"abcdef", "2", "2", false, false, "ab", "cdef"},
      {"abcdef", "0", "2", false, false, "", "abcdef"},
      {"abcdef", "10", "2", false, false, "abcdef", ""},
      {"abcdef", "-3", "2", false, false, "", "abcdef"},
      {"abcdef", "two", "2", false, false, "", ""},
      {"abcdef", "2", "3", false, false, "abcd", "ef"},
      {"abcdef", "6", "3", false, false, "", ""},  // N = length: P = 0
      {"abcdef", "0", "3", false, false, "abcdef", ""},
      {"abcdef", "9", "3", false, false, "", "abcdef"},
      {"abcdef", "", "3", false, false, "", ""},
      {"abcdef", "2", "4", false, false, "", ""},  // unknown modes
      {"abcdef", "2", "-1", false, false, "", ""},
      {"KEY=Value", "key=", "0", false, true, "", "Value"},
      {"KEY=Value", "key=", "0", false, false, "KEY=Value", ""},
      {"\xC9T\xC9|x", "\xE9t\xE9|", "0", false, true, "", "x"},  // the code page's letters
      {"  a  =  b  ", "=", "0", true, false, "a", "b"},
      {"  a  =  b  ", "=", "0", false, false, "  a  ", "  b  "},
      {"C:\\\\dir\\\\file", "\\", "1", false, false, "C:\\dir", "file"},  // path texts
      {"\\\\srv\\share", "\\", "0", false, false, "", "\\srv\\share"},
  };
  for (const auto& c : cases) {
    Run({{"Parse String",
          {c.source, c.pattern, "L", "R", c.mode, c.trim ? "TRUE" : "FALSE", c.ignoreCase ? "TRUE" : "FALSE"}}});
    EXPECT_EQ(GetVariable("L"), c.left) << c.source << " / " << c.pattern << " mode " << c.mode;
    EXPECT_EQ(GetVariable("R"), c.right) << c.source << " / " << c.pattern << " mode " << c.mode;
  }
  // expanded parameters; an empty result name defines nothing
  Set("SRC", "name:value");
  Run({{"Parse String", {"$SRC$", ":", "", "right", "0", "FALSE", "FALSE"}}});
  EXPECT_EQ(GetVariable("RIGHT"), "value");
  EXPECT_FALSE(VariableExists(""));
  // a mode that is not a number is a runtime error
  EXPECT_THROW(Run({{"Parse String", {"a=b", "=", "L", "R", "first", "FALSE", "FALSE"}}}), ScriptError);
}

TEST_F(TextStatements, ReplaceString) {
  struct Case {
    std::string value, find, replacement;
    bool ignoreCase, all;
    std::string result;
  } cases[] = {
      {"a-b-c", "-", "+", false, false, "a+b-c"},
      {"a-b-c", "-", "+", false, true, "a+b+c"},
      {"aXbxc", "x", "_", true, true, "a_b_c"},
      {"aXbxc", "x", "_", false, true, "aXb_c"},
      {"aXbxc", "x", "_", true, false, "a_bxc"},
      {"\xE9t\xE9", "\xC9", "e", true, true, "ete"},  // the code page's letters
      {"aaa", "a", "aa", false, true, "aaaaaa"},    // replaced text is not searched again
      {"aaaa", "aa", "b", false, true, "bb"},
      {"abc", "", "x", false, true, "abc"},         // nothing to find
      {"ab", "abc", "x", false, true, "ab"},        // shorter than the find text
      {"", "a", "x", false, true, ""},
      {"one\r\ntwo", "$NEWLINE$", " ", false, true, "one two"},   // line breaks are found as markers
      {"one\r\ntwo", "$newline$", " ", true, true, "one two"},
      {"a\r\nb", "a", "x", false, true, "x$NEWLINE$b"},           // and stay markers
      {"a\r\nb", "", "x", false, true, "a\r\nb"},                 // an untouched value stays as it was
      {"x", "x", "$BREAK$", false, true, "1$NEWLINE$2"},          // the replacement is expanded and encoded
  };
  Set("BREAK", "1\r\n2");
  for (const auto& c : cases) {
    Set("V", c.value);
    Run({{"Replace String", {"V", c.find, c.replacement, c.ignoreCase ? "TRUE" : "FALSE", c.all ? "TRUE" : "FALSE"}}});
    EXPECT_EQ(GetVariable("V"), c.result) << c.value << " / " << c.find;
  }
  // a wrapped name, an expanded find text; an undefined variable is defined
  Set("W", "hello world");
  Set("F", "world");
  Run({{"Replace String", {"$W$", "$F$", "there", "FALSE", "FALSE"}}, {"Replace String", {"fresh", "", "", "", ""}}});
  EXPECT_EQ(GetVariable("W"), "hello there");
  EXPECT_TRUE(VariableExists("FRESH"));
}

TEST_F(TextStatements, ExtractPath) {
  struct Case {
    std::string path;
    std::vector<std::string> parts;  // 0 to 6
  } cases[] = {
      {"C:\\a\\b.txt", {"b.txt", "b", "txt", "C:\\a\\", "C:\\", "C:\\", "C:\\a\\b.txt"}},
      {"\\\\srv\\share\\x", {"x", "x", "", "\\\\srv\\share\\", "\\\\srv\\", "\\\\srv\\share\\", "\\srv\\share\\x"}},
      {"\\\\srv\\share", {"share", "share", "", "\\\\srv\\", "\\\\", "\\\\srv\\share\\", "\\srv\\share"}},
      {"file", {"file", "file", "", "", "", "", "file"}},  // empty folders stay empty
      {"C:file.tar.gz", {"file.tar.gz", "file.tar", "gz", "C:\\", "C:\\", "C:\\", "C:file.tar.gz"}},
      {"C:\\dir.d\\.profile", {".profile", "", "profile", "C:\\dir.d\\", "C:\\", "C:\\", "C:\\dir.d\\.profile"}},
      {"C:\\\\a\\\\b", {"b", "b", "", "C:\\a\\", "C:\\", "C:\\", "C:\\a\\b"}},  // doubled backslashes collapse
      {"", {"", "", "", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    for (int part = 0; part <= 6; ++part) {
      Set("P", c.path);
      Run({{"Extract Path", {"P", std::to_string(part)}}});
      EXPECT_EQ(GetVariable("P"), c.parts[size_t(part)]) << c.path << " part " << part;
    }
  }
  // other part numbers leave the value (as a path text); a part that is no number fails
  for (const char* part : {"7", "-1", "2147483647"}) {
    Set("P", "C:\\\\x");
    Run({{"Extract Path", {"P", part}}});
    EXPECT_EQ(GetVariable("P"), "C:\\x") << part;
  }
  for (const char* part : {"", "name", "99999999999"}) EXPECT_THROW(Run({{"Extract Path", {"P", part}}}), ScriptError);
  // the value's references are expanded; a huge value is no trouble
  Set("ROOT", "D:\\base");
  Set("P", "$ROOT$\\sub\\f.ext");
  Run({{"Extract Path", {"P", "3"}}});
  EXPECT_EQ(GetVariable("P"), "D:\\base\\sub\\");
  std::string huge(200000, 'a');
  Set("P", "C:\\" + huge + ".x");
  Run({{"Extract Path", {"P", "1"}}});
  EXPECT_EQ(GetVariable("P"), huge);
}

TEST_F(TextStatements, ConvertCase) {
  Set("T", "Mixed \xE9t\xE9 \xFF\\\\x");
  Run({{"Convert Case", {"T", "TRUE"}}});
  EXPECT_EQ(GetVariable("T"), "MIXED \xC9T\xC9 \x9F\\X");  // path text: the pair became one
  Run({{"Convert Case", {"T", "FALSE"}}});
  EXPECT_EQ(GetVariable("T"), "mixed \xE9t\xE9 \xFF\\x");
  Run({{"Convert Case", {"T", "-1"}}});
  EXPECT_EQ(GetVariable("T"), "MIXED \xC9T\xC9 \x9F\\X");
  // sharp s and the signs have no other case
  Set("T", "\xDF\xD7\xF7\xB5");
  Run({{"Convert Case", {"T", "TRUE"}}});
  EXPECT_EQ(GetVariable("T"), "\xDF\xD7\xF7\xB5");
}

TEST_F(TextStatements, SetVariableNamesPersistenceAndAbort) {
  Set("WHO", "world");
  Run({{"Set Variable", {"$GREETING$", "hello $WHO$"}},
       {"Set Variable", {"keep$VESK$VESK$TRUE", "1"}},
       {"Set Variable", {"KEEP$VESK$VESK$TRUE", "2"}},
       {"Set Variable", {"other$VESK$VESK$true", "3"}}});
  EXPECT_EQ(GetVariable("GREETING"), "hello world");
  EXPECT_EQ(GetVariable("KEEP"), "2");
  EXPECT_EQ(PersistentVariables(), TextList{"keep"});  // once; only an exact "TRUE" counts
  EXPECT_EQ(GetVariable("OTHER"), "3");

  EXPECT_EQ(NotedOutcomeCode(), 0);
  Run({{"Set Variable", {"abort", "TRUE"}}});
  EXPECT_EQ(GetVariable("VESK_IsCancelled"), "TRUE");
  EXPECT_EQ(NotedOutcomeCode(), kExitUserCancelled);  // the script cancelled: the run ends 1602
}

// PATH and its like: an element is found and taken out as a whole, never as a part of
// another ("C:\\App" of "C:\\App2"), letter case ignored, the list's other separators kept.
TEST(ElementLists, HoldAndRemove) {
  struct Case {
    std::string list, value;
    bool holds;
    bool fromEnd;
    std::string removed;  // "!" when it cannot be removed
  } cases[] = {
      {"C:\\Win;C:\\App", ";C:\\App", true, true, "C:\\Win"},
      {"C:\\Win;C:\\APP", ";c:\\app", true, true, "C:\\Win"},
      {"C:\\Win;C:\\App2", ";C:\\App", false, true, "!"},
      {"C:\\App2;C:\\Win;C:\\App", ";C:\\App", true, true, "C:\\App2;C:\\Win"},
      {"C:\\App;C:\\Win;C:\\App", ";C:\\App", true, true, "C:\\App;C:\\Win"},
      {"C:\\App;C:\\Win;C:\\App", "C:\\App;", true, false, "C:\\Win;C:\\App"},
      {"C:\\Win;;C:\\App", ";C:\\App", true, true, "C:\\Win;"},
      {"C:\\App", "C:\\App", true, false, ""},
      {"C:\\Win;C:\\A;C:\\B", ";C:\\A;C:\\B", true, true, "C:\\Win"},
      {"C:\\Win;C:\\A", ";C:\\A;C:\\B", false, true, "!"},
      {"C:\\Win", ";", false, true, "!"},
      {"xyzabc", "abc", false, true, "!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListHoldsElements(c.list, c.value), c.holds) << c.list << " / " << c.value;
    std::string list = c.list;
    const bool removed = RemoveListElements(list, c.value, c.fromEnd);
    EXPECT_EQ(removed ? list : "!", c.removed) << c.list << " / " << c.value;
    if (!removed) {
      EXPECT_EQ(list, c.list);
    }
  }
}

TEST_F(TextStatements, SetVariableTimeoutAndProgress) {
  Set("VESK_TIMEOUT", "10");
  Run({{"Set Variable", {"VESK_TIMEOUT", "30"}}});
  EXPECT_EQ(Engine().WebTimeoutSeconds, 30);
  Run({{"Set Variable", {"vesk_timeout", "soon"}}});
  EXPECT_EQ(Engine().WebTimeoutSeconds, 10);
  EXPECT_EQ(GetVariable("VESK_TIMEOUT"), "soon");

  Set("PROGRESS", "0");
  Set("PROGRESSTEXT", "");
  Run({{"Set Variable", {"PROGRESSTEXT", "Copying"}}, {"Set Variable", {"Progress", "40"}}});
  EXPECT_EQ(NativeHostProgress(), (TextList{"Copying|0|100|0", "Copying|0|100|40"}));
  EXPECT_FALSE(Engine().ProgressRefreshActive);
  // PROGRESS must be a number then; the refresh flag is cleared after the failure too
  EXPECT_THROW(Run({{"Set Variable", {"PROGRESS", "half"}}}), ScriptError);
  EXPECT_EQ(GetVariable("PROGRESS"), "half");
  EXPECT_FALSE(Engine().ProgressRefreshActive);
  EXPECT_THROW(Run({{"Set Variable", {"PROGRESSTEXT", "x"}}}), ScriptError);
}

TEST_F(TextStatements, SetVariableNativeLogging) {
  NativeUndoLog& log = NativeHostUndoLog();
  Set("NATIVE_LOGGING", "");
  // a new location with entries pending: the files are made, then the entries flushed
  log.pending = true;
  Run({{"Set Variable", {"NATIVE_LOGGING", "C:\\logs\\app"}}});
  EXPECT_EQ(log.calls, (TextList{"present C:\\logs\\app create", "flush"}));
  EXPECT_EQ(GetVariable("NATIVE_LOGGING"), "C:\\logs\\app");
  // the same value again: nothing
  log.calls.clear();
  Run({{"Set Variable", {"NATIVE_LOGGING", "C:\\logs\\app"}}});
  EXPECT_TRUE(log.calls.empty());
  // a location that cannot hold the log: the value becomes empty
  log.filesPresent = false;
  log.pending = true;
  Run({{"Set Variable", {"native_logging", "C:\\partial\\log"}}});
  EXPECT_EQ(log.calls, TextList{"present C:\\partial\\log create"});
  EXPECT_EQ(GetVariable("NATIVE_LOGGING"), "");
  // nothing pending: the files only
  log = NativeUndoLog{};
  Run({{"Set Variable", {"NATIVE_LOGGING", "D:\\x"}}});
  EXPECT_EQ(log.calls, TextList{"present D:\\x create"});
  // empty: pending entries go where the log was so far; FALSE switches it off
  log.calls.clear();
  Run({{"Set Variable", {"NATIVE_LOGGING", ""}}});
  EXPECT_EQ(log.calls, TextList{"flush"});
  log.calls.clear();
  Run({{"Set Variable", {"NATIVE_LOGGING", "false"}}});
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(GetVariable("NATIVE_LOGGING"), "false");
}

}  // namespace
}  // namespace vornik
