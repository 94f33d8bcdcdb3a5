// System information and system-state statements: "Get OS or SP Level", "Get System
// Settings", "Get Folder Location", "Set 64 Bit Mode", "System Restore" and the reboots.
#pragma once

#include <windows.h>
// after windows.h, whose types it uses
#include <srrestoreptapi.h>

namespace vornik {

void RegisterSystemStatements();  // all of them (system_info.cpp)
void RegisterFolderLocationStatement();
void RegisterSystemStateStatements();
void RegisterRebootStatements();

// The last step of every reboot statement: ask Windows to restart (the shutdown privilege is
// enabled by then). The engine's own calls ExitWindowsEx; tests put a stand-in here, since
// a restart request would end their session.
using RestartRequest = bool (*)();
RestartRequest& RestartWindowsCall();

// The System Restore client library ("srclient.dll"), bound at first use. Both entry points
// null: the library is missing, and every System Restore call reports 2147483647.
struct SystemRestoreCalls {
  BOOL(WINAPI* setRestorePoint)(RESTOREPOINTINFOA* point, STATEMGRSTATUS* status) = nullptr;
  DWORD(WINAPI* removeRestorePoint)(DWORD sequence) = nullptr;
};
SystemRestoreCalls& SystemRestoreSystemCalls();

}  // namespace vornik
