// In-process runs of the system statements for the unit tests: a compiled script made of
// the given statements, each handler called in order.
#pragma once

#include <string>
#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/statements.h"
#include "engine/statements/system_statements.h"
#include "tests/support/script_fixture.h"

namespace vornik::test {

inline void RunStatements(const std::vector<Stmt>& statements) {
  RegisterScriptStatements();
  RegisterSystemStatements();
  Payload p = MakeScript(statements);
  CompiledScript script(p);
  for (int32_t i = 0; i < script.Count(); ++i)
    if (StatementHandler handler = FindStatementHandler(script.Name(i))) handler(script, i);
}

}  // namespace vornik::test
