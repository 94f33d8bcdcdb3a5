#include "engine/statements/register.h"

#include "engine/script/statements.h"
#include "engine/statements/path_statements.h"

namespace vornik {

void RegisterEngineStatements() {
  RegisterScriptStatements();
  RegisterPathStatements();
}

}  // namespace vornik
