// What the portable script engine needs of the operating system besides the locale
// (engine_texts.h). The Windows engine implements these in engine/bootstrap/host_win32.cpp;
// the native build, which runs the script engine in tests and benchmarks, in host_posix.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornik {

uint32_t HostTickCount();  // milliseconds, wrapping like the system's tick count

// Processes every pending window message of the main thread.
void HostPumpMessages();
// One step of a message-pumping wait without a worker: handles one window message, waiting
// for one when none is pending; nothing when silent.
void HostWaitStep();
// The runtime error: taskbar progress in its error state and the message box (error icon,
// no owner, the wizard caption). Called only when not silent.
void HostRuntimeErrorBox(const std::string& text);
// A modeless dialog is showing; its progress text and position (0 to 100).
bool HostModelessDialogShowing();
void HostSendModelessProgress(const std::string& text, int32_t position);
// The per-statement refresh of predefined variables: the cache override, DATE and TIME,
// the language, UNINSTALLLINK and ENGINECACHE. Each is computed again only when what it is
// made of changed: `systemMayHaveChanged` says that the statement before was not a
// script-only one (IsScriptOnlyStatement), so registry keys and folders may differ now.
void HostRefreshPerStatement(bool systemMayHaveChanged);
// The exit clean-up beyond the script engine: the single-instance marker, an open text file,
// the tray icon, the dialogs.
void HostExitCleanUp();

// Upper or lower case by the case rules of the active code page; the length is kept.
std::string HostChangeCase(std::string_view text, bool upper);
// ReportProgress of the user interface (text, copy-cancel, minimum, maximum, position);
// returns the cancel request.
bool HostReportProgress(const std::string& text, bool copyCancel, int64_t minimum, int64_t maximum, int64_t position);
// The undo log of the native installation, as "Set Variable" of NATIVE_LOGGING needs it:
// UndoLogFilesPresent(base, create), whether undo entries are pending, and
// FlushUndoLog(UndoLogBase).
bool HostUndoLogFilesPresent(const std::string& base, bool create);
bool HostUndoEntriesPending();
void HostFlushUndoLog();
// A runtime error ended the script: RollbackIfEnabled for the changes of this run that no
// completed "Apply Changes" has made final. Never throws.
void HostRollbackIfEnabled();

// The component state file and the dialogs' size figures: the bytes free for the user on the
// drive of a folder (0 when unknown), the short (8.3) form of a path (the path itself when it
// has none), and the bitness mode ("Win32", "x64", "ia64"; other texts are ignored).
int64_t HostFreeDiskSpace(const std::string& folder);
std::string HostShortPath(const std::string& path);
std::string HostBitnessMode();
void HostSetBitnessMode(const std::string& mode);
// 64-bit file-system redirection off (false) and back on (true) around a statement's file work.
void HostFsRedirection(bool on);

// The trace log: creates a folder with all its missing parents (true when it exists then),
// and tells whoever can hear that the log cannot be written, without stopping anything: the
// standard error stream when the process has one (a run from a script or a build job), and
// the debugger's output. Never a message box: a silent run has nobody to answer it.
bool HostCreateFolders(const std::string& folder);
void HostReportTraceFailure(const std::string& message);

}  // namespace vornik
