// The component statements: "Define Component", "Delete Component", the state, space, choice
// and visibility statements, and "Save/Load Feature Selections".
#include "engine/script/component_statements.h"

#include "engine/script/compiled_script.h"
#include "engine/script/components.h"
#include "engine/script/host.h"
#include "engine/script/localisation.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

// A component-name parameter: translated (text 1) when a language is active, then expanded.
std::string NameParameter(const CompiledScript& s, int32_t i) {
  return ExpandVariables(TranslatedParameter(s, i, 1, 1));
}

// The value goes into the variable named by parameter 2. That name is taken unexpanded through
// PlainOrWrappedName, and DefineFirst is called for it under the action's origin before the
// assignment.
void Result(const CompiledScript& s, int32_t i, const std::string& value) {
  const std::string origin = ActionOrigin(s, i);
  const std::string name = PlainOrWrappedName(RawParameter(s, i, 2));
  DefineFirst(name, origin);
  AssignVariable(name, value, origin);
}

void DefineComponentStatement(const CompiledScript& s, int32_t i) {
  ComponentTable& t = Components();
  const std::string name = NameParameter(s, i);
  // Under a translation, the size stored under the untranslated, expanded name is copied as a pair
  // under the translated name, so Size finds it there. DefineComponent then adds no "0" pair. A
  // size of 0 is not copied.
  if (TranslationActive()) {
    const int64_t size = t.Size(ExpandedParameter(s, i, 1));
    if (size != 0) t.AddSizePair(name, size);
  }
  // Parameter 2 is the initial state, used only when the component has none yet. Parameter 3 is
  // the description, translated as text 2.
  t.DefineComponent(name, BoolParameter(s, i, 2), ExpandVariables(TranslatedParameter(s, i, 3, 2)));
}

void DeleteComponentStatement(const CompiledScript& s, int32_t i) { Components().Delete(NameParameter(s, i)); }

void GetComponentStateStatement(const CompiledScript& s, int32_t i) {
  // An undefined or deleted component reads as FALSE.
  Result(s, i, BoolText(Components().Selected(NameParameter(s, i))));
}

void SetComponentStateStatement(const CompiledScript& s, int32_t i) {
  Components().SetSelected(NameParameter(s, i), BoolParameter(s, i, 2));
}

void GetComponentSpaceStatement(const CompiledScript& s, int32_t i) {
  const std::string name = NameParameter(s, i);
  const ComponentTable& t = Components();
  // An empty name gives the whole SpaceNeeded figure; an unknown name gives 0.
  Result(s, i, std::to_string(name.empty() ? t.SpaceNeeded() : t.Size(name)));
}

void SetComponentSpaceStatement(const CompiledScript& s, int32_t i) {
  auto size = ParseInt64(ExpandedParameter(s, i, 2));
  // A value that is not an integer, such as "12x", changes nothing.
  if (size) Components().SetSize(NameParameter(s, i), *size);
}

void SetComponentChoiceStatement(const CompiledScript& s, int32_t i) {
  Components().SetChoice(NameParameter(s, i), BoolParameter(s, i, 2));
}

void SetComponentVisibilityStatement(const CompiledScript& s, int32_t i) {
  Components().SetVisible(NameParameter(s, i), BoolParameter(s, i, 2));
}

// 64-bit file-system redirection is off while the file is read or written.
struct RedirectionOff {
  RedirectionOff() { HostFsRedirection(false); }
  // The destructor turns redirection back on however the scope is left.
  ~RedirectionOff() { HostFsRedirection(true); }
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;
};

void SaveFeatureSelectionsStatement(const CompiledScript& s, int32_t i) {
  const std::string file = ExpandedParameter(s, i, 1);
  RedirectionOff off;
  // The full form, with an empty line where the data folder would be.
  Components().Save(file, true, false);
}

void LoadFeatureSelectionsStatement(const CompiledScript& s, int32_t i) {
  const std::string file = ExpandedParameter(s, i, 1);
  RedirectionOff off;
  // Merge mode. A missing or refused file makes Load return false, which is ignored here, so the
  // table stays as it was.
  Components().Load(file, true);
}

}  // namespace

void RegisterComponentStatements() {
  RegisterStatement("Define Component", DefineComponentStatement);
  RegisterStatement("Delete Component", DeleteComponentStatement);
  RegisterStatement("Get Component State", GetComponentStateStatement);
  RegisterStatement("Set Component State", SetComponentStateStatement);
  RegisterStatement("Get Component Space", GetComponentSpaceStatement);
  RegisterStatement("Set Component Space", SetComponentSpaceStatement);
  RegisterStatement("Set Component Choice", SetComponentChoiceStatement);
  RegisterStatement("Set Component Visibility", SetComponentVisibilityStatement);
}

void RegisterFeatureSelectionStatements() {
  RegisterStatement("Save Feature Selections", SaveFeatureSelectionsStatement);
  RegisterStatement("Load Feature Selections", LoadFeatureSelectionsStatement);
}

}  // namespace vornik
