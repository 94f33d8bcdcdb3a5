// The single-instance marker of a setup built with "#SINGLEINSTANCE#" "TRUE": an empty file
// in the temporary folder, named after the revision code, that the running setup holds open
// without sharing. A marker that another running setup holds stops the run; a marker that
// nobody holds any more (left by a run that was killed or crashed) is taken over.
#pragma once

#include <string>

namespace vornik {

// Opens (creating it when missing) and holds the marker. False when another process holds
// it; true when this run holds it now, or when it cannot be made at all (the run goes on
// without one, as without the setting).
bool HoldSingleInstanceMarker(const std::string& path);
// Closes and deletes the marker this run holds; nothing when it holds none.
void ReleaseSingleInstanceMarker();

}  // namespace vornik
