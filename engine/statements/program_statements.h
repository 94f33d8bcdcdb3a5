// Program, process, service and task statements, and the shell integration statements.
#pragma once

namespace vornik {

// "Run Program", "Run Program As", "Check Process", "Terminate Process", "Terminate Program".
void RegisterProgramStatements();
// "Check Service", "Control Service", "Install Service".
void RegisterServiceStatements();
// "Schedule Task", "Delete Scheduled Task".
void RegisterTaskStatements();
// "Create Shortcut", "Advertised Shortcut", "Create File Type", "Advertised File Type",
// "Create/Delete Media Center", "Create/Delete Games Explorer"; fills the pin step.
void RegisterShellStatements();

// "Register Library", "Install ODBC Driver", "Create ODBC DSN", "Install Assembly".
void RegisterComOdbcStatements();
// "Register Assembly", "Generate Native Images", "Run .NET Installer Class", "Remove
// Assemblies".
void RegisterDotNetStatements();

}  // namespace vornik
