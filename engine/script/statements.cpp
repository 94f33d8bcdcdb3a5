#include "engine/script/statements.h"

#include <algorithm>
#include <unordered_map>

#include "engine/script/conditions.h"

namespace vornik {

namespace {
std::unordered_map<std::string, StatementHandler>& Table() {
  static std::unordered_map<std::string, StatementHandler> table;
  return table;
}
}  // namespace

void RegisterStatement(const std::string& name, StatementHandler handler) { Table()[name] = handler; }

std::vector<std::string> RegisteredStatementNames() {
  std::vector<std::string> names;
  for (const auto& entry : Table()) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  return names;
}

StatementHandler FindStatementHandler(const std::string& name) {
  auto it = Table().find(name);
  return it == Table().end() ? nullptr : it->second;
}

namespace {
StatementHandler g_plugin = nullptr;
}

void SetPluginStatementHandler(StatementHandler handler) { g_plugin = handler; }
StatementHandler PluginStatementHandler() { return g_plugin; }

void RegisterTextStatements();  // text_statements.cpp

void RegisterScriptStatements() {
  RegisterStatement("Evaluate Expression", EvaluateExpressionStatement);
  RegisterTextStatements();
}

}  // namespace vornik
