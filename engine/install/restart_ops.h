// Files in use, replacements and deletions put off until the next restart, and
// self-registration of installed files.
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

// Tries to delete an existing target. Returns whether it is still in use; a file that
// cannot be opened for exclusive access counts as in use. With `mayMove` an in-use file is
// renamed to the first free path + "." + N and deleted at restart (`movedAside` true, result
// false). A missing file gives false.
bool ClearExistingTarget(const std::string& path, bool mayMove, bool& movedAside);
// What a file write to `path` meets, found without changing anything: no file, a file nobody
// holds (a read-only one included), a file in use that can be renamed (moved aside), one that
// cannot.
enum class TargetState { kAbsent, kFree, kInUseMovable, kInUseLocked };
TargetState ProbeTarget(const std::string& path);
// Renames a file to the first free path + "." + N and deletes that at the next restart;
// returns that path, empty when the file cannot be renamed.
std::string MoveAside(const std::string& path);
// Moves `temporary` over `target` at the next restart (an empty target deletes it then).
bool ReplaceAtRestart(const std::string& temporary, const std::string& target);
bool DeleteAtRestart(const std::string& path);
// A new empty file "move." + N in the product's engine cache folder (created if missing).
std::string NewReplacementFile();

// The file is a PE image for a machine other than x86.
bool IsImage64(const std::string& path);
// A RunOnce entry that registers the file at the next logon.
void RegisterAtNextLogon(const std::string& registrar, const std::string& file);
// Starts a program hidden ("open", then no verb) without error boxes of the system and waits
// in slices, dispatching the calling thread's messages. The program's exit code; -1 when it
// could not be started (a missing program among them).
int32_t RunAndWait(const std::string& program, const std::string& arguments, const std::string& folder);
// Starts file /regserver (or /unregserver) without waiting; false when it could not start.
bool RunServerRegistration(const std::string& file, bool registerIt);
// The registrar of the bitness: the system folder's regsvr32.exe.
std::string Registrar(bool image64);
// Unregisters a self-registering file (regsvr32 /u /s, or an .exe's /unregserver).
void UnregisterFile(const std::string& file);

}  // namespace vornik
