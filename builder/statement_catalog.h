// The statements the engine knows, with the number of parameters each reads.
#pragma once

#include <string>
#include <string_view>

namespace vornik {

struct StatementInfo {
  const char* name;
  int parameters;  // the parameters the statement reads; -1 where the builder pads to kPaddedParameters
};

inline constexpr int kPaddedParameters = 20;

// The entry of a statement name (exact, case-sensitive), or nullptr.
const StatementInfo* FindStatement(std::string_view name);
// A known statement whose name differs only in letter case, for error messages; or nullptr.
const StatementInfo* FindStatementNoCase(std::string_view name);

}  // namespace vornik
