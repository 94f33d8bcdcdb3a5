// The engine's bitness mode and the two mechanisms that follow it: file-system redirection
// and the registry view.
//
// The engine is a 32-bit program. On 64-bit Windows the system shows it the 32-bit system
// folder and the 32-bit registry view, unless the script switches to 64-bit mode ("Set 64 Bit
// Mode"): statements then turn redirection off around their work and open keys in the 64-bit
// view. The x86_64 build stands for the 32-bit engine on 64-bit Windows: its registry views are
// the same, and file-system redirection does not exist for it (nothing to turn off).
#pragma once

#include <windows.h>

#include <string>

namespace vornik {

// "Win32", "x64" or "ia64"; "Win32" at the start of every script run.
const char* BitnessMode();
void SetBitnessMode(const std::string& mode);  // one of the three texts; others are ignored
// Every mode other than "Win32": work on the 64-bit system.
bool Is64BitMode();
// The start of a script run: mode "Win32", the engine's own registry view, redirection on.
void ResetBitness();

// The access flag added to every key the engine opens: 0 on 32-bit Windows, else
// KEY_WOW64_64KEY (256) or KEY_WOW64_32KEY (512). Also RegistryViewFlags() (registry.h).
REGSAM RegistryView();
// The 64-bit view in a 64-bit mode, else the 32-bit one (no flag on 32-bit Windows).
void SelectRegistryView();
// Back to the engine's own 32-bit view.
void ResetRegistryView();

// Who turns redirection off: the interpreter keeps an engine-wide flag, so that nested
// statements do not undo each other; worker threads do it for their own thread.
enum class FsCaller { Interpreter, Worker };

// Turns redirection off for the calling thread when the engine runs under WOW64, the mode is
// a 64-bit one and the system offers the call; keeps the value that restores it.
void DisableFsRedirection(FsCaller caller = FsCaller::Interpreter);
// Restores what DisableFsRedirection turned off on this thread.
void RevertFsRedirection(FsCaller caller = FsCaller::Interpreter);
// The interpreter's flag: redirection is off for the statement that runs.
bool FsRedirectionDisabled();

// The system calls behind redirection. Bound at first use when the process runs under WOW64
// (the i686 build on 64-bit Windows); both null otherwise, and then nothing happens. Tests
// put stand-ins here.
struct FsRedirectionCalls {
  BOOL(WINAPI* disable)(PVOID* oldValue) = nullptr;
  BOOL(WINAPI* revert)(PVOID oldValue) = nullptr;
};
FsRedirectionCalls& FsRedirectionSystemCalls();

// A statement's stretch of work in the system view of the current mode: the registry view
// selected and redirection off; both reset when it ends, also after a failure.
class SystemViewScope {
 public:
  explicit SystemViewScope(FsCaller caller = FsCaller::Interpreter) : caller_(caller) {
    SelectRegistryView();
    DisableFsRedirection(caller_);
  }
  ~SystemViewScope() {
    ResetRegistryView();
    RevertFsRedirection(caller_);
  }
  SystemViewScope(const SystemViewScope&) = delete;
  SystemViewScope& operator=(const SystemViewScope&) = delete;

 private:
  FsCaller caller_;
};

// An interpreter statement's redirection off, back on when it ends, also after a failure
// (for statements that do not touch the registry, so the view stays).
class FsRedirectionOff {
 public:
  FsRedirectionOff() { DisableFsRedirection(); }
  ~FsRedirectionOff() { RevertFsRedirection(); }
  FsRedirectionOff(const FsRedirectionOff&) = delete;
  FsRedirectionOff& operator=(const FsRedirectionOff&) = delete;
};

// A worker thread's redirection, for the length of the thread's work.
class WorkerFsRedirection {
 public:
  WorkerFsRedirection() { DisableFsRedirection(FsCaller::Worker); }
  ~WorkerFsRedirection() { RevertFsRedirection(FsCaller::Worker); }
  WorkerFsRedirection(const WorkerFsRedirection&) = delete;
  WorkerFsRedirection& operator=(const WorkerFsRedirection&) = delete;
};

}  // namespace vornik
