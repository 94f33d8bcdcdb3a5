// The undo-log processor: walks the log backwards on the native installation thread and
// applies each entry's inverse operation. An uninstall processes the whole log; a rollback
// only the entries of its own run, which it then takes out of the log, and puts back what
// the run overwrote.
#pragma once

namespace vornik {

class TNativeThread;

// True when every entry was handled.
bool ProcessUndoLog(TNativeThread& thread, bool uninstall);

}  // namespace vornik
