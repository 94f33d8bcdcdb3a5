#include "engine/common/bitness.h"

#include <atomic>

#include "engine/common/os_version.h"
#include "engine/common/registry.h"

namespace vornik {

namespace {

enum Mode : int { kWin32, kX64, kIa64 };
const char* const kModeNames[] = {"Win32", "x64", "ia64"};

std::atomic<int> g_mode{kWin32};
std::atomic<bool> g_view64{false};
std::atomic<bool> g_interpreterFsOff{false};

// The value that restores redirection is the calling thread's own: a worker's call never
// stands in the way of the interpreter's, nor the other way round.
struct HeldRedirection {
  bool held = false;
  PVOID old = nullptr;
};
thread_local HeldRedirection t_held;

FsRedirectionCalls BindFsRedirectionCalls() {
  FsRedirectionCalls calls;
#ifndef _WIN64
  // only a 32-bit process on 64-bit Windows is redirected
  if (!IsWindows64()) return calls;
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  calls.disable = reinterpret_cast<BOOL(WINAPI*)(PVOID*)>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
  calls.revert = reinterpret_cast<BOOL(WINAPI*)(PVOID)>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
  if (!calls.disable || !calls.revert) calls = FsRedirectionCalls();
#endif
  return calls;
}

}  // namespace

const char* BitnessMode() { return kModeNames[g_mode.load()]; }

void SetBitnessMode(const std::string& mode) {
  for (int m : {kWin32, kX64, kIa64})
    if (mode == kModeNames[m]) g_mode = m;
}

bool Is64BitMode() { return g_mode.load() != kWin32; }

void ResetBitness() {
  g_mode = kWin32;
  ResetRegistryView();
  if (g_interpreterFsOff) RevertFsRedirection(FsCaller::Interpreter);
}

REGSAM RegistryView() {
  static const bool windows64 = IsWindows64();  // asked once: every key open comes here
  if (!windows64) return 0;
  return g_view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

void SelectRegistryView() { g_view64 = Is64BitMode(); }
void ResetRegistryView() { g_view64 = false; }

// The older names of the same state, used by the registry helpers and start-up.
REGSAM RegistryViewFlags() { return RegistryView(); }
void SetRegistryView64(bool view64) { g_view64 = view64; }
bool RegistryView64() { return g_view64; }

FsRedirectionCalls& FsRedirectionSystemCalls() {
  static FsRedirectionCalls calls = BindFsRedirectionCalls();
  return calls;
}

void DisableFsRedirection(FsCaller caller) {
  const FsRedirectionCalls& calls = FsRedirectionSystemCalls();
  if (!calls.disable || !Is64BitMode()) return;
  if (t_held.held || (caller == FsCaller::Interpreter && g_interpreterFsOff)) return;
  PVOID old = nullptr;
  if (!calls.disable(&old)) return;
  t_held = {true, old};
  if (caller == FsCaller::Interpreter) g_interpreterFsOff = true;
}

void RevertFsRedirection(FsCaller caller) {
  if (caller == FsCaller::Interpreter) {
    if (!g_interpreterFsOff) return;
    g_interpreterFsOff = false;
  }
  // whatever the mode is now: what was turned off on this thread is turned on again
  if (!t_held.held) return;
  const FsRedirectionCalls& calls = FsRedirectionSystemCalls();
  if (calls.revert) calls.revert(t_held.old);
  t_held = HeldRedirection();
}

bool FsRedirectionDisabled() { return g_interpreterFsOff; }

}  // namespace vornik
