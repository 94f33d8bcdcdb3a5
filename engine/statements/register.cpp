#include "engine/statements/register.h"

#include "engine/install/apply_statements.h"
#include "engine/media/extract_statement.h"
#include "engine/script/statements.h"
#include "engine/statements/path_statements.h"
#include "engine/statements/system_statements.h"
#include "engine/ui/ui_statements.h"

namespace vornik {

void RegisterEngineStatements() {
  RegisterScriptStatements();
  RegisterPathStatements();
  RegisterSystemStatements();
  RegisterStatement("Extract 7Zip Archive", ExtractArchiveStatement);
  RegisterApplyStatements();
  RegisterUiStatements();
}

}  // namespace vornik
