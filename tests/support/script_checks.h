// Scripts that check their own results under Wine: each check that fails ends the script with
// its own exit code (1, 2, ... in order), a script whose checks all hold ends with 100.
#pragma once

#include <string>

namespace vornik::test {

class Checks {
 public:
  Checks() {
    text_ =
        "@title Text\n@product-code {7E7E7E7E-0000-4000-8000-000000000001}\n"
        "@revision-code {7E7E7E7E-0000-4000-8000-000000000002}\n";
  }
  Checks& Line(const std::string& line) {
    text_ += line + "\n";
    return *this;
  }
  // VAR must hold `expected` (expanded; compared as integers when both are integers).
  Checks& Expect(const std::string& var, const std::string& expected) {
    return Condition("not " + var + " equals " + Quoted(expected));
  }
  // The condition must not hold.
  Checks& Refuse(const std::string& condition) { return Condition(condition); }
  std::string Script() const { return text_ + "Terminate with Exit Code: 100\n"; }

  static std::string Quoted(const std::string& text) {
    std::string q = "\"";
    for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  }

 private:
  Checks& Condition(const std::string& condition) {
    text_ += "If: " + condition + "\n  Terminate with Exit Code: " + std::to_string(next_++) + "\nEnd\n";
    return *this;
  }
  std::string text_;
  int next_ = 1;
};

}  // namespace vornik::test
