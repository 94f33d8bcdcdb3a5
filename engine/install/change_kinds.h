// Change kinds as one table. Each kind brings its field builder (the statement parameters
// after the prefix), its progress weight, its apply section (run by TNativeThread) and the
// inverse operations it logs (run by the undo-log processor). One unit per kind
// (kind_*.cpp) holds all of them.
#pragma once

#include <cstdint>
#include <string>

#include "formats/text.h"

namespace vornik {

class CompiledScript;
class TNativeThread;

struct ChangeKind {
  const char* name;
  bool prefix;  // the record starts with the items of ChangePrefix
  // The fields after the prefix, from statement `index`'s parameters.
  void (*build)(const CompiledScript& script, int32_t index, TextList& fields);
  // The progress weight of a queued record.
  uint64_t (*weight)(const TextList& fields);
  // Applies the record; false ends it (abort, cancel).
  bool (*apply)(TNativeThread& thread, const TextList& fields);
};

// Field n of a record, empty when the record is shorter (a damaged or older record).
inline const std::string& FieldAt(const TextList& fields, size_t n) {
  static const std::string empty;
  return n < fields.size() ? fields[n] : empty;
}

// The kind of a statement name, or null.
const ChangeKind* FindChangeKind(const std::string& name);

// An inverse operation of the undo log. `undo` applies it to the entry's items (already
// unwrapped where the operation asks for it); false ends the processing (abort, or a
// terminated uninstall).
struct InverseOperation {
  const char* name;
  bool unwrap;  // the data line may arrive wrapped in a one-item comma text
  bool (*undo)(TNativeThread& thread, const TextList& items, uint64_t weight);
};

const InverseOperation* FindInverseOperation(const std::string& name);

// The kinds' own units.
namespace kinds {
// "Install Files"; the inverse operations "Delete File", "Unregister File", "Unshare File",
// "Unshare Self Registering File".
extern const ChangeKind kInstallFiles;
bool UndoDeleteFile(TNativeThread& t, const TextList& items, uint64_t weight);
bool UndoUnregisterFile(TNativeThread& t, const TextList& items, uint64_t weight);
bool UndoUnshareFile(TNativeThread& t, const TextList& items, uint64_t weight);
bool UndoUnshareSelfRegisteringFile(TNativeThread& t, const TextList& items, uint64_t weight);
// "Write Registry"; "Delete Registry".
extern const ChangeKind kWriteRegistry;
bool UndoDeleteRegistry(TNativeThread& t, const TextList& items, uint64_t weight);
// "Create Folder" and "Delete Files"; "Delete Folder".
extern const ChangeKind kCreateFolder;
extern const ChangeKind kDeleteFiles;
bool UndoDeleteFolder(TNativeThread& t, const TextList& items, uint64_t weight);
// "Copy/Move Local Files" (its files are undone by "Delete File").
extern const ChangeKind kCopyLocalFiles;
// "Set Environment"; "Delete Environment".
extern const ChangeKind kSetEnvironment;
bool UndoDeleteEnvironment(TNativeThread& t, const TextList& items, uint64_t weight);
// "Edit INI File"; "Remove INI Entry".
extern const ChangeKind kEditIniFile;
bool UndoRemoveIniEntry(TNativeThread& t, const TextList& items, uint64_t weight);
// "Install Service" and "Control Service"; "Delete Service".
extern const ChangeKind kInstallService, kControlService;
bool UndoDeleteService(TNativeThread& t, const TextList& items, uint64_t weight);
// A record's dependencies ("~", stored as "$NULL$", between the items; "+" marks a
// load-ordering group) as the service manager's list.
std::string ServiceDependencyList(const std::string& stored);
// "Create Shortcut", "Advertised Shortcut" (their links undone by "Delete File") and "Create
// File Type" (its keys undone by "Delete Registry").
extern const ChangeKind kCreateShortcut, kAdvertisedShortcut, kCreateFileType;
// "Install ODBC Driver" and "Create ODBC DSN"; "Delete ODBC Driver" and "Remove ODBC DSN".
extern const ChangeKind kInstallOdbcDriver, kCreateOdbcDsn;
bool UndoDeleteOdbcDriver(TNativeThread& t, const TextList& items, uint64_t weight);
bool UndoRemoveOdbcDsn(TNativeThread& t, const TextList& items, uint64_t weight);
// "Install Assembly"; "Remove Assembly".
extern const ChangeKind kInstallAssembly;
bool UndoRemoveAssembly(TNativeThread& t, const TextList& items, uint64_t weight);
}  // namespace kinds

}  // namespace vornik
