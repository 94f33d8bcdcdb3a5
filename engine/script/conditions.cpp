/*
 * Evaluates the script's two kinds of test. A structured condition takes a name, a code, a value
 * and a negation. It expands variable references and compares by code: existence, version order,
 * 32-bit integers when both sides parse, otherwise text. The result flips when negated. An
 * expression is wrapped in parentheses and read by a recursive-descent parser that returns 1, 0 or
 * -1, shown as "TRUE", "FALSE" or "ERROR"; the statement form stores that word in a variable.
 */
#include "engine/script/conditions.h"

#include <array>
#include <cstring>
#include <optional>

#include "engine/script/compiled_script.h"
#include "engine/script/localisation.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

bool Contains(const std::string& text, const std::string& part, bool ignoreCase) {
  // An empty part would match any text, so it is ruled out here; this makes codes 1 and 3 false
  // for an empty value, and only the negation can make them true.
  if (part.empty()) return false;  // an empty value never occurs
  return ignoreCase ? FindNoCase(text, part) != std::string::npos : text.find(part) != std::string::npos;
}

}  // namespace

bool EvaluateCondition(const std::string& rawName, const std::string& code, const std::string& rawValue,
                       const std::string& negate) {
  bool raw = false;
  // Code 5 looks up the name exactly as written, with no unwrapping and no value: "$V$" is not
  // found even when V exists.
  if (code == "5") {
    raw = VariableExists(rawName);
  } else {
    std::string name = PlainOrWrappedName(rawName);
    std::string left = ExpandVariables(GetVariable(name));
    std::string right = ExpandVariables(rawValue);
    if (code == "6") {
      raw = CompareVersions(left, right);
    } else {
      // Both sides must parse as 32-bit integers to take this branch; then codes 0, 1, 3 and 4 all
      // test equality, so under code 1 "123" against "2" is false and "010" equals "10".
      auto l = ParseInt32(left), r = ParseInt32(right);
      if (l && r) {
        if (code == "0" || code == "1" || code == "3" || code == "4") raw = *l == *r;
        else if (code == "2") raw = *l > *r;
      } else if (code == "0") {
        raw = left == right;
      } else if (code == "1") {
        raw = Contains(left, right, false);
      } else if (code == "2") {
        raw = left.compare(right) > 0;  // byte-wise
      } else if (code == "3") {
        raw = Contains(left, right, true);
      } else if (code == "4") {
        raw = EqualsNoCase(left, right);
      }
    }
  }
  // Inequality of two booleans flips the raw result when the negation is true; an unknown code
  // leaves raw false, so it is true only when negated.
  return raw != ToBool(negate);
}

bool EvaluateCondition(const CompiledScript& script, int32_t i) {
  std::string name = script.GetParameter(i, 1);
  std::string value = script.GetParameter(i, 3);
  if (TranslationActive()) {
    const std::string key = script.GetParameter(i, 0);
    name = Translate(name, key, 1);
    value = Translate(value, key, 2);
  }
  return EvaluateCondition(name, script.GetParameter(i, 2), value, script.GetParameter(i, 4));
}

bool CompareVersions(std::string_view a, std::string_view b) {
  // Each component before a dot must be an integer or ScriptError is thrown. The one after the
  // last dot becomes 0 when not a number, missing components stay 0, and anything after a fourth
  // dot is ignored.
  auto split = [](std::string_view v) {
    std::array<int64_t, 4> c{};
    for (size_t k = 0; k < 4; ++k) {
      size_t dot = v.find('.');
      if (dot == std::string_view::npos) {
        auto n = ParseInt32(v);
        c[k] = n ? *n : 0;  // the last component: 0 when it is not a number
        break;
      }
      auto n = ParseInt32(v.substr(0, dot));
      if (!n) throw ScriptError("'" + std::string(v.substr(0, dot)) + "' is not a valid integer value");
      c[k] = *n;
      v.remove_prefix(dot + 1);
    }
    return c;
  };
  return split(a) > split(b);
}

namespace {

// A recursive-descent reading of "(" + text + ")". Every syntax problem yields -1.
class ExpressionParser {
 public:
  explicit ExpressionParser(std::string_view text) : s_(text) {}

  int Run() {
    int r = Term();
    if (r < 0) return -1;
    if (p_ != s_.size()) return -1;  // text left after the outer parentheses
    return r;
  }

 private:
  void SkipBlanks() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  bool AtEnd() const { return p_ >= s_.size(); }

  // term := "(" expression ")" | comparison
  int Term() {
    SkipBlanks();
    if (AtEnd()) return -1;
    if (s_[p_] == '(') {
      // The depth limit bounds the recursion, so 100000 opening parentheses end in -1 rather than
      // exhausting the stack.
      if (++depth_ > kMaxDepth) return -1;  // nesting deeper than any script writes
      ++p_;
      int r = Expression();
      --depth_;
      if (r < 0) return -1;
      SkipBlanks();
      if (AtEnd() || s_[p_] != ')') return -1;
      ++p_;
      return r;
    }
    if (s_[p_] == '"') return Comparison();
    return -1;
  }

  // expression := term { ("and" | "or") term }, strictly left to right
  int Expression() {
    int r = Term();
    if (r < 0) return -1;
    for (;;) {
      SkipBlanks();
      if (AtEnd()) return -1;  // the closing parenthesis is missing
      if (s_[p_] == ')') return r;
      // There is no precedence: a or b and c reads as (a or b) and c. Any word other than
      // lower-case "and" or "or", including the empty word before a quote, makes the whole result
      // -1.
      std::string word = Word();
      int rhs = Term();
      if (rhs < 0) return -1;
      if (word == "and") r = (r == 1 && rhs == 1) ? 1 : 0;
      else if (word == "or") r = (r == 1 || rhs == 1) ? 1 : 0;
      else return -1;
    }
  }

  // the run of characters up to the next blank or double quote
  std::string Word() {
    size_t b = p_;
    while (p_ < s_.size() && s_[p_] != ' ' && s_[p_] != '"') ++p_;
    return std::string(s_.substr(b, p_ - b));
  }

  bool Quoted(std::string& out) {
    if (AtEnd() || s_[p_] != '"') return false;
    ++p_;
    out.clear();
    while (p_ < s_.size()) {
      if (s_[p_] == '"') {
        if (p_ + 1 < s_.size() && s_[p_ + 1] == '"') {
          out.push_back('"');
          p_ += 2;
          continue;
        }
        ++p_;
        return true;
      }
      out.push_back(s_[p_++]);
    }
    return false;  // no closing quote
  }

  static bool LooksInteger(const std::string& t) {
    // Only an optional sign followed by at least one decimal digit qualifies, so a "$"-prefixed
    // operand compares as text here.
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i >= t.size()) return false;
    for (; i < t.size(); ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  }

  int Comparison() {
    std::string left, right;
    if (!Quoted(left)) return -1;
    SkipBlanks();
    // Word stops only at a blank or a quote, so in ("x" =) the relation becomes "=)" and the
    // comparison fails with -1.
    std::string rel = Word();
    SkipBlanks();
    if (!Quoted(right)) return -1;
    SkipBlanks();
    int cmp;
    std::optional<int32_t> li, ri;
    // Numbers outside the 32-bit range fail ParseInt32 and fall back to byte-wise text order,
    // where "3000000000" is less than "9".
    if (LooksInteger(left) && LooksInteger(right) && (li = ParseInt32(left)) && (ri = ParseInt32(right)))
      cmp = *li < *ri ? -1 : (*li > *ri ? 1 : 0);
    else
      cmp = left.compare(right) < 0 ? -1 : (left == right ? 0 : 1);
    if (rel == "=") return cmp == 0;
    if (rel == "<>") return cmp != 0;
    if (rel == "<") return cmp < 0;
    if (rel == "<=") return cmp <= 0;
    if (rel == ">") return cmp > 0;
    if (rel == ">=") return cmp >= 0;
    return -1;
  }

  static constexpr int kMaxDepth = 256;
  std::string_view s_;
  size_t p_ = 0;
  int depth_ = 0;
};

}  // namespace

std::string EvaluateExpression(std::string_view text) {
  // Wrapping makes the whole text one parenthesised term. An empty text becomes "()", which Term
  // rejects, and text after an early ")" is left over and rejected by Run.
  std::string wrapped = "(" + std::string(text) + ")";
  int r = ExpressionParser(wrapped).Run();
  return r < 0 ? "ERROR" : (r == 1 ? "TRUE" : "FALSE");
}

void EvaluateExpressionStatement(const CompiledScript& script, int32_t i) {
  const std::string origin = "Evaluate Expression Action";
  std::string target = script.GetParameter(i, 2);
  if (!VariableExists(target)) DefineVariable(ToUpperAZ(target), "", origin);
  std::string result = EvaluateExpression(ExpandVariablesQuoted(script.GetParameter(i, 1)));
  AssignVariable(target, result, origin);
}

}  // namespace vornik
