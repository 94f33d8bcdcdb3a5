// The statements the language knows: their parameters (name, kind, meaning, readable code
// words), which parameters must be given, and which statements the engine carries out yet.
// The compiler checks scripts against it; --list-statements and docs/statements.md are
// printed from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornik {

enum class ParameterKind { kText, kVariable, kPath, kBoolean, kNumber, kCode, kList };

// A readable word for a coded parameter and the code it stands for.
struct CodeWord {
  const char* word;
  const char* code;
};

struct ParameterInfo {
  int number = 0;  // 1-based, as the engine numbers it
  std::string name;
  ParameterKind kind = ParameterKind::kText;
  bool required = false;  // an empty value is a build error
  std::string meaning;
  std::vector<CodeWord> words;  // kCode and some kBoolean parameters: the words the builder accepts
};

struct StatementInfo {
  const char* name;
  int parameters;  // the parameters the statement reads; -1 where the builder pads to kPaddedParameters
  const char* family;
  bool implemented;  // the engine carries it out (else it does nothing yet)
  const char* summary;
  const char* parameterText;      // "N name kind[!] meaning" lines; see statement_catalog.cpp
  const char* example = nullptr;  // script lines that show the statement in use (comments too); may be null
  const std::vector<ParameterInfo>& Parameters() const;
};

inline constexpr int kPaddedParameters = 20;

// Every statement, in catalog order (by family).
const std::vector<const StatementInfo*>& AllStatements();
// The entry of a statement name (exact, case-sensitive), or nullptr.
const StatementInfo* FindStatement(std::string_view name);
// A known statement whose name differs only in letter case, for error messages; or nullptr.
const StatementInfo* FindStatementNoCase(std::string_view name);
// The description of one parameter of a statement, or nullptr when the catalog has none.
const ParameterInfo* FindParameter(const StatementInfo& statement, int number);

const char* KindName(ParameterKind kind);

// The comparison words of conditions ("If", "Else If", "While", "Until", parameter 2).
const std::vector<CodeWord>& ComparisonWords();

// The reference printed by zelbuild --list-statements (plain text) and docs/statements.md
// (Markdown), both from this catalog.
std::string StatementListText();
std::string StatementReferenceMarkdown();

}  // namespace vornik
