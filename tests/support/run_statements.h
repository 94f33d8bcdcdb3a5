// Statement handlers run in-process on a compiled script, as the interpreter dispatches them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/statements.h"
#include "tests/support/script_fixture.h"

namespace vornik::test {

// Runs the handlers of the statements in order; a statement without a handler fails the test.
inline void RunStatements(const std::vector<Stmt>& statements) {
  Payload p = MakeScript(statements);
  CompiledScript s(p);
  for (int32_t i = 0; i < s.Count(); ++i) {
    StatementHandler h = FindStatementHandler(s.Name(i));
    ASSERT_NE(h, nullptr) << s.Name(i);
    h(s, i);
  }
}

}  // namespace vornik::test
