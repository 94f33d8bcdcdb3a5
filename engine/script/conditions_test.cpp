#include "engine/script/conditions.h"

#include <gtest/gtest.h>

#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/script_error.h"
#include "engine/script/variables.h"
#include "tests/support/script_fixture.h"

namespace vornik {
namespace {

class Conditions : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearVariables();
    Engine().Reset();
  }
};

TEST_F(Conditions, StructuredConditionTable) {
  DefineVariable("V", "", "t");
  struct Case {
    const char* var;
    const char* code;
    const char* value;
    const char* negate;
    bool result;
  } cases[] = {
      {"010", "0", "10", "FALSE", true},   // both integers
      {"abc", "4", "ABC", "FALSE", true},
      {"abc", "0", "ABC", "FALSE", false},
      {"text", "1", "", "FALSE", false},   // an empty value never occurs
      {"text", "1", "", "TRUE", true},
      {"Hello", "1", "ell", "FALSE", true},
      {"Hello", "1", "ELL", "FALSE", false},
      {"Hello", "3", "ELL", "FALSE", true},
      {"10", "2", "9", "FALSE", true},     // integers: 10 > 9
      {"9", "2", "10a", "FALSE", true},    // texts: "9" > "10a" byte-wise
      {"$1F", "0", "31", "FALSE", true},   // "$" introduces hexadecimal
      {"1.10.0.0", "6", "1.9.9.9", "FALSE", true},
      {"2.0", "6", "2.0.0.0", "FALSE", false},
      {"x", "7", "x", "FALSE", false},     // unknown code
      {"x", "7", "x", "-1", true},
  };
  for (const auto& c : cases) {
    AssignVariable("V", c.var, "t");
    EXPECT_EQ(EvaluateCondition("V", c.code, c.value, c.negate), c.result)
        << c.var << " " << c.code << " " << c.value << " " << c.negate;
    EXPECT_EQ(EvaluateCondition("$V$", c.code, c.value, c.negate), c.result) << "wrapped name";
  }
  // code 5 tests the name as written; the value is not used
  EXPECT_TRUE(EvaluateCondition("V", "5", "ignored", "FALSE"));
  EXPECT_TRUE(EvaluateCondition("UNDEFINED", "5", "", "TRUE"));
  EXPECT_FALSE(EvaluateCondition("$V$", "5", "", "FALSE"));
  // the variable's value and the comparison value are expanded
  DefineVariable("W", "$V$", "t");
  AssignVariable("V", "7", "t");
  EXPECT_TRUE(EvaluateCondition("W", "0", "$V$", "FALSE"));
}

TEST_F(Conditions, FromAStatement) {
  DefineVariable("X", "5", "t");
  Payload p = test::MakeScript({{"If", {"X", "2", "4", "FALSE"}}, {"While", {"X", "2", "4", "TRUE"}}});
  CompiledScript s(p);
  EXPECT_TRUE(EvaluateCondition(s, 0));
  EXPECT_FALSE(EvaluateCondition(s, 1));
}

TEST_F(Conditions, CompareVersions) {
  EXPECT_TRUE(CompareVersions("1.10.0.0", "1.9.9.9"));
  EXPECT_FALSE(CompareVersions("2.0", "2.0.0.0"));
  EXPECT_TRUE(CompareVersions("2.0.0.1", "2.0"));
  EXPECT_FALSE(CompareVersions("1.0", "1.0"));
  EXPECT_TRUE(CompareVersions("1.0.0.beta", "0.9"));  // the last component: 0 when not a number
  EXPECT_THROW(CompareVersions("1.x.0", "1.0"), ScriptError);
}

TEST_F(Conditions, Expressions) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"\"1\" < \"2\" and \"b\" = \"b\"", "TRUE"},
      {"\"a\" = \"A\"", "FALSE"},
      {"\"10\" > \"9\"", "TRUE"},  // integers
      {"\"10\" > \"9a\"", "FALSE"},
      {"\"x\" =", "ERROR"},
      {"\"a\" == \"a\"", "ERROR"},
      {"\"1\" = \"1\" or \"1\" = \"2\" and \"1\" = \"2\"", "FALSE"},  // left to right, no precedence
      {"\"1\" = \"1\" or (\"1\" = \"2\" and \"1\" = \"2\")", "TRUE"},
      {"\"a\"\"b\" = \"a\"\"b\"", "TRUE"},  // a doubled quote stands for one
      {"(\"x\" =)", "ERROR"},                // the relation took the parenthesis
      {"\"a\" <> \"b\"", "TRUE"},
      {"\"-5\" <= \"+3\"", "TRUE"},
      {"\"2\" >= \"2\"", "TRUE"},
      {"\"a\" = \"a\") or (\"b\" = \"c\"", "ERROR"},  // text left after the outer parentheses
      {"\"a\" = \"a\" AND \"b\" = \"b\"", "ERROR"},    // operator words are lower case
      {"", "ERROR"},
      {"   ", "ERROR"},
      {"\"a\" = \"a", "ERROR"},
      {"\"a\" = \"a\" or", "ERROR"},
      // beyond 32 bits: compared as texts ("3000000000" < "9" byte-wise)
      {"\"3000000000\" < \"9\"", "TRUE"},
      {"\"2147483647\" > \"-2147483648\"", "TRUE"},
  };
  for (const auto& c : cases) EXPECT_EQ(EvaluateExpression(c.text), c.result) << c.text;
  std::string deep(100000, '(');
  EXPECT_EQ(EvaluateExpression(deep), "ERROR");
}

TEST_F(Conditions, EvaluateExpressionStatement) {
  DefineVariable("A", "1", "t");
  DefineVariable("Q", "say \"hi\"", "t");
  Payload p = test::MakeScript({{"Evaluate Expression", {"$A$ = \"1\"", "result"}},
                                {"Evaluate Expression", {"$Q$ = \"x\"", "BAD"}}});
  CompiledScript s(p);
  EvaluateExpressionStatement(s, 0);
  EXPECT_EQ(GetVariable("RESULT"), "TRUE");
  // a value holding a double quote ends its operand early
  EvaluateExpressionStatement(s, 1);
  EXPECT_EQ(GetVariable("BAD"), "ERROR");
}

}  // namespace
}  // namespace vornik
