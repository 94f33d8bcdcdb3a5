// Starting a program for the user at the desktop. A setup often runs elevated; the
// application it installed must not inherit that elevation (it would run as the
// administrator, with files it creates owned by the administrator, shut out of drag and drop
// with the user's other programs), so it is started by the desktop's shell where the setup
// is elevated.
#pragma once

#include <string>

namespace vornik {

enum class DesktopStartWay {
  NotStarted,
  OwnRights,     // the setup is not elevated: the shell start of the setup itself
  DesktopShell,  // the desktop's shell started it, in its own process
  ShellToken,    // started with a copy of the desktop shell process's token
  NoShell,       // elevated, with no desktop shell to ask: the setup's own (elevated) start
};

// Starts `program` (a document opens in its program) with its `arguments` in `folder` (the
// program's folder when empty):
// - not elevated (or a system without elevation): through the shell, as the setup itself;
// - elevated: the desktop shell's automation object (from the shell windows' desktop view)
//   starts it; where the shell offers none, a program (.exe) starts with a copy of the
//   shell process's token, and when that fails too nothing starts; only where the desktop
//   has no shell window at all (no user's process to start it from) does it start as the
//   setup would start it.
// The way it went (NotStarted when every way failed).
DesktopStartWay StartAsDesktopUser(const std::string& program, const std::string& arguments,
                                   const std::string& folder = std::string());
// The way in words for the trace log: "started by the desktop shell" ...
const char* DesktopStartWayText(DesktopStartWay way);

// The two ways of an elevated setup on their own; true when the program started.
// The desktop shell's automation object, in the shell's process (folder: none when empty).
bool StartThroughDesktopShell(const std::string& program, const std::string& arguments, const std::string& folder);
// A primary copy of the token of the shell window's process; false without a shell window
// and for a file that is not a program (.exe).
bool StartWithShellToken(const std::string& program, const std::string& arguments, const std::string& folder);

}  // namespace vornik
