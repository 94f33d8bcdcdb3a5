// The start-up checks of the setup's own files against the checksum record that zelbuild
// put into the payload: a damaged file stops the run (StartupStop) before it is used, and
// before the run changes anything.
#pragma once

#include <string>

namespace vornik {

struct EngineState;

// The payload copy (zel.tmp), before its lists are read: its seal must be sound. Damaged or
// without a record: the copy is deleted and the run stops with 1603.
void CheckPayloadFile(const EngineState& engine, const std::string& payloadFile);
// The support archive and the archive library, before the archive is extracted: each that
// exists must match its record (a missing one is reported by the extraction, as before).
// Damaged: the run stops with 15.
void CheckSupportFiles(const EngineState& engine);
// The copies of the package and the patch in the support folder: a copy of a damaged file
// stops the run with 1603; a file the record does not name is not part of this setup, and
// its copy is removed (traced) rather than used.
void CheckPackageCopies(const EngineState& engine);

}  // namespace vornik
