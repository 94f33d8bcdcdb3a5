/*
 * Maps statement names to their change kinds, and undo-log operation names to their inverse
 * handlers, by a linear, case-sensitive scan of two fixed tables. The kind units define the
 * entries and these tables only gather them, so a kind or inverse operation can be found only once
 * it is listed here.
 */
#include "engine/install/change_kinds.h"

#include "engine/install/native_thread.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

// Names are compared exactly, so a statement name that differs only in case finds no kind.
const ChangeKind* const kKinds[] = {
    &kinds::kWriteRegistry,  &kinds::kInstallFiles,      &kinds::kInstallAssembly,    &kinds::kInstallService,
    &kinds::kControlService, &kinds::kCreateFolder,      &kinds::kDeleteFiles,        &kinds::kSetEnvironment,
    &kinds::kEditIniFile,    &kinds::kCreateOdbcDsn,     &kinds::kCopyLocalFiles,     &kinds::kCreateShortcut,
    &kinds::kCreateFileType, &kinds::kInstallOdbcDriver, &kinds::kAdvertisedShortcut,
};

const InverseOperation kInverse[] = {
    {"Delete File", false, kinds::UndoDeleteFile},
    {"Unregister File", false, kinds::UndoUnregisterFile},
    {"Unshare File", false, kinds::UndoUnshareFile},
    {"Unshare Self Registering File", false, kinds::UndoUnshareSelfRegisteringFile},
    {"Delete Folder", false, kinds::UndoDeleteFolder},
    {"Delete Registry", true, kinds::UndoDeleteRegistry},
    {"Delete Environment", true, kinds::UndoDeleteEnvironment},
    {"Remove INI Entry", true, kinds::UndoRemoveIniEntry},
    {"Delete Service", false, kinds::UndoDeleteService},
    {"Delete ODBC Driver", true, kinds::UndoDeleteOdbcDriver},
    {"Remove ODBC DSN", true, kinds::UndoRemoveOdbcDsn},
    {"Remove Assembly", false, kinds::UndoRemoveAssembly},
};

}  // namespace

// Null for unknown names: BuildChangeRecord then gives an empty record, and a postponed one is
// queued without adding to the weight total.
const ChangeKind* FindChangeKind(const std::string& name) {
  for (const ChangeKind* k : kKinds)
    if (name == k->name) return k;
  return nullptr;
}

const InverseOperation* FindInverseOperation(const std::string& name) {
  for (const InverseOperation& op : kInverse)
    if (name == op.name) return &op;
  return nullptr;
}

}  // namespace vornik
