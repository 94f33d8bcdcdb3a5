// The statement handlers the interpreter dispatches to by exact statement name. Statement
// units register their handlers before the script runs; a name without a handler does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornik {

class CompiledScript;

using StatementHandler = void (*)(const CompiledScript& script, int32_t index);

void RegisterStatement(const std::string& name, StatementHandler handler);
// A statement that reads the system (files, registry, environment) but changes nothing in
// it: like a script-only statement, it leaves the system-derived predefined variables as
// they are, so the interpreter does not refresh them after it.
void RegisterReadingStatement(const std::string& name, StatementHandler handler);
StatementHandler FindStatementHandler(const std::string& name);
// The names of every registered handler, sorted (the builder's catalog is checked against it).
std::vector<std::string> RegisteredStatementNames();
// The handler of every statement named in the payload's plug-in list (dispatched first).
void SetPluginStatementHandler(StatementHandler handler);
StatementHandler PluginStatementHandler();

// The handlers of the portable statement units (expressions, text and variables).
void RegisterScriptStatements();
// True for a statement registered by RegisterScriptStatements (and not replaced since): it
// works on script variables only and changes nothing outside the engine.
bool IsScriptOnlyStatement(const std::string& name);
// Script-only or reading: nothing outside the engine changes.
bool ChangesNothingOutside(const std::string& name);

}  // namespace vornik
