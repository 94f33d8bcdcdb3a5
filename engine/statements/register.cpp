/*
 * Fills the interpreter's statement table for the whole engine by calling each statement unit's
 * registration function in turn, from the script statements through to the plug-in statements.
 */
#include "engine/statements/register.h"

#include "engine/install/apply_statements.h"
#include "engine/install/windows_installer.h"
#include "engine/media/extract_statement.h"
#include "engine/media/web_media.h"
#include "engine/script/statements.h"
#include "engine/statements/account_statements.h"
#include "engine/statements/file_statements.h"
#include "engine/statements/iis_statements.h"
#include "engine/statements/path_statements.h"
#include "engine/statements/plugin_statements.h"
#include "engine/statements/program_statements.h"
#include "engine/statements/system_statements.h"
#include "engine/ui/ui_statements.h"

namespace vornik {

void RegisterEngineStatements() {
  RegisterScriptStatements();
  RegisterPathStatements();
  RegisterSystemStatements();
  RegisterFileStatements();
  RegisterProgramStatements();
  RegisterServiceStatements();
  RegisterComOdbcStatements();
  RegisterDotNetStatements();
  RegisterShellStatements();
  RegisterTaskStatements();
  RegisterIisStatements();
  RegisterAccountStatements();
  // The one statement registered here by name, with its handler taken from the media unit rather
  // than through a unit registration function.
  RegisterStatement("Extract 7Zip Archive", ExtractArchiveStatement);
  RegisterApplyStatements();
  RegisterWindowsInstallerStatements();
  RegisterWebMediaStatements();
  RegisterUiStatements();
  RegisterPluginStatements();
}

}  // namespace vornik
