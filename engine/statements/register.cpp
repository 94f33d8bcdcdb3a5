#include "engine/statements/register.h"

#include "engine/script/statements.h"

namespace vornik {

void RegisterEngineStatements() { RegisterScriptStatements(); }

}  // namespace vornik
