/*
 * Keeps one process-wide map from an exact statement name to its handler and two flags; statement
 * units fill it, and the interpreter's lookups read it. Whether an entry is script-only depends on
 * a file-level flag that RegisterScriptStatements raises around its units, so the same
 * RegisterStatement call marks entries differently depending on who calls it. Registering a name
 * again replaces its whole entry. The plug-in handler is kept apart, as a single pointer.
 */
#include "engine/script/statements.h"

#include <algorithm>
#include <unordered_map>

#include "engine/script/component_statements.h"
#include "engine/script/conditions.h"
#include "engine/script/localisation.h"

namespace vornik {

namespace {
struct Registered {
  StatementHandler handler = nullptr;
  bool scriptOnly = false;
  bool reading = false;  // reads the system, changes nothing in it
};
std::unordered_map<std::string, Registered>& Table() {
  static std::unordered_map<std::string, Registered> table;
  return table;
}
bool g_registeringScriptOnly = false;  // set while RegisterScriptStatements runs
}  // namespace

void RegisterStatement(const std::string& name, StatementHandler handler) {
  // The reading flag is left false, so registering a reading name again this way drops that flag.
  Table()[name] = Registered{handler, g_registeringScriptOnly};
}

void RegisterReadingStatement(const std::string& name, StatementHandler handler) {
  Table()[name] = Registered{handler, false, true};
}

bool IsScriptOnlyStatement(const std::string& name) {
  auto it = Table().find(name);
  return it != Table().end() && it->second.scriptOnly;
}

bool ChangesNothingOutside(const std::string& name) {
  auto it = Table().find(name);
  return it != Table().end() && (it->second.scriptOnly || it->second.reading);
}

std::vector<std::string> RegisteredStatementNames() {
  std::vector<std::string> names;
  for (const auto& entry : Table()) names.push_back(entry.first);
  // Sorted because the unordered map gives no stable order.
  std::sort(names.begin(), names.end());
  return names;
}

StatementHandler FindStatementHandler(const std::string& name) {
  auto it = Table().find(name);
  return it == Table().end() ? nullptr : it->second.handler;
}

namespace {
StatementHandler g_plugin = nullptr;
}

void SetPluginStatementHandler(StatementHandler handler) { g_plugin = handler; }
StatementHandler PluginStatementHandler() { return g_plugin; }

void RegisterTextStatements();  // text_statements.cpp

void RegisterScriptStatements() {
  g_registeringScriptOnly = true;
  RegisterStatement("Evaluate Expression", EvaluateExpressionStatement);
  RegisterTextStatements();
  RegisterComponentStatements();
  RegisterLocalisationStatements();
  g_registeringScriptOnly = false;
  // These are registered after the flag is cleared, so their handlers count as neither script-only
  // nor reading.
  RegisterFeatureSelectionStatements();
}

}  // namespace vornik
